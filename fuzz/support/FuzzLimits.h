#pragma once
// What the fuzz targets may ask of the machine for one input. scripts/fuzz hands the fuzzer its
// own figures (-malloc_limit_mb=1100: the raster of the largest picture the pixel budget allows,
// 1 GB, with room; -max_len as below), since a few bytes of a lossless format can rightly
// describe a picture that large.
#include <cstddef>
#include <cstdint>

namespace fuzzlimits {

inline constexpr size_t kMaxInput = size_t(64) << 10;

// The pixel budget of the image targets (but the one that guards the product's own budget):
// a picture this large decodes and draws in a fraction of a millisecond under the sanitizers,
// so that an input declaring a huge picture costs no more than one declaring a small one,
// while every check against the budget is still met at its edge.
inline constexpr int64_t kImagePixelBudget = int64_t(1) << 16; // 256 x 256

// The box the image targets draw their thumbnails into: the job's own road, at a size that
// keeps the resampler's share of an input's time small.
inline constexpr double kImageBox = 16;

// The replay programs run the seeds and regression inputs only: small pictures, and files made
// to show a fault. None of them has a reason to make any single allocation this large, so a
// decoder that allocates for what a file merely declares fails the replay even below the budget.
inline constexpr size_t kMaxReplayAllocation = size_t(256) << 20;

} // namespace fuzzlimits
