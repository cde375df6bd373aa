#pragma once
// Separable resampling of premultiplied 8-bit RGBA in fixed point. One row of output is made
// at a time, from a small ring of horizontally filtered source rows, so reducing a large
// picture needs memory for a few rows only.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/NSGraphicsTypes.h"

namespace resample {

// Filter weights of one axis: output pixel i reads `count[i]` source pixels from `start[i]`,
// with weights in Q14 that sum to 1 << 14.
struct AxisWeights {
    std::vector<int32_t> start;
    std::vector<int32_t> count;
    std::vector<int16_t> weights; // maxCount entries per output pixel
    int32_t maxCount = 0;
    // The source range the taps were made for.
    int64_t srcLo = 0, srcHi = 0;
};

// Weights for `outCount` output pixels whose centres, in source pixel coordinates, lie at
// `firstCentre` + i × `step`; source pixels are taken from [srcLo, srcHi) only. A batch asks
// for the same few tables again and again (pictures of one size to one box), so the last ones
// made are kept.
AxisWeights axisWeights(int64_t outCount, double firstCentre, double step, int64_t srcLo, int64_t srcHi,
                        NSImageInterpolation quality);

// The inner loops' instruction set: the best this processor has unless told otherwise. Every
// set gives the same bytes; tests compare them.
enum class Kernels { Best, Scalar, SSE41, AVX2 };
void useKernels(Kernels kernels);
// Whether this processor runs the set.
bool hasKernels(Kernels kernels);

// Produces output rows of a resampled RGBA8 picture in order.
class RowResampler {
public:
    // `opaque`: the source's fourth sample is unused and reads as 255.
    RowResampler(const uint8_t* src, int64_t srcStride, AxisWeights x, AxisWeights y, bool opaque = false);
    int64_t width() const { return int64_t(x_.start.size()); }
    int64_t height() const { return int64_t(y_.start.size()); }
    // Writes output row `row` (rows must be asked for in increasing order) as premultiplied
    // RGBA8 into `out`, which holds width() × 4 bytes.
    void row(int64_t row, uint8_t* out);

private:
    const int16_t* filteredSourceRow(int64_t srcRow);

    const uint8_t* src_;
    int64_t stride_;
    bool opaque_;
    AxisWeights x_, y_;
    // The horizontal taps in the windows of the wide loops (see kernels::WideTaps).
    std::vector<int32_t> wideStart_;
    std::vector<int16_t> wideWeights_;
    int32_t groups_ = 0;
    std::vector<int16_t> ring_;
    std::vector<int64_t> ringRow_;
    std::vector<const int16_t*> rowPtrs_;
};

// A box-averaged copy of the region [x0, x1) × [y0, y1) of an RGBA8 picture, `fx` × `fy`
// source pixels to one (partial blocks at the far edges average what they hold). Large
// reductions start with it, so the windowed filter that follows stays a few taps wide.
struct Shrunk {
    std::vector<uint8_t> pixels;
    int64_t width = 0, height = 0;
};
Shrunk boxShrink(const uint8_t* src, int64_t stride, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t fx,
                 int64_t fy, bool opaque);

} // namespace resample
