// Histogram, normalizing, per-sample and per-pixel filters, interlace, clear, edges, median and
// brightness statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "Classes/NSImage+Filter.h"
#include "platform/graphics/NSImage.h"
#include "tests/Classes/NSImage+FilterTestSupport.h"

using namespace filtertest;

namespace {

struct StatisticalCall {
    int64_t value;
    std::vector<uint32_t> histogram;
};
// The callbacks are plain functions and cannot carry state of their own, so they record into these
// variables. A test has to clear the list before each call it wants to count.
std::vector<StatisticalCall> statisticalCalls;
// What recordStatistics returns: true asks the filter to apply the table, false to leave the
// pixels alone.
bool answer = false;

// Copies the 256 counts, because the pointer need not stay valid after the call, and fills the
// table with an inversion, so that applying it turns 1 into 254. Each call must find the table
// zeroed, even though the call before it filled one.
bool recordStatistics(NSBitmapImageRep&, int64_t value, const uint32_t* histogram, unsigned char* table)
{
    statisticalCalls.push_back({value, std::vector<uint32_t>(histogram, histogram + 256)});
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i], 0) << "table not cleared at " << i;
        table[i] = uint8_t(255 - i);
    }
    return answer;
}

std::vector<std::tuple<int32_t, int32_t, int32_t>> normalizeCalls;
// Returns values above 255 on purpose: for 50 it gives 256 + 25 = 281, of which the low byte 25
// remains.
int32_t recordNormalize(int32_t i, int32_t minimum, int32_t maximum)
{
    normalizeCalls.emplace_back(i, minimum, maximum);
    return 256 + i / 2; // only the low 8 bits are kept
}

int32_t doubled(int32_t v) { return 2 * v; }

// The pointer is kept for comparing addresses and is meaningful only while the bitmap exists.
struct PixelCall {
    const unsigned char* pixel;
    int64_t colours, x, y;
};
std::vector<PixelCall> pixelCalls;
// Marks the pixel with the coordinates it was reported under, so (2, 1) writes 21. The test later
// reads these marks back from the bitmap.
void recordPixel(unsigned char* p, int64_t colours, int64_t x, int64_t y)
{
    pixelCalls.push_back({p, colours, x, y});
    p[0] = uint8_t(x * 10 + y);
}

} // namespace

TEST(FilterStatistical, PerPositionCallsFromTheLastColourSampleAndMonoCountsAllColours)
{
    // Two RGBA pixels: (1, 2, 3, 200) and (1, 5, 3, 200).
    for (bool apply : {false, true}) {
        // The middle sample differs between the two pixels, so each of the three histograms can be
        // told from the others.
        auto b = make({2, 1, 4, true}, {1, 2, 3, 200, 1, 5, 3, 200});
        const auto before = bytes(*b);
        statisticalCalls.clear();
        answer = apply;
        Filter::applyStatisticalFilter(*b, recordStatistics, false);
        // One call per colour position, from 2 down to 0; alpha gets none.
        ASSERT_EQ(statisticalCalls.size(), 3u);
        EXPECT_EQ(statisticalCalls[0].value, 2);
        EXPECT_EQ(statisticalCalls[1].value, 1);
        EXPECT_EQ(statisticalCalls[2].value, 0);
        EXPECT_EQ(statisticalCalls[0].histogram[3], 2u);
        EXPECT_EQ(statisticalCalls[1].histogram[2], 1u);
        EXPECT_EQ(statisticalCalls[1].histogram[5], 1u);
        EXPECT_EQ(statisticalCalls[2].histogram[1], 2u);
        EXPECT_EQ(statisticalCalls[2].histogram[200], 0u); // alpha is not counted
        // The table is filled in both rounds, so only the returned answer explains the difference.
        // When applied, 2 becomes 253, 5 becomes 250 and alpha stays 200.
        const auto expected = apply ? std::vector<uint8_t>{254, 253, 252, 200, 254, 250, 252, 200} : before;
        EXPECT_EQ(bytes(*b), expected);
    }

    auto b = make({2, 1, 4, true}, {1, 2, 3, 200, 1, 5, 3, 200});
    statisticalCalls.clear();
    answer = true;
    // In mono mode a single histogram collects all three colour positions, and its one table then
    // serves them all.
    Filter::applyStatisticalFilter(*b, recordStatistics, true);
    ASSERT_EQ(statisticalCalls.size(), 1u);
    EXPECT_EQ(statisticalCalls[0].value, 4); // samples per pixel, alpha included
    EXPECT_EQ(statisticalCalls[0].histogram[1], 2u);
    EXPECT_EQ(statisticalCalls[0].histogram[3], 2u);
    EXPECT_EQ(statisticalCalls[0].histogram[200], 0u);
    EXPECT_EQ(bytes(*b), (std::vector<uint8_t>{254, 253, 252, 200, 254, 250, 252, 200}));

    auto untouched = make({2, 1, 4, true}, {1, 2, 3, 200, 1, 5, 3, 200});
    // Without a function the filter does nothing, rather than applying an empty table that would
    // turn the pixels black.
    Filter::applyStatisticalFilter(*untouched, nullptr, true);
    EXPECT_EQ(bytes(*untouched), (std::vector<uint8_t>{1, 2, 3, 200, 1, 5, 3, 200}));
}

// The smallest value found maps to 0 and the largest to 255, cutting fractions: (125 - 50) * 255 /
// 150 = 127.5 gives 127. Equal samples leave a range of zero, which cannot be divided by, so they
// stay as they are.
TEST(FilterNormalize, StretchesTheRangeFoundToTheFullScale)
{
    struct Case {
        const char* name;
        Layout layout;
        std::vector<uint8_t> in;
        bool mono;
        std::vector<uint8_t> out;
    };
    // In mono mode the range comes from the pixel means, but the samples are what gets mapped. In
    // the last row 30 gives (30 - 10) * 255 / 90 = 56, while 0 would give -28 and is held at 0.
    const std::vector<Case> cases = {
        {"50…200", {3, 1, 1, false}, {50, 125, 200}, false, {0, 127, 255}},
        {"full range", {3, 1, 1, false}, {0, 77, 255}, false, {0, 77, 255}},
        {"all equal", {3, 1, 1, false}, {9, 9, 9}, false, {9, 9, 9}},
        {"alpha kept", {2, 1, 2, true}, {50, 3, 200, 201}, false, {0, 3, 255, 201}},
        {"mono from pixel means", {2, 1, 3, false}, {0, 0, 0, 90, 90, 90}, true, {0, 0, 0, 255, 255, 255}},
        // Means 10 and 100: the sample 0 lies below the range and stays at 0 rather than
        // wrapping round to 228.
        {"mono outside the means", {2, 1, 3, false}, {0, 0, 30, 100, 100, 100}, true, {0, 0, 56, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        auto b = make(c.layout, c.in);
        Filter::applyNormalizeFilter(*b, nullptr, c.mono);
        EXPECT_EQ(bytes(*b), c.out) << c.name;
    }

    normalizeCalls.clear();
    // With the recording function 50, 126 and 200 give 281, 319 and 356, whose low bytes are 25,
    // 63 and 100.
    auto b = make({3, 1, 1, false}, {50, 126, 200});
    Filter::applyNormalizeFilter(*b, recordNormalize, false);
    // The function is asked for all 256 values, from 255 down to 0, including those outside the
    // range found, so it must cope with an i below the minimum or above the maximum.
    ASSERT_EQ(normalizeCalls.size(), 256u);
    EXPECT_EQ(normalizeCalls.front(), std::make_tuple(255, 50, 200));
    EXPECT_EQ(normalizeCalls.back(), std::make_tuple(0, 50, 200));
    EXPECT_EQ(bytes(*b), (std::vector<uint8_t>{25, 63, 100}));
}

TEST(FilterSampleAndPixel, SampleTableKeepsLowBitsAndPixelsAreVisitedFromTheLast)
{
    // Doubling 200 gives 400, of which the low byte 144 is kept, so results wrap rather than stop
    // at 255. The alpha bytes 7 and 9 are not mapped.
    auto s = make({2, 1, 2, true}, {100, 7, 200, 9});
    Filter::applySampleFilter(*s, doubled);
    EXPECT_EQ(bytes(*s), (std::vector<uint8_t>{200, 7, 144, 9}));
    Filter::applySampleFilter(*s, nullptr);
    EXPECT_EQ(bytes(*s), (std::vector<uint8_t>{200, 7, 144, 9}));

    // Three 4-byte pixels need 12 bytes, but the rows are 16 bytes long. The padding makes sure
    // that the filter steps by row length and not by width.
    auto p = make({3, 2, 4, true, 8, false, 0, 16});
    pixelCalls.clear();
    Filter::applyPixelFilter(*p, recordPixel);
    ASSERT_EQ(pixelCalls.size(), 6u);
    int k = 0;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c, ++k) {
            // Addresses run forwards through the buffer while the reported coordinates count down:
            // the first pixel in memory arrives as x 2, y 1, and the last one as 0, 0. A callback
            // that depends on position has to allow for this.
            EXPECT_EQ(pixelCalls[k].pixel, p->bitmapData() + r * 16 + c * 4);
            EXPECT_EQ(pixelCalls[k].colours, 3);
            EXPECT_EQ(pixelCalls[k].x, 2 - c);
            EXPECT_EQ(pixelCalls[k].y, 1 - r);
            EXPECT_EQ(at(*p, c, r, 0), (2 - c) * 10 + (1 - r)); // the callback's writes stay
        }
    }
}

TEST(FilterInterlaceAndClear, EveryOtherRowFromTheLastAndFillKeepAlpha)
{
    auto b = uniform(2, 4, {200, 101, 50, 77}, true);
    // Counting starts at the last row, which stays as it is, so of four rows 2 and 0 are halved;
    // 101 becomes 50 because the fraction is dropped.
    Filter::applyInterlaceFilter(*b, 1);
    for (int y = 0; y < 4; ++y) {
        const bool halved = y == 0 || y == 2;
        EXPECT_EQ(at(*b, 1, y, 0), halved ? 100 : 200) << y;
        EXPECT_EQ(at(*b, 1, y, 1), halved ? 50 : 101) << y;
        EXPECT_EQ(at(*b, 1, y, 3), 77) << y;
    }
    auto dark = uniform(2, 3, {200, 101, 50}, false);
    // Halving 50 nine times leaves 0. With three rows only the middle one changes, as row 2 is the
    // last and row 0 lies two above it.
    Filter::applyInterlaceFilter(*dark, 9);
    EXPECT_EQ(at(*dark, 0, 1, 2), 0);
    EXPECT_EQ(at(*dark, 0, 0, 2), 50);

    auto c = uniform(3, 2, {1, 2, 3, 44}, true);
    // 511 does not fit in a byte; the colour samples end up at 255 and alpha keeps its 44.
    Filter::clear(*c, 511);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ((std::vector<int>{at(*c, x, 1, 0), at(*c, x, 1, 1), at(*c, x, 1, 2), at(*c, x, 1, 3)}),
                  (std::vector<int>{255, 255, 255, 44}));
}

TEST(FilterEdges, UniformAreasAndAVerticalStep)
{
    auto flat = uniform(5, 4, {90, 90, 90, 255}, true);
    // A separate copy lets both modes start from the same pixels, and flat still holds them for
    // the comparison before it is filtered itself.
    auto kept = std::static_pointer_cast<NSBitmapImageRep>(flat->copy());
    Filter::edgeDetect(*kept, true);
    EXPECT_EQ(bytes(*kept), bytes(*flat));
    Filter::edgeDetect(*flat, false);
    // Only inner pixels have all their neighbours. They drop to 0 in a uniform area, while the
    // border keeps its 90.
    for (int x = 1; x < 4; ++x)
        EXPECT_EQ((std::vector<int>{at(*flat, x, 1, 0), at(*flat, x, 1, 3)}), (std::vector<int>{0, 255}));
    EXPECT_EQ(at(*flat, 0, 1, 0), 90); // border

    for (bool add : {false, true}) {
        // Columns 0…2 black, 3…5 white; alpha 255.
        std::vector<uint8_t> s;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                s.insert(s.end(), {uint8_t(x < 3 ? 0 : 255), uint8_t(x < 3 ? 0 : 255), uint8_t(x < 3 ? 0 : 255), 255});
        auto b = make({6, 4, 4, true}, s);
        Filter::edgeDetect(*b, add);
        for (int y = 1; y < 3; ++y) {
            for (int x = 1; x < 5; ++x) {
                const int original = x < 3 ? 0 : 255;
                // A pixel sees one column to either side, so just columns 2 and 3, which touch the
                // step, become 255. Elsewhere the edge value is 0, and adding it gives back the
                // pixel: column 4 is 255 with add and 0 without.
                const int expected = (x == 2 || x == 3) ? 255 : add ? original : 0;
                ASSERT_EQ(at(*b, x, y, 1), expected) << x << "," << y << " add " << add;
                ASSERT_EQ(at(*b, x, y, 3), 255);
            }
        }
        EXPECT_EQ(at(*b, 0, 1, 0), 0);
        EXPECT_EQ(at(*b, 5, 1, 0), 255);
    }
}

TEST(FilterMedian, WindowMedianAlphaAndBorderKept)
{
    // The window holds the values 1 to 9, whose middle one is 5. In a 3 by 3 bitmap only the
    // centre has a full window.
    auto one = make({3, 3, 1, false}, {7, 3, 9, 1, 8, 5, 2, 6, 4});
    Filter::medianFilter(*one, 3);
    EXPECT_EQ(at(*one, 1, 1, 0), 5);

    // One bright pixel is a single value among nine in every window that contains it, so it can
    // never be the median and must vanish.
    auto spot = uniform(5, 5, {10, 10, 10, 255}, true);
    for (int s = 0; s < 3; ++s)
        at(*spot, 2, 2, s) = 255;
    Filter::medianFilter(*spot, 3);
    EXPECT_EQ(bytes(*spot), bytes(*uniform(5, 5, {10, 10, 10, 255}, true)));

    // Against the sorted window, on rows long enough for the 16-byte blocks and their tail.
    for (auto [size, layout] : {std::pair{3, Layout{19, 6, 4, true}}, {3, Layout{11, 5, 3, false}},
                                {5, Layout{12, 9, 4, true}}, {7, Layout{9, 8, 2, true}}}) {
        auto b = make(layout);
        // The seed is derived from the case, for example 3 * 100 + 19 = 319, so a failing case
        // repeats with the same pixels.
        randomize(*b, uint32_t(size * 100 + layout.width));
        // The expected medians are taken from this snapshot. A filter that read neighbours it had
        // already replaced would give different results.
        const auto before = bytes(*b);
        Filter::medianFilter(*b, uint64_t(size));
        const int half = size / 2;
        const int64_t P = bytesPerPixel(*b), R = b->bytesPerRow();
        for (int64_t y = 0; y < layout.height; ++y) {
            for (int64_t x = 0; x < layout.width; ++x) {
                for (int64_t s = 0; s < P; ++s) {
                    const uint8_t old = before[y * R + x * P + s];
                    // Half a window is kept free on each side: with size 5 on a 12 by 9 bitmap, x
                    // runs from 2 to 9 and y from 2 to 6. Pixels outside that area, and alpha
                    // everywhere, keep their old value.
                    const bool inside = x >= half && x < layout.width - half && y >= half && y < layout.height - half;
                    if (!inside || (layout.alpha && s == P - 1)) {
                        ASSERT_EQ(at(*b, x, y, s), old);
                        continue;
                    }
                    std::vector<uint8_t> window;
                    for (int dy = -half; dy <= half; ++dy)
                        for (int dx = -half; dx <= half; ++dx)
                            window.push_back(before[(y + dy) * R + (x + dx) * P + s]);
                    std::sort(window.begin(), window.end());
                    // An odd size gives an odd number of values, so the middle is a single
                    // element: index 4 of 9, or 12 of 25.
                    ASSERT_EQ(at(*b, x, y, s), window[window.size() / 2]) << "size " << size << " at " << x << "," << y;
                }
            }
        }
    }

    // Sizes 0 and 1, even sizes and a window larger than the 6 by 6 bitmap must leave every byte
    // alone.
    for (uint64_t size : {0, 1, 2, 4, 7}) {
        auto b = make({6, 6, 4, true});
        randomize(*b, 3);
        const auto before = bytes(*b);
        Filter::medianFilter(*b, size);
        EXPECT_EQ(bytes(*b), before) << size;
    }
}

TEST(FilterBrightness, MeanAndDeviationsOverARectangle)
{
    struct Case {
        const char* name;
        Layout layout;
        std::vector<uint8_t> pixels;
        NSRect rect;
        float brightness, entropy, entropySquare;
    };
    // Means are cut to whole numbers before use. For 0 and 255 the mean is 127, the distances are
    // 127 and 128 with mean 127, and the squares average (16129 + 16384) / 2 = 16256, whose root
    // is the third result. Four colour samples use their plain mean, 101 / 4 = 25, without alpha.
    // A rectangle of 1.7 by 1.2 counts as one pixel.
    const std::vector<Case> cases = {
        {"uniform grey", {3, 2, 3, false}, std::vector<uint8_t>(18, 128), NSMakeRect(0, 0, 3, 2), 128 / 255.0f, 0, 0},
        {"black and white", {2, 1, 1, false}, {0, 255}, NSMakeRect(0, 0, 2, 1),
         127 / 255.0f, 127 / 255.0f, float(std::sqrt(16256.0)) / 255.0f},
        {"four colour samples", {2, 1, 5, true}, {10, 20, 30, 41, 255, 10, 20, 30, 41, 255}, NSMakeRect(0, 0, 2, 1),
         25 / 255.0f, 0, 0},
        {"rows from the first in the buffer", {1, 2, 1, false}, {0, 200}, NSMakeRect(0, 1, 1, 1), 200 / 255.0f, 0, 0},
        {"pure red", {1, 1, 4, true}, {255, 0, 0, 255}, NSMakeRect(0, 0, 1.7, 1.2), 76 / 255.0f, 0, 0},
    };
    for (const auto& c : cases) {
        auto b = make(c.layout, c.pixels);
        // -1 cannot come out of the calculation, so it would reveal a result that was not written.
        float brightness = -1, entropy = -1, entropySquare = -1;
        ASSERT_TRUE(Filter::entropy(*b, &entropy, &entropySquare, &brightness, c.rect)) << c.name;
        EXPECT_FLOAT_EQ(brightness, c.brightness) << c.name;
        EXPECT_FLOAT_EQ(entropy, c.entropy) << c.name;
        EXPECT_FLOAT_EQ(entropySquare, c.entropySquare) << c.name;
        // Each result pointer may be null when the caller does not need that value.
        EXPECT_TRUE(Filter::entropy(*b, nullptr, nullptr, nullptr, c.rect));
    }

    auto b = uniform(4, 4, {1, 2, 3}, false);
    // Refused are rectangles that leave the bitmap on any side, such as 3 + 2 = 5 columns out of
    // 4, a width of 0.5 that covers no whole pixel, and a size that is not a number. On refusal
    // the results must stay unwritten.
    for (NSRect outside : {NSMakeRect(3, 0, 2, 1), NSMakeRect(-1, 0, 2, 2), NSMakeRect(0, 0, 0.5, 2),
                           NSMakeRect(0, 2, 1, 3), NSMakeRect(0, 0, std::nan(""), 1)}) {
        float value = -1;
        EXPECT_FALSE(Filter::entropy(*b, &value, &value, &value, outside));
        EXPECT_EQ(value, -1);
    }
    // Two colour samples have no brightness rule.
    auto two = uniform(2, 2, {1, 2}, false);
    EXPECT_FALSE(Filter::entropy(*two, nullptr, nullptr, nullptr, NSMakeRect(0, 0, 1, 1)));
}

TEST(FilterForwarding, StatisticsFiltersReachTheImagesBitmaps)
{
    // The calls below run one after another on this one bitmap, so each expectation starts from
    // the previous result.
    auto b = make({3, 1, 1, false}, {50, 125, 200});
    auto image = NSImage::initWithSize(NSMakeSize(3, 1));
    image->addRepresentation(b);
    Filter::applyNormalizeFilter(*image, nullptr, false);
    EXPECT_EQ(bytes(*b), (std::vector<uint8_t>{0, 127, 255}));
    // 127 becomes 254, and 255 becomes 510, whose low byte is also 254.
    Filter::applySampleFilter(*image, doubled);
    EXPECT_EQ(bytes(*b), (std::vector<uint8_t>{0, 254, 254}));
    Filter::applyInterlaceFilter(*image, 1); // a single row is the last one: unchanged
    EXPECT_EQ(bytes(*b), (std::vector<uint8_t>{0, 254, 254}));

    auto median = uniform(3, 3, {10}, false);
    at(*median, 1, 1, 0) = 255;
    auto medianImage = NSImage::initWithSize(NSMakeSize(3, 3));
    medianImage->addRepresentation(median);
    Filter::medianFilter(*medianImage, 3);
    EXPECT_EQ(at(*median, 1, 1, 0), 10);
    // Relies on the median step before it: the bitmap is now uniformly 10, so the centre shows no
    // edge and drops to 0.
    Filter::edgeDetect(*medianImage, false);
    EXPECT_EQ(at(*median, 1, 1, 0), 0);
}
