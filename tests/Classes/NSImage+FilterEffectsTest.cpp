// Tint with a colour, the tinted copy and the reflection.
#include <gtest/gtest.h>

#include "Classes/NSImage+Filter.h"
#include "platform/graphics/NSCachedImageRep.h"
#include "platform/graphics/NSImage.h"
#include "tests/Classes/NSImage+FilterTestSupport.h"

using namespace filtertest;

namespace {

// One unit of size per pixel, so drawing into the image needs no scaling and pixel positions can
// be compared directly.
std::shared_ptr<NSImage> solidImage(int64_t w, int64_t h, std::vector<uint8_t> rgba)
{
    auto image = NSImage::initWithSize(NSMakeSize(double(w), double(h)));
    image->addRepresentation(uniform(w, h, rgba, true));
    return image;
}

// The pixels an image shows: its first representation's bitmap.
std::shared_ptr<NSBitmapImageRep> pixelsOf(const NSImage& image)
{
    const auto& reps = image.representations();
    if (reps.empty())
        return nullptr;
    // A cached representation is not a bitmap itself but holds one. Any other kind fails the cast
    // below and gives null, which the callers catch with ASSERT_TRUE.
    if (auto cached = std::dynamic_pointer_cast<NSCachedImageRep>(reps.front()))
        return cached->bitmap();
    return std::dynamic_pointer_cast<NSBitmapImageRep>(reps.front());
}

} // namespace

TEST(EffectsTint, ColourIsCompositedOverTheWholeImage)
{
    auto image = solidImage(4, 3, {0, 0, 255, 255});
    // Half-transparent red over opaque blue: 255 * 0.5 = 127.5 for both red and blue, hence the
    // tolerance of 1. Alpha stays 255 because the picture beneath is opaque.
    Effects::tintWithColor(*image, NSColor::colorWithCalibratedRed(1, 0, 0, 0.5), NSCompositingOperation::SourceOver);
    auto px = pixelsOf(*image);
    ASSERT_TRUE(px);
    EXPECT_EQ(px->pixelsWide(), 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_NEAR(at(*px, x, y, 0), 128, 1);
            EXPECT_EQ(at(*px, x, y, 1), 0);
            EXPECT_NEAR(at(*px, x, y, 2), 127, 1);
            EXPECT_EQ(at(*px, x, y, 3), 255);
        }

    auto untouched = solidImage(2, 2, {0, 0, 255, 255});
    // A copy of the list, not a reference, since a reference would follow any change and always
    // compare equal.
    const auto reps = untouched->representations();
    Effects::tintWithColor(*untouched, nullptr, NSCompositingOperation::SourceOver);
    EXPECT_EQ(untouched->representations(), reps);
}

TEST(EffectsTint, TintedCopyLeavesTheReceiverAndNoColourGivesTheReceiver)
{
    auto image = solidImage(3, 3, {0, 0, 255, 255});
    // Without a colour the same shared pointer comes back, so a caller must not assume that it
    // owns a separate image.
    EXPECT_EQ(Effects::tintedImageWithColor(image, nullptr, NSCompositingOperation::SourceOver), image);

    // The colour is opaque this time, so blue vanishes completely from the copy while the source
    // must still show it.
    auto tinted = Effects::tintedImageWithColor(image, NSColor::colorWithCalibratedRed(1, 0, 0, 1),
                                                NSCompositingOperation::SourceOver);
    ASSERT_TRUE(tinted);
    EXPECT_NE(tinted, image);
    auto px = pixelsOf(*tinted);
    ASSERT_TRUE(px);
    EXPECT_EQ((std::vector<int>{at(*px, 1, 1, 0), at(*px, 1, 1, 2)}), (std::vector<int>{255, 0}));
    auto original = pixelsOf(*image);
    EXPECT_EQ((std::vector<int>{at(*original, 1, 1, 0), at(*original, 1, 1, 2)}), (std::vector<int>{0, 255}));
}

TEST(EffectsReflection, PictureOnTopAndAFadingMirrorBelow)
{
    // Red, with a green bottom row so that the mirror can be told apart.
    auto picture = uniform(100, 80, {255, 0, 0, 255}, true);
    // Row 79 is the last in the buffer and the bottom of the picture, the row that touches the
    // reflection.
    for (int x = 0; x < 100; ++x) {
        at(*picture, x, 79, 0) = 0;
        at(*picture, x, 79, 1) = 255;
    }
    auto image = NSImage::initWithSize(NSMakeSize(100, 80));
    image->addRepresentation(picture);

    // The fraction applies to the height: 80 * 0.5 = 40 rows are added below, giving 120, and the
    // width stays the same.
    auto reflected = Effects::imageByAddingReflection(*image, 0.5);
    ASSERT_TRUE(reflected);
    EXPECT_EQ(reflected->size(), NSMakeSize(100, 120));
    ASSERT_EQ(reflected->representations().size(), 1u);
    auto px = std::dynamic_pointer_cast<NSBitmapImageRep>(reflected->representations()[0]);
    ASSERT_TRUE(px);
    EXPECT_EQ(px->pixelsWide(), 100);
    EXPECT_EQ(px->pixelsHigh(), 120);
    EXPECT_EQ(px->colorSpaceName(), QString::fromLatin1(NSDeviceRGBColorSpace));

    for (int x : {0, 50, 99}) {
        EXPECT_EQ((std::vector<int>{at(*px, x, 0, 0), at(*px, x, 0, 1), at(*px, x, 0, 3)}), (std::vector<int>{255, 0, 255}));
        EXPECT_EQ((std::vector<int>{at(*px, x, 79, 0), at(*px, x, 79, 1), at(*px, x, 79, 3)}), (std::vector<int>{0, 255, 255}));
        // Just below the picture: its bottom row, mirrored, at about 20 % opacity.
        EXPECT_NEAR(at(*px, x, 80, 3), 51, 3);
        EXPECT_EQ(at(*px, x, 80, 0), 0);
        // Colour equal to alpha means premultiplied samples: full green at alpha 51 is stored as
        // 51. Row 81 mirrors row 78, so there the same holds for red.
        EXPECT_EQ(at(*px, x, 80, 1), at(*px, x, 80, 3));
        EXPECT_EQ(at(*px, x, 81, 1), 0);
        EXPECT_EQ(at(*px, x, 81, 0), at(*px, x, 81, 3));
        EXPECT_LE(at(*px, x, 119, 3), 2);
        // Starts at 81 because each row is compared with the one above it, and row 79 belongs to
        // the opaque picture.
        for (int y = 81; y < 120; ++y)
            ASSERT_LE(at(*px, x, y, 3), at(*px, x, y - 1, 3)) << y;
    }
    // The source is not changed.
    EXPECT_EQ(image->representations().size(), 1u);
    EXPECT_EQ(at(*picture, 0, 79, 1), 255);

    EXPECT_EQ(Effects::imageByAddingReflection(*NSImage::initWithSize(NSZeroSize), 0.5), nullptr);
}
