#pragma once
// The inner loops of the resampler, one set per instruction set, chosen once at run time. Every
// set computes the same integers as the plain one, so the output does not depend on the
// machine: the vector sets only add the same products in a different grouping.
#include <cstdint>

namespace resample::kernels {

// One horizontally filtered row: output pixel i is the sum over `count[i]` source pixels from
// `start[i]` with Q14 weights (`maxCount` per pixel), kept with 6 fractional bits.
using HorizontalRow = void (*)(const uint8_t* in, const int32_t* start, const int32_t* count,
                               const int16_t* weights, int32_t maxCount, int64_t width, bool opaque, int16_t* out);
// One output row from `n` filtered rows and their Q14 weights, as premultiplied RGBA8.
using VerticalRow = void (*)(const int16_t* const* rows, const int16_t* weights, int n, int64_t width,
                             uint8_t* out);

void horizontalRowScalar(const uint8_t* in, const int32_t* start, const int32_t* count, const int16_t* weights,
                         int32_t maxCount, int64_t width, bool opaque, int16_t* out);
void verticalRowScalar(const int16_t* const* rows, const int16_t* weights, int n, int64_t width, uint8_t* out);
void horizontalRowSSE41(const uint8_t* in, const int32_t* start, const int32_t* count, const int16_t* weights,
                        int32_t maxCount, int64_t width, bool opaque, int16_t* out);
void horizontalRowAVX2(const uint8_t* in, const int32_t* start, const int32_t* count, const int16_t* weights,
                       int32_t maxCount, int64_t width, bool opaque, int16_t* out);
void verticalRowSSE41(const int16_t* const* rows, const int16_t* weights, int n, int64_t width, uint8_t* out);
void verticalRowAVX2(const int16_t* const* rows, const int16_t* weights, int n, int64_t width, uint8_t* out);

} // namespace resample::kernels
