// The resize plan: which step does how much, and that the compositor and the standalone
// resampler, running the same plan, make the same pixels.
#include <gtest/gtest.h>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/ResizePlan.h"
#include "tests/support/Pixels.h"

using namespace testpixels;

TEST(ResizePlan, EachStepTakesItsShare)
{
    using Q = NSImageInterpolation;
    EXPECT_EQ(resize::interpolationFor(Q::Default), Q::High);
    EXPECT_EQ(resize::interpolationFor(Q::Low), Q::Low);
    EXPECT_EQ(resize::decodeRoom(Q::Default), 2.0);
    EXPECT_EQ(resize::decodeRoom(Q::None), 1.0);

    const struct {
        int64_t w, h;
        double deviceW, deviceH, room;
        int64_t minW, minH;
        bool reduced;
    } decodes[] = {
        {4000, 3000, 128, 96, 2, 256, 192, true},  // twice the device size is kept
        {4000, 3000, 127.2, 95.1, 1, 128, 96, true}, // rounded up, never below the device
        {300, 200, 200, 150, 2, 300, 200, false},  // no room to reduce: the full decode
        {4000, 3000, 0.2, 0.2, 2, 2, 2, true},     // at least one device pixel
    };
    for (const auto& c : decodes) {
        const auto e = resize::decodeExtent(c.w, c.h, c.deviceW, c.deviceH, c.room);
        EXPECT_EQ(e.minWidth, c.minW) << c.w << "→" << c.deviceW;
        EXPECT_EQ(e.minHeight, c.minH) << c.h << "→" << c.deviceH;
        EXPECT_EQ(e.reduced, c.reduced) << c.w << "→" << c.deviceW;
    }

    const struct {
        double kx, ky;
        Q q;
        int64_t fx, fy;
    } boxes[] = {
        {3.0, 3.0, Q::High, 1, 1},  // up to 3× the filter alone
        {3.5, 1.0, Q::High, 1, 1},  // 3.5 / 2 rounds down to no block
        {8.0, 8.0, Q::High, 4, 4},  // blocks leave the filter 2×
        {31.0, 4.5, Q::Low, 15, 2},
        {16.0, 16.0, Q::None, 1, 1}, // nearest picks, it never averages
    };
    for (const auto& c : boxes) {
        const auto f = resize::boxFactors(c.kx, c.ky, c.q);
        EXPECT_EQ(f.x, c.fx) << c.kx;
        EXPECT_EQ(f.y, c.fy) << c.ky;
    }
}

TEST(ResizePlan, TheResamplerAndTheCompositorMakeTheSamePixels)
{
    // A picture with detail in both directions and some transparency.
    auto src = NSBitmapImageRep::rgba8(301, 203, true);
    for (int64_t y = 0; y < 203; ++y)
        for (int64_t x = 0; x < 301; ++x) {
            const uint8_t a = uint8_t(x % 7 == 0 ? 128 : 255);
            setPixel(*src, x, y, {uint8_t((x * 3 % 256) * a / 255), uint8_t((y * 5 % 256) * a / 255),
                                  uint8_t(((x ^ y) % 256) * a / 255), a});
        }
    for (auto q : {NSImageInterpolation::Default, NSImageInterpolation::None, NSImageInterpolation::Low,
                   NSImageInterpolation::High}) {
        for (auto [w, h] : {std::pair{37, 25}, {150, 101}, {9, 40}, {400, 300}}) {
            const auto resampled = resampleRGBA8(*src, w, h, q);
            ASSERT_TRUE(resampled);
            auto drawn = NSBitmapImageRep::rgba8(w, h, true);
            auto ctx = NSGraphicsContext::graphicsContextWithBitmapImageRep(drawn);
            ctx->setImageInterpolation(q);
            ASSERT_TRUE(ctx->drawBitmap(*src, NSZeroRect, NSMakeRect(0, 0, w, h), NSCompositingOperation::Copy, 1.0));
            ASSERT_EQ(std::memcmp(resampled->bitmapData(), drawn->bitmapData(), size_t(w * h * 4)), 0)
                << int(q) << " " << w << "x" << h;
        }
    }
    // Code 0 is the default interpolation, defined once.
    const auto byDefault = resampleRGBA8(*src, 37, 25, NSImageInterpolation::Default);
    const auto byHigh = resampleRGBA8(*src, 37, 25, resize::kDefaultInterpolation);
    EXPECT_EQ(std::memcmp(byDefault->bitmapData(), byHigh->bitmapData(), 37 * 25 * 4), 0);
}
