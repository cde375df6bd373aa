/*
 * Decides how far a picture is reduced at each stage and runs the stages that work on pixels.
 * decodeExtent gives a decoder its lower limit, while Resizer handles pixels already decoded: it
 * box-shrinks them if boxFactors asks for it and hands the result to a RowResampler. resampleRGBA8
 * drives a Resizer over a whole bitmap, row by row from the top.
 */
#include "platform/graphics/ResizePlan.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/NSBitmapImageRep.h"

namespace resize {

NSImageInterpolation interpolationFor(NSImageInterpolation chosen)
{
    return chosen == NSImageInterpolation::Default ? kDefaultInterpolation : chosen;
}

double decodeRoom(NSImageInterpolation chosen)
{
    return interpolationFor(chosen) == NSImageInterpolation::None ? 1.0 : 2.0;
}

// Each side is rounded up and capped at the picture's own. A 4000 × 3000 picture drawn at 500 ×
// 375 with room 2 needs at least 1000 × 750. Device sizes below one pixel count as one, and a room
// below 1 counts as 1.
DecodeExtent decodeExtent(int64_t width, int64_t height, double deviceWidth, double deviceHeight, double room)
{
    const double f = std::max(1.0, room);
    DecodeExtent extent;
    extent.minWidth = std::min<int64_t>(width, int64_t(std::ceil(std::max(1.0, deviceWidth) * f)));
    extent.minHeight = std::min<int64_t>(height, int64_t(std::ceil(std::max(1.0, deviceHeight) * f)));
    extent.reduced = extent.minWidth < width || extent.minHeight < height;
    if (!extent.reduced) {
        extent.minWidth = width;
        extent.minHeight = height;
    }
    return extent;
}

BoxFactors boxFactors(double scaleX, double scaleY, NSImageInterpolation used)
{
    BoxFactors f;
    if (used == NSImageInterpolation::None || !(scaleX > 3 || scaleY > 3))
        return f;
    // Half the scale, rounded down, leaves the filter at least 2× on a shrunk axis: 10 gives
    // blocks of 5 and leaves 2×, 7 gives 3 and leaves about 2.3×. Scales from 3 up to 4 still give
    // 1, so nothing is shrunk there.
    f.x = std::max<int64_t>(1, int64_t(scaleX / 2));
    f.y = std::max<int64_t>(1, int64_t(scaleY / 2));
    return f;
}

// plan() fills shrunk_ while rows_ is being initialised, so shrunk_ must stay declared before
// rows_. rows_ then points into shrunk_.pixels or, without a box shrink, into the caller's pixels,
// which must outlive this object.
Resizer::Resizer(const uint8_t* pixels, int64_t stride, const Axis& x, const Axis& y, NSImageInterpolation chosen,
                 bool opaque)
    : rows_(plan(pixels, stride, x, y, interpolationFor(chosen), opaque, shrunk_))
{
}

resample::RowResampler Resizer::plan(const uint8_t* pixels, int64_t stride, const Axis& x, const Axis& y,
                                     NSImageInterpolation used, bool opaque, resample::Shrunk& shrunk)
{
    // 2. Box shrink: blocks of the source region become single pixels of a smaller picture,
    // whose coordinates start at the region's corner.
    const BoxFactors box = boxFactors(std::fabs(x.step), std::fabs(y.step), used);
    Axis fx = x, fy = y;
    if (box.any()) {
        shrunk = resample::boxShrink(pixels, stride, x.lo, y.lo, x.hi, y.hi, box.x, box.y, opaque);
        pixels = shrunk.pixels.data();
        stride = shrunk.width * 4;
        // Moves the axis to the corner of the region and measures it in blocks. With lo 100, first
        // centre 105, step 10 and blocks of 5, the first centre becomes 1 and the step 2. A
        // negative step keeps its sign.
        fx = {x.count, (x.firstCentre - double(x.lo)) / double(box.x), x.step / double(box.x), 0, shrunk.width};
        fy = {y.count, (y.firstCentre - double(y.lo)) / double(box.y), y.step / double(box.y), 0, shrunk.height};
    }
    // 3. The windowed reduce of what is left.
    return resample::RowResampler(pixels, stride,
                                  resample::axisWeights(fx.count, fx.firstCentre, fx.step, fx.lo, fx.hi, used),
                                  resample::axisWeights(fy.count, fy.firstCentre, fy.step, fy.lo, fy.hi, used),
                                  opaque);
}

std::shared_ptr<NSBitmapImageRep> resampleRGBA8(const NSBitmapImageRep& src, int64_t width, int64_t height,
                                                NSImageInterpolation chosen)
{
    if (width <= 0 || height <= 0 || src.pixelsWide() <= 0 || src.pixelsHigh() <= 0)
        return nullptr;
    // A bitmap already in a drawable layout is read in place, which requires `src` to be owned by
    // a shared_ptr. `pixels` keeps the source alive while the rows are made.
    const auto pixels = src.isDrawableLayout()
                            ? std::static_pointer_cast<const NSBitmapImageRep>(src.shared_from_this())
                            : src.toRGBA8();
    auto out = NSBitmapImageRep::rgba8(width, height, src.hasAlpha(), false);
    if (!pixels || !pixels->bitmapData() || !out)
        return nullptr;
    // Output pixel centres sit at (i + ½) × scale in the source, as when drawn edge to edge.
    const int64_t sw = pixels->pixelsWide(), sh = pixels->pixelsHigh();
    // Shrinking 400 columns to 100 gives kx = 4 and a first centre of 2. With a filtering
    // interpolation, blocks of 2 turn that into first centre 1 and step 2.
    const double kx = double(sw) / double(width), ky = double(sh) / double(height);
    Resizer rows(pixels->bitmapData(), pixels->bytesPerRow(), {width, 0.5 * kx, kx, 0, sw},
                         {height, 0.5 * ky, ky, 0, sh}, chosen, !pixels->hasAlpha());
    for (int64_t y = 0; y < height; ++y)
        rows.row(y, out->bitmapData() + y * out->bytesPerRow());
    return out;
}

} // namespace resize
