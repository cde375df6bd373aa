// The format test, linear scaling, the 3×3 and N×N convolutions, sharpening and the
// image-level forwarding; also the refusal of unfilterable layouts by every in-place filter.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Classes/NSImage+Filter.h"
#include "platform/graphics/NSCachedImageRep.h"
#include "platform/graphics/NSImage.h"
#include "tests/Classes/NSImage+FilterTestSupport.h"

using namespace filtertest;

namespace {

// One row serves two tests: filterable is the answer expected from Filter::canFilter, and the rows
// with false are run again through the in-place filters to prove that nothing is written. A layout
// added to the table is therefore covered by both.
struct NamedLayout {
    const char* name;
    Layout layout;
    bool filterable;
};

const std::vector<NamedLayout>& layouts()
{
    // The initialisers are positional and follow the field order of Layout. "RGB in 32 bits" sets
    // bitsPerPixel to 32 for three 8-bit samples, which leaves one unused byte per pixel, and
    // "padded rows" uses 6 * 4 = 24 of its 40 bytes per row.
    static const std::vector<NamedLayout> all = {
        {"RGBA", {6, 5, 4, true}, true},
        {"RGB", {6, 5, 3, false}, true},
        {"RGB in 32 bits", {6, 5, 3, false, 8, false, 0, 0, 32}, true},
        {"grey", {6, 5, 1, false}, true},
        {"grey and alpha", {6, 5, 2, true}, true},
        {"CMYK and alpha", {6, 5, 5, true}, true},
        {"padded rows", {6, 5, 4, true, 8, false, 0, 40}, true},
        {"16 bits per sample", {6, 5, 4, true, 16}, false},
        {"4 bits per sample", {6, 5, 1, false, 4}, false},
        {"planar", {6, 5, 3, false, 8, true}, false},
        {"floating point", {6, 5, 4, true, 32, false, NSFloatingPointSamplesBitmapFormat}, false},
        {"alpha first", {6, 5, 4, true, 8, false, NSAlphaFirstBitmapFormat}, false},
        {"not premultiplied", {6, 5, 4, true, 8, false, NSAlphaNonpremultipliedBitmapFormat}, false},
    };
    return all;
}

// Passing this instead of nullptr sends the filter down its callback path without altering the
// result, so the two paths can be compared byte for byte.
int32_t identity(int32_t filtered, int32_t, int32_t) { return filtered; }
// The value lies above the byte range on purpose: stored without clamping it would wrap to 300 -
// 256 = 44, while clamping gives 255.
int32_t always300(int32_t, int32_t, int32_t) { return 300; }

struct CallbackArgs {
    int32_t filtered, original, remainder;
};
// Shared by every use of record and overwritten on each call. It is only meaningful right after a
// filter run that computes a single sample, as on a 3×3 grey bitmap.
CallbackArgs lastArgs;
int32_t record(int32_t filtered, int32_t original, int32_t remainder)
{
    lastArgs = {filtered, original, remainder};
    return filtered;
}

int32_t doubled(int32_t v) { return 2 * v; }
bool invertingTable(NSBitmapImageRep&, int64_t, const uint32_t*, unsigned char* table)
{
    // No value maps to itself, since i = 255 - i has no integer solution. If a refused bitmap were
    // passed through this table, each byte rewritten would differ.
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(255 - i);
    return true;
}
void zeroPixel(unsigned char* p, int64_t c, int64_t, int64_t)
{
    for (int64_t s = 0; s < c; ++s)
        p[s] = 0;
}

// The weights add up to 9, so divisor 9 yields the mean of the window, while divisor 1 yields its
// sum and pushes most random samples to 255. The 25 weights of box5 work the same way with divisor
// 25.
const int32_t box3[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
const int32_t box5[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

} // namespace

TEST(FilterFormat, CanFilterAcceptsOnlyMeshedEightBitAlphaLastPremultiplied)
{
    for (const auto& l : layouts()) {
        auto b = make(l.layout);
        // The bitmap must exist even for the refused layouts, so that a false answer comes from
        // the format test and not from a failed construction.
        ASSERT_TRUE(b) << l.name;
        EXPECT_EQ(Filter::canFilter(*b), l.filterable) << l.name;
    }
}

TEST(FilterFormat, EveryInPlaceFilterLeavesRefusedLayoutsByteForByte)
{
    using Op = std::function<void(NSBitmapImageRep&)>;
    // Each entry is given arguments that would visibly alter ordinary pixels, so unchanged bytes
    // point to the refusal and not to a filter without effect. An in-place filter added to Filter
    // needs a row here to be covered.
    const std::vector<std::pair<const char*, Op>> ops = {
        {"scale", [](auto& b) { Filter::scaleWithDivisor(b, 2, 3); }},
        {"3x3", [](auto& b) { Filter::applyMatrixFilter(b, box3, 9, 0, nullptr); }},
        {"3x3 with callback", [](auto& b) { Filter::applyMatrixFilter(b, box3, 9, 0, identity); }},
        {"NxN", [](auto& b) { Filter::applyMatrixesFilter(b, box3, 1, 3, 9, 0, nullptr); }},
        {"sharpenLight", [](auto& b) { Filter::sharpenLight(b); }},
        {"sharpenMedium", [](auto& b) { Filter::sharpenMedium(b); }},
        {"sharpenStrong", [](auto& b) { Filter::sharpenStrong(b); }},
        {"statistical", [](auto& b) { Filter::applyStatisticalFilter(b, invertingTable, false); }},
        {"statistical mono", [](auto& b) { Filter::applyStatisticalFilter(b, invertingTable, true); }},
        {"normalize", [](auto& b) { Filter::applyNormalizeFilter(b, nullptr, false); }},
        {"normalize mono", [](auto& b) { Filter::applyNormalizeFilter(b, nullptr, true); }},
        {"sample", [](auto& b) { Filter::applySampleFilter(b, doubled); }},
        {"pixel", [](auto& b) { Filter::applyPixelFilter(b, zeroPixel); }},
        {"interlace", [](auto& b) { Filter::applyInterlaceFilter(b, 1); }},
        {"clear", [](auto& b) { Filter::clear(b, 7); }},
        {"edges", [](auto& b) { Filter::edgeDetect(b, false); }},
        {"median", [](auto& b) { Filter::medianFilter(b, 3); }},
        {"grey", [](auto& b) { Filter::grayScale(b, false, 0); }},
        {"grey threshold", [](auto& b) { Filter::grayScale(b, true, 100); }},
        {"keying", [](auto& b) { Filter::makeTransparentGray(b, 0.5f, 1.0f); }},
        {"tint", [](auto& b) { Filter::tintGray(b, 0.5f); }},
    };
    for (const auto& l : layouts()) {
        if (l.filterable)
            continue;
        for (const auto& [name, op] : ops) {
            // A fresh bitmap for each operation keeps one filter's damage from being reported
            // against the next.
            auto b = make(l.layout);
            ASSERT_TRUE(b);
            randomize(*b, 7);
            const auto before = bytes(*b);
            op(*b);
            EXPECT_EQ(bytes(*b), before) << l.name << ", " << name;
            // The same variable is passed for all three results, so a write through any of the
            // pointers replaces the -1. The call must both return false and leave its outputs
            // alone.
            float value = -1;
            EXPECT_FALSE(Filter::entropy(*b, &value, &value, &value, NSMakeRect(0, 0, 2, 2))) << l.name;
            EXPECT_EQ(value, -1) << l.name;
        }
        EXPECT_EQ(Filter::bitmapImageRepWithAlpha(*make(l.layout)), nullptr) << l.name;
    }
}

TEST(FilterScaling, TableFollowsRoundHalfUpOfValueOverDivisorPlusOffset)
{
    // 256 grey-and-alpha pixels with every grey value once; alpha must stay 9 throughout.
    std::vector<uint8_t> samples;
    // The grey value equals the column, so at(*b, v, 0, 0) reads the result for input v directly.
    // Many results exceed the alpha of 9, which shows that scaling does not limit colour to alpha.
    for (int i = 0; i < 256; ++i)
        samples.insert(samples.end(), {uint8_t(i), 9});
    struct Case {
        float divisor, offset;
        std::vector<std::pair<int, int>> expect; // value -> result
    };
    // With divisor 0.5 the value 127 still fits as 254, but 128 gives 256 and is clamped, as is
    // everything above it. With divisor -1 and offset 255 the result is the exact inverse.
    std::vector<std::pair<int, int>> inverted, doubledUp;
    for (int i = 0; i < 256; ++i)
        inverted.push_back({i, 255 - i});
    for (int i = 128; i < 256; ++i)
        doubledUp.push_back({i, 255});
    doubledUp.push_back({127, 254});
    // Halves go up: 1 / 2 = 0.5 becomes 1 and 255 / 2 = 127.5 becomes 128. In the last case 5 - 10
    // = -5 is clamped to 0, while 11 - 10 gives 1.
    const std::vector<Case> cases = {
        {2, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {255, 128}}},
        {0.5f, 0, doubledUp},
        {-1, 255, inverted},
        {1, -10, {{5, 0}, {10, 0}, {11, 1}, {255, 245}}},
    };
    for (const auto& c : cases) {
        auto b = make({256, 1, 2, true}, samples);
        Filter::scaleWithDivisor(*b, c.divisor, c.offset);
        for (auto [v, expected] : c.expect)
            EXPECT_EQ(at(*b, v, 0, 0), expected) << "divisor " << c.divisor << " offset " << c.offset << " value " << v;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(at(*b, i, 0, 1), 9);
    }
    // Divisor 0 is refused even with an offset that would otherwise show, and divisor 1 with
    // offset 0 is the identity. Both must leave every byte, padding included.
    for (auto [divisor, offset] : {std::pair{0.0f, 5.0f}, {1.0f, 0.0f}}) {
        auto b = make({256, 1, 2, true}, samples);
        const auto before = bytes(*b);
        Filter::scaleWithDivisor(*b, divisor, offset);
        EXPECT_EQ(bytes(*b), before) << divisor;
    }
}

TEST(FilterSharpen, BrightPixelAndItsDirectNeighboursUnderEachPreset)
{
    struct Case {
        const char* name;
        std::function<void(NSBitmapImageRep&)> sharpen;
        int centre, neighbour;
    };
    // The numbers match a cross of -1 weights around centre 8, 6 or 5 with divisor 4, 2 or 1. A
    // direct neighbour of the bright pixel then gets (800 - 300 - 200) / 4 = 75, (600 - 500) / 2 =
    // 50 or 500 - 500 = 0. The bright pixel itself reaches 300, 400 or 600 and is clamped to 255.
    const std::vector<Case> cases = {
        {"light", [](auto& b) { Filter::sharpenLight(b); }, 255, 75},
        {"medium", [](auto& b) { Filter::sharpenMedium(b); }, 255, 50},
        {"strong", [](auto& b) { Filter::sharpenStrong(b); }, 255, 0},
        // The same through an image that holds the bitmap.
        {"light on image", [](auto& b) {
             // The image receives the very bitmap under test through shared_from_this, so the
             // checks on b below see what the image-level call did. This requires b to be owned by
             // a shared_ptr, as the one from uniform is.
             auto image = NSImage::initWithSize(NSMakeSize(7, 7));
             image->addRepresentation(b.shared_from_this());
             Filter::sharpenLight(*image);
         }, 255, 75},
        {"strong on image", [](auto& b) {
             auto image = NSImage::initWithSize(NSMakeSize(7, 7));
             image->addRepresentation(b.shared_from_this());
             Filter::sharpenStrong(*image);
         }, 255, 0},
    };
    for (const auto& c : cases) {
        auto b = uniform(7, 7, {100, 100, 100, 255}, true);
        for (int s = 0; s < 3; ++s)
            at(*b, 3, 3, s) = 200;
        c.sharpen(*b);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                // Distance 1 selects the four direct neighbours. Diagonal pixels have distance 2
                // and must stay at 100, so a preset with diagonal weights would fail here.
                const int manhattan = std::abs(x - 3) + std::abs(y - 3);
                const int expected = manhattan == 0 ? c.centre : manhattan == 1 ? c.neighbour : 100;
                for (int s = 0; s < 3; ++s)
                    ASSERT_EQ(at(*b, x, y, s), expected) << c.name << " at " << x << "," << y;
                ASSERT_EQ(at(*b, x, y, 3), 255) << c.name;
            }
        }
    }
}

TEST(FilterSharpen, UniformAreasBordersAlphaAndRowPaddingStay)
{
    using Sharpen = void (*)(NSBitmapImageRep&);
    // The casts pick the bitmap overload, because each preset also exists for NSImage and the bare
    // name would be ambiguous.
    for (Sharpen sharpen : {Sharpen(Filter::sharpenLight), Sharpen(Filter::sharpenMedium), Sharpen(Filter::sharpenStrong)}) {
        auto flat = uniform(9, 6, {37, 180, 90, 200}, true);
        const auto before = bytes(*flat);
        sharpen(*flat);
        EXPECT_EQ(bytes(*flat), before);

        // Five padding bytes make the row 41 bytes long, which is not a multiple of the pixel
        // size, so code that derives the row start from the width would be caught.
        auto b = make({9, 6, 4, true, 8, false, 0, 9 * 4 + 5});
        randomize(*b, 11);
        const auto original = bytes(*b);
        sharpen(*b);
        const auto after = bytes(*b);
        int changed = 0;
        for (int64_t y = 0; y < 6; ++y) {
            for (int64_t i = 0; i < b->bytesPerRow(); ++i) {
                const int64_t k = y * b->bytesPerRow() + i;
                const int64_t x = i / 4;
                // Only colour samples of pixels with a full 3×3 window may change. Padding bytes
                // 36 to 40 give x = 9 or 10 and so fall outside without a separate test; i % 4 ==
                // 3 is alpha.
                const bool computed = y > 0 && y < 5 && x > 0 && x < 8 && i % 4 != 3;
                if (!computed) {
                    ASSERT_EQ(after[k], original[k]) << "byte " << i << " of row " << y;
                }
                changed += after[k] != original[k];
            }
        }
        // Without this a filter that did nothing would pass all the checks above.
        EXPECT_GT(changed, 0);
    }
}

TEST(FilterConvolution, DivisionTruncatesTowardZeroBeforeTheOffset)
{
    struct Case {
        int32_t weight, offset;
        int expected;
        CallbackArgs seen;
    };
    // The callback receives the quotient plus offset before clamping, hence 303 where 255 is
    // stored. The remainder keeps the sign of the sum: -7 = -3 * 2 - 1.
    const std::vector<Case> cases = {
        {-7, 0, 0, {-3, 1, -1}},  // -7 / 2 = -3, stored as 0
        {7, 0, 3, {3, 1, 1}},
        {-7, 10, 7, {7, 1, -1}},  // -3 + 10; flooring would give 6
        {7, 300, 255, {303, 1, 1}},
    };
    for (const auto& c : cases) {
        // Only the centre weight is set and the sample is 1, so the sum equals the weight. A 3×3
        // bitmap has one pixel with a full window, which makes lastArgs unambiguous.
        const int32_t kernel[9] = {0, 0, 0, 0, c.weight, 0, 0, 0, 0};
        auto plain = uniform(3, 3, {1}, false);
        Filter::applyMatrixFilter(*plain, kernel, 2, c.offset, nullptr);
        EXPECT_EQ(at(*plain, 1, 1, 0), c.expected) << c.weight << " " << c.offset;

        auto called = uniform(3, 3, {1}, false);
        Filter::applyMatrixFilter(*called, kernel, 2, c.offset, record);
        EXPECT_EQ(at(*called, 1, 1, 0), c.expected);
        EXPECT_EQ(lastArgs.filtered, c.seen.filtered);
        EXPECT_EQ(lastArgs.original, c.seen.original);
        EXPECT_EQ(lastArgs.remainder, c.seen.remainder);
    }
}

// The plain path has a fast form for small kernels and power-of-two divisors; the callback
// path is the general one. Both must agree on every byte.
TEST(FilterConvolution, PlainPathEqualsIdentityCallbackOnRandomInput)
{
    // The fixed seed makes the random kernels the same on every run, so a reported failure can be
    // repeated.
    std::mt19937 rng(3);
    const std::vector<Layout> shapes = {
        {3, 3, 1, false}, {17, 5, 1, false}, {11, 4, 2, true}, {13, 6, 3, false},
        {21, 5, 4, true}, {8, 9, 4, false}, {9, 4, 5, true}, {12, 5, 4, true, 8, false, 0, 53},
    };
    // The list mixes the cross shapes of the sharpening cases, smoothing, signed edge weights and
    // single weights as large as 1000, so that both small and large sums occur.
    std::vector<std::array<int32_t, 9>> kernels = {
        {0, -1, 0, -1, 8, -1, 0, -1, 0}, {0, -1, 0, -1, 6, -1, 0, -1, 0}, {0, -1, 0, -1, 5, -1, 0, -1, 0},
        {1, 2, 1, 2, 4, 2, 1, 2, 1}, {-1, -1, -1, -1, 9, -1, -1, -1, -1}, {1, 0, -1, 2, 0, -2, 1, 0, -1},
        {100, 0, 0, 0, 28, 0, 0, 0, 0}, {1000, -3, 7, 0, 0, 0, 0, 0, 2}, {-128, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (int i = 0; i < 20; ++i) {
        std::array<int32_t, 9> k;
        for (auto& v : k)
            v = int32_t(rng() % 31) - 15;
        kernels.push_back(k);
    }
    // Negative sums matter most for the powers of two: -5 / 4 must give -1, whereas an arithmetic
    // shift by 2 would give -2. Negative and odd divisors cover the cases a plain shift cannot
    // express.
    const int32_t divisors[] = {1, 2, 4, 8, 16, 1024, -1, -4, 3, 7, -9, 16384, 32768};
    // The offsets reach beyond the byte range on both sides, and 40000 also exceeds a signed
    // 16-bit value, so an intermediate result kept too narrow would show up.
    const int32_t offsets[] = {0, 1, -5, 100, -300, 40000};
    int run = 0;
    for (const auto& shape : shapes) {
        for (const auto& k : kernels) {
            for (int32_t d : divisors) {
                // Taking the offsets in turn avoids another nested loop. Thirteen divisors against
                // six offsets shift the pairing by one for each kernel, so a divisor meets
                // different offsets. The incremented run also seeds the pixels below.
                const int32_t offset = offsets[run++ % std::size(offsets)];
                auto a = make(shape);
                randomize(*a, uint32_t(run));
                // The copy is taken after randomize and before either filter, so both paths start
                // from the same bytes, including the padding of the 53-byte rows.
                auto b = std::static_pointer_cast<NSBitmapImageRep>(a->copy());
                Filter::applyMatrixFilter(*a, k.data(), d, offset, nullptr);
                Filter::applyMatrixFilter(*b, k.data(), d, offset, identity);
                ASSERT_EQ(bytes(*a), bytes(*b)) << "shape " << shape.width << "x" << shape.height << "/"
                                                << shape.samplesPerPixel << " divisor " << d << " offset " << offset
                                                << " kernel " << k[0] << "," << k[1] << "," << k[4];
            }
        }
    }
}

TEST(FilterConvolution, CallbackResultIsClampedAndAlphaAndBorderStay)
{
    auto b = make({6, 5, 4, true});
    randomize(*b, 5);
    const auto before = bytes(*b);
    Filter::applyMatrixFilter(*b, box3, 9, 0, always300);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            for (int s = 0; s < 4; ++s) {
                // Columns 1 to 4 and rows 1 to 3 have a full window. Outside them, and in alpha,
                // even a callback that ignores its input must have no effect.
                const bool computed = x > 0 && x < 5 && y > 0 && y < 4 && s < 3;
                ASSERT_EQ(at(*b, x, y, s), computed ? 255 : before[y * b->bytesPerRow() + x * 4 + s]);
            }
}

TEST(FilterConvolution, BitmapsTooSmallForTheWindowStay)
{
    // Each size is short of three pixels in at least one direction, so no pixel has a full window.
    // The pair 2 × 7 shows that enough rows do not make up for missing columns.
    for (auto [w, h] : {std::pair{2, 2}, {1, 5}, {5, 1}, {2, 7}, {7, 2}}) {
        auto b = make({w, h, 3, false});
        randomize(*b, 9);
        const auto before = bytes(*b);
        Filter::applyMatrixFilter(*b, box3, 1, 0, nullptr);
        Filter::applyMatrixesFilter(*b, box3, 1, 3, 1, 0, nullptr);
        Filter::sharpenStrong(*b);
        EXPECT_EQ(bytes(*b), before) << w << "x" << h;
    }
    // A 5 × 5 window on 4 columns.
    auto b = make({4, 9, 3, false});
    randomize(*b, 9);
    const auto before = bytes(*b);
    Filter::applyMatrixesFilter(*b, box5, 1, 5, 1, 0, nullptr);
    EXPECT_EQ(bytes(*b), before);
}

TEST(FilterConvolution, MatrixesWithSizeThreeEqualTheThreeByThreeEngine)
{
    const int32_t kernels[][9] = {{0, -1, 0, -1, 5, -1, 0, -1, 0}, {3, -2, 1, 0, 7, -5, 2, 2, -9}};
    for (const auto& k : kernels) {
        // The callback returns its first argument unchanged, so the equality is checked on the
        // plain and on the callback path of both functions.
        for (auto callback : {Filter::MatrixCallback(nullptr), Filter::MatrixCallback(record)}) {
            auto a = make({10, 7, 4, true});
            randomize(*a, 21);
            auto b = std::static_pointer_cast<NSBitmapImageRep>(a->copy());
            Filter::applyMatrixFilter(*a, k, 3, 4, callback);
            Filter::applyMatrixesFilter(*b, k, 1, 3, 3, 4, callback);
            EXPECT_EQ(bytes(*a), bytes(*b));
        }
    }
}

TEST(FilterConvolution, FiveByFiveKeepsATwoPixelBorderAndAveragesTheInterior)
{
    auto b = make({9, 8, 1, false});
    randomize(*b, 4);
    const auto before = bytes(*b);
    Filter::applyMatrixesFilter(*b, box5, 1, 5, 25, 0, nullptr);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 9; ++x) {
            const uint8_t old = before[y * b->bytesPerRow() + x];
            // A 5 × 5 window reaches two pixels each way, which leaves columns 2 to 6 and rows 2
            // to 5 of the 9 × 8 bitmap to compute.
            if (x < 2 || x > 6 || y < 2 || y > 5) {
                ASSERT_EQ(at(*b, x, y, 0), old) << x << "," << y;
                continue;
            }
            // The sum is taken from the saved bytes, so the filter must read original neighbours
            // and not ones it has already replaced. The largest sum, 25 * 255, divides to 255 and
            // needs no clamping.
            int sum = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    sum += before[(y + dy) * b->bytesPerRow() + x + dx];
            ASSERT_EQ(at(*b, x, y, 0), sum / 25) << x << "," << y;
        }
    }
}

TEST(FilterConvolution, WithSeveralMatrixesTheLastOneRemains)
{
    // The kernels lie one after the other, nine weights each, so pair + 9 is the second alone. If
    // it ran on the output of the first, which turns every sample from 29 upward into 255, the two
    // bitmaps would differ.
    const int32_t pair[18] = {0, 0, 0, 0, 9, 0, 0, 0, 0, /* then */ 0, -1, 0, -1, 5, -1, 0, -1, 0};
    auto a = make({8, 6, 3, false});
    randomize(*a, 8);
    auto b = std::static_pointer_cast<NSBitmapImageRep>(a->copy());
    Filter::applyMatrixesFilter(*a, pair, 2, 3, 1, 0, nullptr);
    Filter::applyMatrixesFilter(*b, pair + 9, 1, 3, 1, 0, nullptr);
    EXPECT_EQ(bytes(*a), bytes(*b));
}

TEST(FilterConvolution, RefusedArgumentsLeaveThePixels)
{
    // An even size has no centre pixel and is refused like sizes below 3. The size 4 case passes
    // box5 because 16 weights would run past the end of box3.
    const std::vector<std::pair<const char*, std::function<void(NSBitmapImageRep&)>>> cases = {
        {"3x3 divisor 0", [](auto& b) { Filter::applyMatrixFilter(b, box3, 0, 0, nullptr); }},
        {"NxN divisor 0", [](auto& b) { Filter::applyMatrixesFilter(b, box3, 1, 3, 0, 0, nullptr); }},
        {"size 0", [](auto& b) { Filter::applyMatrixesFilter(b, box3, 1, 0, 1, 0, nullptr); }},
        {"size 1", [](auto& b) { Filter::applyMatrixesFilter(b, box3, 1, 1, 1, 0, nullptr); }},
        {"size 2", [](auto& b) { Filter::applyMatrixesFilter(b, box3, 1, 2, 1, 0, nullptr); }},
        {"size 4", [](auto& b) { Filter::applyMatrixesFilter(b, box5, 1, 4, 1, 0, nullptr); }},
        {"count 0", [](auto& b) { Filter::applyMatrixesFilter(b, box3, 0, 3, 1, 0, nullptr); }},
    };
    for (const auto& [name, op] : cases) {
        auto b = make({8, 8, 4, true});
        randomize(*b, 2);
        const auto before = bytes(*b);
        op(*b);
        EXPECT_EQ(bytes(*b), before) << name;
    }
}

TEST(FilterForwarding, ImageFiltersItsBitmapsAndSkipsOtherRepresentations)
{
    auto empty = NSImage::initWithSize(NSMakeSize(4, 4));
    EXPECT_FALSE(Filter::canFilter(*empty));

    // A cached representation holds pixels too, but is not a bitmap: it is left alone.
    auto cached = NSCachedImageRep::initWithSize(NSMakeSize(5, 5), 5, 5);
    auto cachedOnly = NSImage::initWithSize(NSMakeSize(5, 5));
    cachedOnly->addRepresentation(cached);
    randomize(*cached->bitmap(), 1);
    const auto cachedBefore = bytes(*cached->bitmap());
    EXPECT_FALSE(Filter::canFilter(*cachedOnly));
    Filter::sharpenStrong(*cachedOnly);
    EXPECT_EQ(bytes(*cached->bitmap()), cachedBefore);

    auto deep = make({5, 5, 4, true, 16});
    auto first = make({5, 5, 4, true});
    auto second = make({5, 5, 3, false});
    auto image = NSImage::initWithSize(NSMakeSize(5, 5));
    // The unfilterable representations come first, so the image must go on past them to reach the
    // two that can be filtered. The explicit element type gives the different pointer types a
    // common base.
    for (const std::shared_ptr<NSImageRep>& rep : std::vector<std::shared_ptr<NSImageRep>>{cached, deep, first, second})
        image->addRepresentation(rep);
    for (auto* b : {deep.get(), first.get(), second.get()})
        randomize(*b, 6);
    // One filterable bitmap is enough for true, even though the 16-bit one beside it is refused.
    EXPECT_TRUE(Filter::canFilter(*image));

    // The expected pixels come from filtering copies directly, which ties the image-level result
    // to the bitmap-level one without repeating its arithmetic.
    auto expectFirst = std::static_pointer_cast<NSBitmapImageRep>(first->copy());
    auto expectSecond = std::static_pointer_cast<NSBitmapImageRep>(second->copy());
    const auto deepBefore = bytes(*deep);
    Filter::sharpenMedium(*expectFirst);
    Filter::sharpenMedium(*expectSecond);
    Filter::sharpenMedium(*image);
    EXPECT_EQ(bytes(*first), bytes(*expectFirst));
    EXPECT_EQ(bytes(*second), bytes(*expectSecond));
    EXPECT_EQ(bytes(*deep), deepBefore);
    EXPECT_EQ(bytes(*cached->bitmap()), cachedBefore);

    // The image is already sharpened here and expectFirst is not scaled, so it serves as the input
    // of this second step: each colour sample must be its inverse, with alpha unchanged.
    Filter::scaleWithDivisor(*image, -1, 255);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(at(*first, 2, 2, s), 255 - at(*expectFirst, 2, 2, s));
    EXPECT_EQ(at(*first, 2, 2, 3), at(*expectFirst, 2, 2, 3));
}
