#include <gtest/gtest.h>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSGradient.h"
#include "platform/graphics/NSGraphicsContext.h"

namespace {

// Alpha of every pixel of a w × h bitmap after drawing a gradient from opaque to clear.
std::vector<int> alphaAfter(int64_t w, int64_t h, double angle, bool flipped)
{
    auto bitmap = NSBitmapImageRep::rgba8(w, h);
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap));
    if (flipped) {
        NSAffineTransform t;
        t.translateXBy(0, double(h));
        t.scaleXBy(1, -1);
        t.concat();
    }
    NSGradient::initWithStartingColor(NSColor::blackColor(), NSColor::clearColor())
        ->drawInRect(NSMakeRect(0, 0, double(w), double(h)), angle);
    NSGraphicsContext::restoreGraphicsState();
    std::vector<int> alpha;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            alpha.push_back(bitmap->bitmapData()[y * bitmap->bytesPerRow() + x * 4 + 3]);
    return alpha;
}

} // namespace

TEST(NSGradient, StartingColourSitsWhereTheAngleComesFrom)
{
    // Rows of the buffer run from the top; t is taken at pixel centres (1/8, 3/8, …).
    const std::vector<int> fromTop = {223, 159, 96, 32};
    EXPECT_EQ(alphaAfter(1, 4, 270, false), fromTop);
    EXPECT_EQ(alphaAfter(1, 4, 90, false), std::vector<int>(fromTop.rbegin(), fromTop.rend()));
    EXPECT_EQ(alphaAfter(4, 1, 0, false), fromTop); // from the left
    EXPECT_EQ(alphaAfter(4, 1, 180, false), std::vector<int>(fromTop.rbegin(), fromTop.rend()));
    // In a flipped space "up" is down the buffer.
    EXPECT_EQ(alphaAfter(1, 4, 270, true), std::vector<int>(fromTop.rbegin(), fromTop.rend()));

    // Diagonal: opaque at the bottom-left corner, clear towards the top right.
    const auto diagonal = alphaAfter(2, 2, 45, false);
    EXPECT_GT(diagonal[2], diagonal[0]);
    EXPECT_NEAR(diagonal[0], diagonal[3], 1);
    EXPECT_GT(diagonal[0], diagonal[1]);

    EXPECT_EQ(NSGradient::initWithStartingColor(nullptr, NSColor::clearColor()), nullptr);
}

TEST(NSGradient, InterpolatesEachComponent)
{
    auto g = NSGradient::initWithStartingColor(NSColor::colorWithCalibratedRed(1, 0, 0.5, 1), NSColor::clearColor());
    const NSColor mid = g->interpolatedColorAtLocation(0.5);
    EXPECT_DOUBLE_EQ(mid.redComponent(), 0.5);
    EXPECT_DOUBLE_EQ(mid.blueComponent(), 0.25);
    EXPECT_DOUBLE_EQ(mid.alphaComponent(), 0.5);
    EXPECT_EQ(g->interpolatedColorAtLocation(-3), NSColor(1, 0, 0.5, 1));
    EXPECT_EQ(g->interpolatedColorAtLocation(7), NSColor(0, 0, 0, 0));
}
