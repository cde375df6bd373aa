#pragma once
// Separable resampling of premultiplied 8-bit RGBA in fixed point. One row of output is made
// at a time, from a small ring of horizontally filtered source rows, so reducing a large
// picture needs memory for a few rows only.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/NSGraphicsTypes.h"

class NSBitmapImageRep;

namespace resample {

// Filter weights of one axis: output pixel i reads `count[i]` source pixels from `start[i]`,
// with weights in Q14 that sum to 1 << 14.
struct AxisWeights {
    std::vector<int32_t> start;
    std::vector<int32_t> count;
    std::vector<int16_t> weights; // maxCount entries per output pixel
    int32_t maxCount = 0;
};

// Weights for `outCount` output pixels whose centres, in source pixel coordinates, lie at
// `firstCentre` + i × `step`; source pixels are taken from [srcLo, srcHi) only.
AxisWeights axisWeights(int64_t outCount, double firstCentre, double step, int64_t srcLo, int64_t srcHi,
                        NSImageInterpolation quality);

// Produces output rows of a resampled RGBA8 picture in order.
class RowResampler {
public:
    RowResampler(const uint8_t* src, int64_t srcStride, AxisWeights x, AxisWeights y);
    int64_t width() const { return int64_t(x_.start.size()); }
    int64_t height() const { return int64_t(y_.start.size()); }
    // Writes output row `row` (rows must be asked for in increasing order) as premultiplied
    // RGBA8 into `out`, which holds width() × 4 bytes.
    void row(int64_t row, uint8_t* out);

private:
    const int16_t* filteredSourceRow(int64_t srcRow);

    const uint8_t* src_;
    int64_t stride_;
    AxisWeights x_, y_;
    std::vector<int16_t> ring_;
    std::vector<int64_t> ringRow_;
    std::vector<const int16_t*> rowPtrs_;
};

// The whole of `src` (any layout the bitmap class converts) resampled to width × height.
std::shared_ptr<NSBitmapImageRep> resampleRGBA8(const NSBitmapImageRep& src, int64_t width, int64_t height,
                                                NSImageInterpolation quality);

} // namespace resample

using resample::resampleRGBA8;
