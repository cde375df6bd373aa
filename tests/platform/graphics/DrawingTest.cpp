// The compositor and resampler behind every drawing: fills, bitmap draws at each
// interpolation, coverage at fractional edges, mirroring, compositing operations.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/NSImage.h"
#include "platform/graphics/ResizePlan.h"
#include "tests/support/Pixels.h"

using namespace testpixels;

namespace {

// Alpha is requested only for colours that are not fully opaque, so {0, 0, 255, 255} makes a
// bitmap without it and {40, 80, 120, 200} one with it. The colour is stored as given, so callers
// pass premultiplied values.
std::shared_ptr<NSBitmapImageRep> filled(int64_t w, int64_t h, Px v)
{
    auto rep = NSBitmapImageRep::rgba8(w, h, v.a != 255);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            setPixel(*rep, x, y, v);
    return rep;
}

// Runs `draw` with a context over `dest` current, restoring afterwards.
template <class F>
void drawInto(const std::shared_ptr<NSBitmapImageRep>& dest, F draw, bool antialias = true,
              NSImageInterpolation q = NSImageInterpolation::High)
{
    // A failed ASSERT returns from this helper only, not from the calling test. It stands before
    // the save, so an early return leaves the stack of graphics states balanced.
    auto ctx = NSGraphicsContext::graphicsContextWithBitmapImageRep(dest);
    ASSERT_TRUE(ctx);
    // Saved before the context is switched, so that the restore at the end also brings back
    // whichever context was current before.
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(ctx);
    ctx->setShouldAntialias(antialias);
    ctx->setImageInterpolation(q);
    draw(*ctx);
    NSGraphicsContext::restoreGraphicsState();
}

} // namespace

TEST(BitmapLayout, FreshBitmapsComputeTheirRowsAndRefuseBadLayouts)
{
    // The last two zeros leave row length and pixel size to be computed: 4 samples of 8 bits make
    // 32 bits a pixel, and 150 pixels of 4 bytes make rows of 600.
    auto rep = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, 150, 100, 8, 4, true, false,
                                                          NSCalibratedRGBColorSpace, 0, 0, 0);
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->bytesPerRow(), 600);
    EXPECT_EQ(rep->bitsPerPixel(), 32);
    EXPECT_EQ(rep->numberOfPlanes(), 1);
    // Planar data keeps each sample in a plane of its own, so a row counts one byte a pixel: 10
    // bytes for 10 pixels, not 30.
    auto planar = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, 10, 4, 8, 3, false, true,
                                                             NSCalibratedRGBColorSpace, 0, 0, 0);
    ASSERT_TRUE(planar);
    EXPECT_EQ(planar->numberOfPlanes(), 3);
    EXPECT_EQ(planar->bytesPerRow(), 10);
    // Rows shorter than the pixels, alpha without a colour sample, absurd extents.
    EXPECT_FALSE(NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, 10, 10, 8, 4, true, false, "", 0, 39, 32));
    EXPECT_FALSE(NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, 10, 10, 8, 1, true, false, "", 0, 0, 0));
    // Four bytes a pixel would come to 40,000,000,000 bytes here, so the layout is refused instead
    // of allocated.
    EXPECT_FALSE(NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, 100000, 100000, 8, 4, true, false, "", 0, 0, 0));
    EXPECT_FALSE(NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, 0, 10, 8, 4, true, false, "", 0, 0, 0));
}

TEST(Compositing, FillsReplaceOrCompositeAndCoverFractionalEdges)
{
    auto dest = filled(4, 4, {0, 0, 255, 255});
    drawInto(dest, [](NSGraphicsContext& ctx) {
        // Half-transparent red is stored premultiplied, as {128, 0, 0, 128}. Copy puts that in
        // place of the blue, while SourceOver keeps 127/255 of the blue under it.
        ctx.fillRect(NSMakeRect(0, 0, 2, 4), NSColor(1, 0, 0, 0.5), NSCompositingOperation::Copy);
        ctx.fillRect(NSMakeRect(2, 0, 2, 4), NSColor(1, 0, 0, 0.5), NSCompositingOperation::SourceOver);
        // Half a pixel high at the top row: blended by coverage.
        ctx.fillRect(NSMakeRect(0, 3.5, 4, 0.5), NSColor(0, 1, 0, 1), NSCompositingOperation::Copy);
    });
    // Drawing counts y from the bottom and the buffer counts rows from the top, so row 3 is the
    // bottom row, out of reach of the green strip.
    EXPECT_EQ(pixel(*dest, 0, 3), (Px{128, 0, 0, 128})); // replaced, alpha included
    EXPECT_EQ(pixel(*dest, 3, 3), (Px{128, 0, 127, 255})); // source over
    // This pixel held {128, 0, 0, 128} before the strip. Half coverage by opaque green leaves half
    // the red, 64, and adds half of 255 green; the tolerance allows for rounding.
    const Px top = pixel(*dest, 0, 0);
    EXPECT_NEAR(top.g, 128, 2);
    EXPECT_NEAR(top.r, 64, 2);
}

TEST(Compositing, SourceInKeepsTheDestinationShape)
{
    auto dest = NSBitmapImageRep::rgba8(2, 1);
    setPixel(*dest, 0, 0, {0, 0, 0, 255});
    setPixel(*dest, 1, 0, {0, 0, 0, 0});
    drawInto(dest, [](NSGraphicsContext& ctx) {
        // SourceIn weighs the source by the destination's alpha: opaque black turns fully green,
        // and the clear pixel stays clear although the fill covers it.
        ctx.fillRect(NSMakeRect(0, 0, 2, 1), NSColor(0, 1, 0, 1), NSCompositingOperation::SourceIn);
    });
    EXPECT_EQ(pixel(*dest, 0, 0), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*dest, 1, 0), (Px{0, 0, 0, 0}));
}

// A row of opaque runs broken by translucent and clear pixels, drawn over at full weight: the
// runs replace the background, the others blend with it, at both ends of the row too.
TEST(Compositing, OpaqueRunsReplaceAndTheRestBlendsUnderSourceOver)
{
    const Px row[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {60, 0, 0, 128}, {0, 0, 0, 0},
                      {0, 0, 255, 255}, {10, 20, 30, 255}, {0, 0, 64, 64}};
    auto src = NSBitmapImageRep::rgba8(7, 1);
    for (int64_t x = 0; x < 7; ++x)
        setPixel(*src, x, 0, row[x]);
    auto dest = filled(7, 1, {0, 0, 200, 255});
    // Source and destination are the same size, with nearest sampling and no antialiasing, so each
    // source pixel meets exactly one destination pixel and only the compositing is tested.
    drawInto(
        dest,
        [&](NSGraphicsContext& ctx) {
            EXPECT_TRUE(ctx.drawBitmap(*src, NSZeroRect, NSMakeRect(0, 0, 7, 1), NSCompositingOperation::SourceOver, 1));
        },
        false, NSImageInterpolation::None);
    // Translucent pixels add what their alpha lets through. Pixel 2 keeps 200 × 127/255, about
    // 100, of the blue; pixel 6 keeps 200 × 191/255, about 150, and adds its own 64 to reach 214.
    const Px expected[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {60, 0, 100, 255}, {0, 0, 200, 255},
                           {0, 0, 255, 255}, {10, 20, 30, 255}, {0, 0, 214, 255}};
    for (int64_t x = 0; x < 7; ++x)
        EXPECT_EQ(pixel(*dest, x, 0), expected[x]) << "pixel " << x;
}

TEST(Resampling, UniformPicturesStayUniformAtEveryQuality)
{
    auto src = filled(97, 61, {40, 80, 120, 200});
    for (auto q : {NSImageInterpolation::None, NSImageInterpolation::Low, NSImageInterpolation::High}) {
        // One reduction, one copy at the same size and one enlargement. The match is exact, so
        // filter weights that did not add up to one would show as a shift in colour or alpha.
        for (auto [w, h] : {std::pair{13, 7}, {97, 61}, {300, 200}}) {
            auto out = resampleRGBA8(*src, w, h, q);
            ASSERT_TRUE(out);
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x)
                    ASSERT_EQ(pixel(*out, x, y), (Px{40, 80, 120, 200})) << int(q) << " " << w << "x" << h;
        }
    }
}

TEST(Resampling, ReductionAveragesAndKeepsPremultipliedOrder)
{
    // Vertical stripes of black and white, one pixel each, reduced 8× → mid grey.
    auto src = NSBitmapImageRep::rgba8(64, 8, false);
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 64; ++x)
            setPixel(*src, x, y, x % 2 ? Px{255, 255, 255, 255} : Px{0, 0, 0, 255});
    // None is left out because nearest sampling picks a single stripe and would give pure black or
    // white, not the mean of 127.5.
    for (auto q : {NSImageInterpolation::Low, NSImageInterpolation::High}) {
        auto out = resampleRGBA8(*src, 8, 1, q);
        // The outermost columns go unchecked, since pixels there have neighbours on one side only.
        for (int64_t x = 1; x < 7; ++x)
            EXPECT_NEAR(pixel(*out, x, 0).r, 128, 3) << int(q);
    }
    // A hard edge between opaque red and transparency: colour never exceeds alpha.
    auto edge = NSBitmapImageRep::rgba8(16, 1);
    for (int64_t x = 0; x < 8; ++x)
        setPixel(*edge, x, 0, {255, 0, 0, 255});
    // The High filter has negative lobes when enlarging, so values can swing past both sides of
    // the edge. Premultiplied pixels must still come out with red no greater than alpha.
    auto up = resampleRGBA8(*edge, 64, 1, NSImageInterpolation::High);
    for (int64_t x = 0; x < 64; ++x) {
        const Px p = pixel(*up, x, 0);
        EXPECT_LE(p.r, p.a);
    }
}

TEST(Drawing, BitmapsLandRightSideUpAndMirrorUnderAFlip)
{
    // 2×2 source: top row red, green; bottom row blue, white.
    auto src = NSBitmapImageRep::rgba8(2, 2, false);
    setPixel(*src, 0, 0, {255, 0, 0, 255});
    setPixel(*src, 1, 0, {0, 255, 0, 255});
    setPixel(*src, 0, 1, {0, 0, 255, 255});
    setPixel(*src, 1, 1, {255, 255, 255, 255});
    auto dest = NSBitmapImageRep::rgba8(4, 4);
    drawInto(
        dest,
        [&](NSGraphicsContext& ctx) {
            // The zero source rectangle stands for the whole bitmap. Doubling with nearest
            // sampling turns each source pixel into a 2×2 block, so the corners can be compared
            // exactly.
            EXPECT_TRUE(ctx.drawBitmap(*src, NSZeroRect, NSMakeRect(0, 0, 4, 4), NSCompositingOperation::Copy, 1));
        },
        false, NSImageInterpolation::None);
    EXPECT_EQ(pixel(*dest, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*dest, 3, 0), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*dest, 0, 3), (Px{0, 0, 255, 255}));

    auto flipped = NSBitmapImageRep::rgba8(4, 4);
    drawInto(
        flipped,
        [&](NSGraphicsContext& ctx) {
            NSAffineTransform t;
            // The scale applies to points first and the move after it, so y becomes 4 - y and the
            // square lands on itself upside down. With the scale alone it would fall at -4 to 0,
            // outside the bitmap.
            t.translateXBy(0, 4);
            t.scaleXBy(1, -1);
            // Acts on the current context, which is why drawInto makes its context current before
            // calling the lambda.
            t.concat();
            ctx.drawBitmap(*src, NSZeroRect, NSMakeRect(0, 0, 4, 4), NSCompositingOperation::Copy, 1);
        },
        false, NSImageInterpolation::None);
    EXPECT_EQ(pixel(*flipped, 0, 0), (Px{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*flipped, 0, 3), (Px{255, 0, 0, 255}));
}

TEST(Drawing, FocusLockedImagesStartWithTheirBackgroundAndKeepTheDrawing)
{
    auto image = NSImage::initWithSize(NSMakeSize(3, 2));
    image->setBackgroundColor(NSColor::whiteColor());
    // The colour and the fill below name no context; they go to the one that lockFocus makes
    // current.
    image->lockFocus();
    NSColor(1, 0, 0, 1).set();
    NSRectFill(NSMakeRect(0, 0, 1, 1)); // bottom-left pixel
    image->unlockFocus();
    // Unlocking brings back the context that was current before, here none, which also relies on
    // earlier tests having restored theirs.
    EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);
    ASSERT_EQ(image->representations().size(), 1u);
    auto cache = std::dynamic_pointer_cast<NSCachedImageRep>(image->representations()[0]);
    ASSERT_TRUE(cache);
    // Row 1 is the bottom of this bitmap two rows high, where the fill at y 0 belongs. The
    // opposite corner shows the background.
    EXPECT_EQ(pixel(*cache->bitmap(), 0, 1), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*cache->bitmap(), 2, 0), (Px{255, 255, 255, 255}));
}
