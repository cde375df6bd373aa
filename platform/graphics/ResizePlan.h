#pragma once
// How a picture is brought to the size it is drawn at, in the order it happens:
//   1. decode shrink: a decoder that can reduce while it decodes (JPEG DCT scaling, WebP,
//      JPEG 2000 resolution levels) is asked for no less than `kDecodeRoom` times the device
//      size, so that the final filter still has pixels to smooth with;
//   2. box shrink: what remains of a large reduction is first averaged in whole blocks, so
//      that the filter after it stays a few taps wide;
//   3. windowed reduce: the separable filter of the interpolation (Lanczos-3, triangle or
//      nearest) takes the pixels the rest of the way, in fixed point, a few rows at a time.
// The compositor and the standalone resampler run this plan; no other place decides a step.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/NSGraphicsTypes.h"

class NSBitmapImageRep;
#include "platform/graphics/Resample.h"

namespace resize {

// The interpolation of code 0 (the context's default).
inline constexpr NSImageInterpolation kDefaultInterpolation = NSImageInterpolation::High;
// The interpolation that is used for a chosen one: code 0 becomes the default.
NSImageInterpolation interpolationFor(NSImageInterpolation chosen);

// ---- 1. decode shrink ------------------------------------------------------------------------

// How much larger than the device size a reduced decode must stay for the interpolation:
// twice for the filters (they smooth), once for nearest (it only picks).
double decodeRoom(NSImageInterpolation chosen);

// The least extent a decode of a width × height picture may be reduced to when it is drawn
// at about deviceWidth × deviceHeight pixels with `room`; the full extent when no reduction
// is worth asking for.
struct DecodeExtent {
    int64_t minWidth = 0;
    int64_t minHeight = 0;
    bool reduced = false; // false: decode in full
};
DecodeExtent decodeExtent(int64_t width, int64_t height, double deviceWidth, double deviceHeight, double room);

// ---- 2. box shrink ---------------------------------------------------------------------------

// The whole blocks to average for a reduction by `scaleX` × `scaleY` source pixels to one:
// only for reductions beyond 3× and never for nearest; the filter is left about 2× to 3×.
struct BoxFactors {
    int64_t x = 1;
    int64_t y = 1;
    bool any() const { return x > 1 || y > 1; }
};
BoxFactors boxFactors(double scaleX, double scaleY, NSImageInterpolation used);

// ---- 3. windowed reduce, the whole plan over source pixels ----------------------------------

// One axis of a resize: `count` output pixels whose centres lie at `firstCentre` + i × `step`
// in source pixels, reading the source range [lo, hi).
struct Axis {
    int64_t count = 0;
    double firstCentre = 0;
    double step = 1;
    int64_t lo = 0;
    int64_t hi = 0;
};

// Output rows of premultiplied RGBA8, made from a region of RGBA8 source pixels by steps 2
// and 3 of the plan. `opaque`: the source's fourth sample is unused and reads as 255.
class Resizer {
public:
    Resizer(const uint8_t* pixels, int64_t stride, const Axis& x, const Axis& y, NSImageInterpolation chosen,
            bool opaque);
    int64_t width() const { return rows_.width(); }
    int64_t height() const { return rows_.height(); }
    // Output row `row` (in increasing order) into `out`, width() × 4 bytes.
    void row(int64_t row, uint8_t* out) { rows_.row(row, out); }

private:
    static resample::RowResampler plan(const uint8_t* pixels, int64_t stride, const Axis& x, const Axis& y,
                                       NSImageInterpolation used, bool opaque, resample::Shrunk& shrunk);
    resample::Shrunk shrunk_;
    resample::RowResampler rows_;
};

// The whole of `src` (any layout the bitmap class converts) brought to width × height by the
// plan's steps 2 and 3, edge to edge.
std::shared_ptr<NSBitmapImageRep> resampleRGBA8(const NSBitmapImageRep& src, int64_t width, int64_t height,
                                                NSImageInterpolation chosen);

} // namespace resize

using resize::resampleRGBA8;
