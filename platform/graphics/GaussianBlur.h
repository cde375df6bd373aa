#pragma once
// A Gaussian blur of one 8-bit channel (a shadow's coverage), separable, in fixed point.
#include <cstdint>
#include <vector>

namespace blur {

// The standard deviation of the blur that a shadow of this blur radius casts.
inline double sigmaForRadius(double radius) { return radius / 2.0; }
// Deviations are capped here: the kernel grows with the deviation, and wider blurs than this
// are not drawn.
inline constexpr double kMaxSigma = 64;
// How far (in pixels) a blur of this deviation spreads: three deviations, rounded up.
int64_t reach(double sigma);

// Blurs the width × height channel in place; values beyond the edges count as 0. A deviation
// that is not above 0 leaves the channel as it is.
void gaussianBlur(std::vector<uint8_t>& channel, int64_t width, int64_t height, double sigma);

} // namespace blur
