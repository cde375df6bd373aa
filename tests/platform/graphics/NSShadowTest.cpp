// Shadows cast by fills and pictures: offset in device space, blurred, in their colour, and
// gone with the graphics state that held them.
#include <gtest/gtest.h>

#include "platform/graphics/GaussianBlur.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/NSShadow.h"
#include "tests/support/Pixels.h"

using namespace testpixels;

TEST(GaussianBlur, KeepsFlatAreasAndSpreadsAPointEvenly)
{
    std::vector<uint8_t> flat(20 * 20, 200);
    std::vector<uint8_t> inner = flat;
    blur::gaussianBlur(flat, 20, 20, 2.0);
    EXPECT_EQ(flat[10 * 20 + 10], 200); // far from the edges nothing changes
    EXPECT_LT(flat[0], 200);            // beyond the edges counts as empty

    std::vector<uint8_t> point(21 * 21, 0);
    point[10 * 21 + 10] = 255;
    blur::gaussianBlur(point, 21, 21, 1.0);
    EXPECT_LT(point[10 * 21 + 10], 255);
    EXPECT_EQ(point[10 * 21 + 9], point[10 * 21 + 11]);
    EXPECT_EQ(point[9 * 21 + 10], point[10 * 21 + 9]);
    EXPECT_GT(point[10 * 21 + 9], point[10 * 21 + 8]);
    EXPECT_EQ(point[10 * 21 + 3], 0); // beyond three deviations

    blur::gaussianBlur(inner, 20, 20, 0.0);
    EXPECT_EQ(inner, std::vector<uint8_t>(20 * 20, 200));
    EXPECT_EQ(blur::reach(1e300), blur::reach(blur::kMaxSigma)); // a huge blur stays bounded
}

TEST(Shadows, AFillCastsItsShadowOffsetInItsColourUntilTheStateIsRestored)
{
    auto dest = NSBitmapImageRep::rgba8(20, 20, true);
    auto ctx = NSGraphicsContext::graphicsContextWithBitmapImageRep(dest);
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(ctx);
    NSGraphicsContext::saveGraphicsState();
    NSShadow hard;
    hard.setShadowOffset(NSMakeSize(3, -3));
    hard.setShadowColor(NSColor(0, 0, 1, 1));
    hard.set();
    NSColor(1, 0, 0, 1).set();
    NSRectFillUsingOperation(NSMakeRect(5, 10, 5, 5), NSCompositingOperation::SourceOver);
    NSGraphicsContext::restoreGraphicsState();
    EXPECT_FALSE(ctx->shadow());
    NSRectFillUsingOperation(NSMakeRect(0, 0, 2, 2), NSCompositingOperation::SourceOver); // casts nothing
    NSGraphicsContext::restoreGraphicsState();

    auto at = [&](int64_t x, int64_t y) { return pixel(*dest, x, 19 - y); };
    EXPECT_EQ(at(6, 11), (Px{255, 0, 0, 255}));  // the fill over its own shadow
    EXPECT_EQ(at(12, 8), (Px{0, 0, 255, 255}));  // the shadow 3 right, 3 down
    EXPECT_EQ(at(12, 6), (Px{0, 0, 0, 0}));      // without blur, a hard edge
    EXPECT_EQ(at(3, 0), (Px{0, 0, 0, 0}));       // the later fill cast none
}

TEST(Shadows, APictureCastsTheShapeOfWhatItCovers)
{
    // 4 × 4: the left half transparent, the right half opaque red; or all opaque.
    for (bool transparentHalf : {true, false}) {
        auto picture = NSBitmapImageRep::rgba8(4, 4, transparentHalf);
        for (int64_t y = 0; y < 4; ++y)
            for (int64_t x = 0; x < 4; ++x)
                setPixel(*picture, x, y, x < 2 && transparentHalf ? Px{0, 0, 0, 0} : Px{255, 0, 0, 255});
        auto dest = NSBitmapImageRep::rgba8(12, 12, true);
        auto ctx = NSGraphicsContext::graphicsContextWithBitmapImageRep(dest);
        NSShadow hard;
        hard.setShadowOffset(NSMakeSize(0, -4));
        hard.setShadowColor(NSColor(0, 0, 1, 1));
        ctx->setShadow(std::make_shared<NSShadow>(hard));
        ctx->setImageInterpolation(NSImageInterpolation::None);
        ASSERT_TRUE(ctx->drawBitmap(*picture, NSZeroRect, NSMakeRect(2, 6, 8, 4), NSCompositingOperation::SourceOver, 1));
        auto at = [&](int64_t x, int64_t y) { return pixel(*dest, x, 11 - y); };
        EXPECT_EQ(at(8, 3), (Px{0, 0, 255, 255})) << transparentHalf;  // below the opaque half
        EXPECT_EQ(at(3, 3), (transparentHalf ? Px{0, 0, 0, 0} : Px{0, 0, 255, 255})) << transparentHalf;
        EXPECT_EQ(at(8, 7), (Px{255, 0, 0, 255}));
    }
}
