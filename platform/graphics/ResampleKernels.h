#pragma once
// The inner loops of the resampler, one set per instruction set, chosen once at run time. Every
// set computes the same integers as the plain one, so the output does not depend on the
// machine: the vector sets only add the same products in a different grouping.
#include <cstdint>
#include <vector>

namespace resample::kernels {

// The taps of the horizontal pass. Output pixel i is the sum over `count[i]` source pixels from
// `start[i]` with Q14 weights (`maxCount` per pixel). The same taps again in windows of
// `groups` × 4 pixels from `wideStart[i]`, zero weights padding each pixel's own taps, so that
// the AVX2 loop runs the same steps for every pixel (none when `groups` is 0).
struct HorizontalTaps {
    const int32_t* start;
    const int32_t* count;
    const int16_t* weights;
    int32_t maxCount;
    const int32_t* wideStart;
    const int16_t* wideWeights; // groups × 16 per output pixel
    int32_t groups;
};

// The windowed form of `outCount` pixels' taps over the source range [srcLo, srcHi): each
// window is moved left where it would pass the range's end. Empty where the range is narrower
// than a window.
struct WideTaps {
    std::vector<int32_t> start;
    std::vector<int16_t> weights;
    int32_t groups = 0;
};
WideTaps wideTaps(const int32_t* start, const int32_t* count, const int16_t* weights, int32_t maxCount,
                  int64_t outCount, int64_t srcLo, int64_t srcHi);

// One horizontally filtered row, kept with 6 fractional bits.
using HorizontalRow = void (*)(const uint8_t* in, const HorizontalTaps& taps, int64_t width, bool opaque,
                               int16_t* out);
// One output row from `n` filtered rows and their Q14 weights, as premultiplied RGBA8.
using VerticalRow = void (*)(const int16_t* const* rows, const int16_t* weights, int n, int64_t width,
                             uint8_t* out);

void horizontalRowScalar(const uint8_t* in, const HorizontalTaps& taps, int64_t width, bool opaque, int16_t* out);
void verticalRowScalar(const int16_t* const* rows, const int16_t* weights, int n, int64_t width, uint8_t* out);
void horizontalRowSSE41(const uint8_t* in, const HorizontalTaps& taps, int64_t width, bool opaque, int16_t* out);
void horizontalRowAVX2(const uint8_t* in, const HorizontalTaps& taps, int64_t width, bool opaque, int16_t* out);
void verticalRowSSE41(const int16_t* const* rows, const int16_t* weights, int n, int64_t width, uint8_t* out);
void verticalRowAVX2(const int16_t* const* rows, const int16_t* weights, int n, int64_t width, uint8_t* out);

} // namespace resample::kernels
