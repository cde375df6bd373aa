// Grey scale, keying to transparency, tints, the copy with alpha, negatives and inversions.
#include <gtest/gtest.h>

#include "Classes/NSImage+Filter.h"
#include "platform/graphics/NSCachedImageRep.h"
#include "platform/graphics/NSImage.h"
#include "tests/Classes/NSImage+FilterTestSupport.h"

using namespace filtertest;

namespace {

// Returns the bytes as int so that they compare with plain number lists and print as numbers, not
// characters, when a check fails.
std::vector<int> pixel(NSBitmapImageRep& b, int64_t x, int64_t y)
{
    std::vector<int> out;
    for (int64_t s = 0; s < bytesPerPixel(b); ++s)
        out.push_back(at(b, x, y, s));
    return out;
}

// The size is fixed at 2 by 1 whatever the bitmaps measure. The image shares the bitmaps with the
// caller, so a test can filter the image and then read the result from the pointer it kept.
std::shared_ptr<NSImage> imageOf(std::vector<std::shared_ptr<NSImageRep>> reps)
{
    auto image = NSImage::initWithSize(NSMakeSize(2, 1));
    for (auto& r : reps)
        image->addRepresentation(r);
    return image;
}

} // namespace

TEST(FilterGrey, WeightedGreyMeansAndThreshold)
{
    struct Case {
        const char* name;
        Layout layout;
        std::vector<uint8_t> in;
        bool threshold;
        uint64_t level;
        std::vector<int> out;
    };
    const std::vector<Case> cases = {
        {"red", {1, 1, 4, true}, {255, 0, 0, 255}, false, 0, {76, 76, 76, 255}},
        {"green", {1, 1, 4, true}, {0, 255, 0, 200}, false, 0, {150, 150, 150, 200}},
        {"blue", {1, 1, 3, false}, {0, 0, 255}, false, 0, {29, 29, 29}},
        {"white", {1, 1, 3, false}, {255, 255, 255}, false, 0, {255, 255, 255}},
        {"middle grey", {1, 1, 3, false}, {128, 128, 128}, false, 0, {128, 128, 128}},
        {"at the level", {1, 1, 3, false}, {128, 128, 128}, true, 128, {0, 0, 0}},
        {"above the level", {1, 1, 3, false}, {129, 129, 129}, true, 128, {255, 255, 255}},
        {"CMYK mean", {1, 1, 4, false}, {10, 20, 30, 41}, false, 0, {25, 25, 25, 25}},
        {"grey and alpha", {1, 1, 2, true}, {90, 3}, true, 89, {255, 3}},
    };
    for (const auto& c : cases) {
        auto b = make(c.layout, c.in);
        Filter::grayScale(*b, c.threshold, c.level);
        EXPECT_EQ(pixel(*b, 0, 0), c.out) << c.name;
    }
}

// The expected values fit alpha = d * d / level, where d is the largest distance of a colour
// sample from its key in byte steps and level is the threshold scaled to 255. For 200 against
// white d is 55, so 3025 / 255 gives 11, and the colour is scaled along: 200 * 11 / 255 = 8. At
// threshold 0.1 the level is 26, so alpha is 3025 / 26 = 116.
TEST(FilterKeying, AlphaFallsWithTheSquareOfTheDistanceToTheKey)
{
    struct Case {
        const char* name;
        Layout layout;
        std::vector<uint8_t> in;
        float key[4], threshold;
        std::vector<int> out;
    };
    // Alpha only ever goes down: with 200 against key 0 the formula gives 156, so the present 20
    // stays and the colours are not scaled. In the last row d is 1 and a level of 0 would divide
    // by zero; taken as 1 it gives alpha 1. Bitmaps without alpha, or with two colours and alpha,
    // are left as they are.
    const std::vector<Case> cases = {
        {"white on white", {1, 1, 4, true}, {255, 255, 255, 255}, {1, 1, 1, 0}, 1.0f, {0, 0, 0, 0}},
        {"near white", {1, 1, 4, true}, {200, 200, 200, 255}, {1, 1, 1, 0}, 1.0f, {8, 8, 8, 11}},
        {"black stays", {1, 1, 4, true}, {0, 0, 0, 255}, {1, 1, 1, 0}, 1.0f, {0, 0, 0, 255}},
        {"lower threshold", {1, 1, 4, true}, {200, 200, 200, 255}, {1, 1, 1, 0}, 0.1f, {90, 90, 90, 116}},
        {"alpha already lower", {1, 1, 4, true}, {200, 200, 200, 20}, {0, 0, 0, 0}, 1.0f, {200, 200, 200, 20}},
        {"grey and alpha", {1, 1, 2, true}, {200, 255}, {1, 0, 0, 0}, 1.0f, {8, 11}},
        {"four colours and alpha", {1, 1, 5, true}, {255, 255, 255, 200, 255}, {1, 1, 1, 1}, 1.0f, {11, 11, 11, 8, 11}},
        {"no alpha", {1, 1, 3, false}, {255, 255, 255}, {1, 1, 1, 0}, 1.0f, {255, 255, 255}},
        {"three bytes and alpha", {1, 1, 3, true}, {255, 255, 255}, {1, 1, 0, 0}, 1.0f, {255, 255, 255}},
        {"threshold 0 counts as 1", {1, 1, 4, true}, {254, 255, 255, 255}, {1, 1, 1, 0}, 0.0f, {0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        auto b = make(c.layout, c.in);
        Filter::makeTransparentSample1(*b, c.key[0], c.key[1], c.key[2], c.key[3], c.threshold);
        EXPECT_EQ(pixel(*b, 0, 0), c.out) << c.name;
    }
    // The grey and red forms must agree with the general one, so both repeat rows of the table:
    // "lower threshold" here and "near white" below.
    auto grey = make({1, 1, 4, true}, {200, 200, 200, 255});
    Filter::makeTransparentGray(*grey, 1.0f, 0.1f);
    EXPECT_EQ(pixel(*grey, 0, 0), (std::vector<int>{90, 90, 90, 116}));
    auto rgb = make({1, 1, 4, true}, {200, 200, 200, 255});
    Filter::makeTransparentRed(*rgb, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(pixel(*rgb, 0, 0), (std::vector<int>{8, 8, 8, 11}));
}

TEST(FilterKeying, ImageReplacesBitmapsWithoutAlphaByCopiesWithAlpha)
{
    auto withAlpha = make({2, 1, 4, true}, {255, 255, 255, 255, 0, 0, 0, 255});
    auto opaque = make({2, 1, 3, false}, {255, 255, 255, 10, 10, 10});
    // Sixteen bits per sample, which the conversion to a copy with alpha does not handle.
    auto deep = make({2, 1, 3, false, 16});
    auto image = imageOf({opaque, withAlpha, deep});
    Filter::makeTransparentGray(*image, 1.0f, 1.0f);

    // A reference to the image's own list, read after the filter has changed it. The opaque bitmap
    // is taken out and its converted copy goes to the end, so the other two move up by one place.
    const auto& reps = image->representations();
    ASSERT_EQ(reps.size(), 3u);
    EXPECT_EQ(reps[0], withAlpha);
    EXPECT_EQ(reps[1], deep); // cannot be given alpha: kept and left alone
    auto converted = std::dynamic_pointer_cast<NSBitmapImageRep>(reps[2]);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->hasAlpha());
    EXPECT_EQ(pixel(*converted, 0, 0), (std::vector<int>{0, 0, 0, 0}));
    // Grey 10 is 245 steps from white: 245 * 245 / 255 = 235 for alpha, and 10 * 235 / 255 = 9 for
    // the colours.
    EXPECT_EQ(pixel(*converted, 1, 0), (std::vector<int>{9, 9, 9, 235}));
    EXPECT_EQ(pixel(*withAlpha, 0, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(*opaque, 0, 0), (std::vector<int>{255, 255, 255})); // the old bitmap itself is unchanged
}

TEST(FilterTint, AmountsAreAddedPerSamplePosition)
{
    // An amount of 0.5 becomes 128 byte steps, so 100 turns into 228, 200 stops at 255 instead of
    // wrapping, and alpha keeps its 77.
    auto b = make({2, 1, 4, true}, {100, 200, 0, 77, 10, 20, 30, 40});
    Filter::tintGray(*b, 0.5f);
    EXPECT_EQ(pixel(*b, 0, 0), (std::vector<int>{228, 255, 128, 77}));
    EXPECT_EQ(pixel(*b, 1, 0), (std::vector<int>{138, 148, 158, 40}));

    auto red = make({1, 1, 3, false}, {1, 2, 3});
    Filter::tintRed(*red, 0.1f, 0, 0);
    EXPECT_EQ(pixel(*red, 0, 0), (std::vector<int>{27, 2, 3}));

    // Five colour samples: the fifth gets nothing.
    auto five = make({1, 1, 5, false}, {1, 1, 1, 1, 1});
    Filter::tintSample1(*five, 1, 1, 1, 1);
    EXPECT_EQ(pixel(*five, 0, 0), (std::vector<int>{255, 255, 255, 255, 1}));

    // A negative amount darkens, down to 0.
    auto dark = make({2, 1, 1, false}, {100, 30});
    // The result is 50 and not 49: -0.2 * 255 = -51, and adding a half before cutting towards zero
    // gives -50. The sample 30 would become -20 and stops at 0.
    Filter::tintGray(*dark, -0.2f);
    EXPECT_EQ(pixel(*dark, 0, 0), (std::vector<int>{50}));
    EXPECT_EQ(pixel(*dark, 1, 0), (std::vector<int>{0}));

    auto forwarded = make({1, 1, 3, false}, {1, 2, 3});
    // The temporary image is gone after this statement, but the bitmap it shared lives on in the
    // local pointer.
    Filter::tintRed(*imageOf({forwarded}), 0, 0, 1);
    EXPECT_EQ(pixel(*forwarded, 0, 0), (std::vector<int>{1, 2, 255}));
    // Works on the tinted pixel (1, 2, 255): 0.3 + 1.2 + 29.1 = 30.5, just over the half, so it
    // rounds up to 31.
    Filter::grayScale(*imageOf({forwarded}), false, 0);
    EXPECT_EQ(pixel(*forwarded, 0, 0), (std::vector<int>{31, 31, 31}));
}

TEST(FilterCopyWithAlpha, OpaqueAlphaIsAddedOrTakesThePaddingsPlace)
{
    struct Case {
        const char* name;
        Layout layout;
        std::vector<uint8_t> in;
        int64_t samples, bitsPerPixel;
        std::vector<int> first;
    };
    const std::vector<Case> cases = {
        {"24-bit RGB", {2, 2, 3, false}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 4, 32, {1, 2, 3, 255}},
        {"RGB in 32 bits", {2, 2, 3, false, 8, false, 0, 0, 32}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1, 0}, 4, 32,
         {1, 2, 3, 255}},
        {"grey", {2, 2, 1, false}, {9, 8, 7, 6}, 2, 16, {9, 255}},
        {"RGBA", {2, 2, 4, true}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 4, 32, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        auto b = make(c.layout, c.in);
        // Differs from the 2 by 2 pixels on purpose, so a copy that derived its size from the
        // pixel count would be noticed.
        b->setSize(NSMakeSize(50, 40));
        auto copy = Filter::bitmapImageRepWithAlpha(*b);
        ASSERT_TRUE(copy) << c.name;
        EXPECT_NE(copy, b);
        EXPECT_TRUE(copy->hasAlpha());
        EXPECT_EQ(copy->samplesPerPixel(), c.samples) << c.name;
        EXPECT_EQ(copy->bitsPerPixel(), c.bitsPerPixel) << c.name;
        EXPECT_EQ(copy->size(), NSMakeSize(50, 40)) << c.name;
        EXPECT_EQ(copy->colorSpaceName(), b->colorSpaceName());
        EXPECT_EQ(pixel(*copy, 0, 0), c.first) << c.name;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                // The two pixel sizes can differ: 24-bit RGB goes from 3 bytes to 4, while RGB in
                // 32 bits stays at 4 and its padding byte becomes alpha. The loop therefore
                // compares everything but the last byte of the copy, and that byte is checked on
                // its own.
                const int64_t P = bytesPerPixel(*b), Q = bytesPerPixel(*copy);
                for (int64_t s = 0; s < Q - 1; ++s)
                    ASSERT_EQ(at(*copy, x, y, s), at(*b, x, y, s)) << c.name;
                ASSERT_EQ(at(*copy, x, y, Q - 1), c.layout.alpha ? at(*b, x, y, P - 1) : 255) << c.name;
            }
    }
}

// A negative is 255 minus each colour sample, with alpha kept: (10, 20, 30, 40) gives (245, 235,
// 225, 40). Layouts that no inversion fits give a null result, not an unchanged copy.
TEST(FilterNegative, InvertedCopiesByTheSampleCount)
{
    struct Case {
        const char* name;
        Layout layout;
        std::vector<uint8_t> in;
        std::vector<int> out; // nothing: no negative
    };
    const std::vector<Case> cases = {
        {"RGBA", {1, 1, 4, true}, {10, 20, 30, 40}, {245, 235, 225, 40}},
        {"RGB", {1, 1, 3, false}, {10, 20, 30}, {245, 235, 225}},
        {"grey", {1, 1, 1, false}, {10}, {245}},
        {"grey and alpha", {1, 1, 2, true}, {10, 99}, {245, 99}},
        {"five samples", {1, 1, 5, true}, {1, 2, 3, 4, 5}, {}},
        // Three samples in four bytes fit none of the inversions.
        {"RGB in 32 bits", {1, 1, 3, false, 8, false, 0, 0, 32}, {1, 2, 3, 4}, {}},
        {"16 bits", {1, 1, 4, true, 16}, {}, {}},
    };
    for (const auto& c : cases) {
        auto b = c.in.empty() ? make(c.layout) : make(c.layout, c.in);
        // Taken before the call to show that the receiver stays the same whether or not a negative
        // is made.
        const auto before = bytes(*b);
        auto negative = Filter::negativeImageRep(*b);
        EXPECT_EQ(bytes(*b), before) << c.name;
        if (c.out.empty()) {
            EXPECT_EQ(negative, nullptr) << c.name;
            continue;
        }
        ASSERT_TRUE(negative) << c.name;
        EXPECT_NE(negative, b);
        EXPECT_EQ(pixel(*negative, 0, 0), c.out) << c.name;
    }

    auto rgb = make({1, 1, 3, false}, {10, 20, 30});
    // The in-place inversions return the bitmap they were given, so the addresses must match.
    EXPECT_EQ(&Filter::invertRGB(*rgb), rgb.get());
    EXPECT_EQ(pixel(*rgb, 0, 0), (std::vector<int>{245, 235, 225}));
    EXPECT_EQ(&Filter::invertRGBA(*rgb), rgb.get()); // wrong pixel size: untouched
    EXPECT_EQ(pixel(*rgb, 0, 0), (std::vector<int>{245, 235, 225}));
}

TEST(FilterNegative, NegativeImageInvertsTheFirstRepresentation)
{
    // An image without representations has nothing to invert and gives null.
    EXPECT_EQ(Filter::negativeImage(*NSImage::initWithSize(NSMakeSize(3, 3))), nullptr);

    auto first = make({2, 1, 4, true}, {10, 20, 30, 255, 0, 0, 0, 0});
    // Would invert to other values and add a second representation, so the checks below show that
    // it is ignored.
    auto second = make({2, 1, 4, true}, {1, 1, 1, 1, 1, 1, 1, 1});
    auto image = imageOf({first, second});
    image->setSize(NSMakeSize(20, 10));
    auto negative = Filter::negativeImage(*image);
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->size(), NSMakeSize(20, 10));
    ASSERT_EQ(negative->representations().size(), 1u);
    auto inverted = std::dynamic_pointer_cast<NSBitmapImageRep>(negative->representations()[0]);
    ASSERT_TRUE(inverted);
    EXPECT_EQ(pixel(*inverted, 0, 0), (std::vector<int>{245, 235, 225, 255}));
    EXPECT_EQ(pixel(*first, 0, 0), (std::vector<int>{10, 20, 30, 255}));

    // The first representation alone decides. A bitmap that could be inverted follows in both
    // images, yet the result is null, because there is no search past a cached or unsuitable first
    // entry.
    auto cachedFirst = imageOf({NSCachedImageRep::initWithSize(NSMakeSize(2, 1), 2, 1), first});
    EXPECT_EQ(Filter::negativeImage(*cachedFirst), nullptr);
    auto fiveFirst = imageOf({make({1, 1, 5, true}), first});
    EXPECT_EQ(Filter::negativeImage(*fiveFirst), nullptr);
}
