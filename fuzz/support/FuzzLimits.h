#pragma once
// What every fuzz target may ask of the machine for one input; scripts/fuzz hands the same
// figures to the fuzzer (-malloc_limit_mb, -max_len).
#include <cstddef>

namespace fuzzlimits {

// No input up to kMaxInput bytes has a reason to make any single allocation this large: a
// picture that big needs far more bytes than that to exist.
inline constexpr size_t kMaxAllocation = size_t(256) << 20;
inline constexpr size_t kMaxInput = size_t(64) << 10;

} // namespace fuzzlimits
