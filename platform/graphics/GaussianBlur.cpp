#include "platform/graphics/GaussianBlur.h"

#include <algorithm>
#include <cmath>

namespace blur {
namespace {

// Kernel weights in Q16 for offsets -r…r, summing to exactly 1 << 16 (the remainder goes to
// the centre tap, so that a flat area keeps its value).
std::vector<uint32_t> kernel(double sigma, int64_t r)
{
    std::vector<double> w(size_t(2 * r + 1));
    double sum = 0;
    for (int64_t i = -r; i <= r; ++i)
        sum += w[size_t(i + r)] = std::exp(-double(i * i) / (2 * sigma * sigma));
    std::vector<uint32_t> q(w.size());
    uint32_t total = 0;
    for (size_t i = 0; i < w.size(); ++i)
        total += q[i] = uint32_t(std::lround(w[i] / sum * 65536.0));
    q[size_t(r)] += 65536u - total;
    return q;
}

// One pass along rows (`step` 1) or columns (`step` = width) of `count` lines of `length`.
void pass(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int64_t lines, int64_t length,
          int64_t lineStep, int64_t step, const std::vector<uint32_t>& k, int64_t r)
{
    for (int64_t l = 0; l < lines; ++l) {
        const uint8_t* src = in.data() + l * lineStep;
        uint8_t* dst = out.data() + l * lineStep;
        for (int64_t i = 0; i < length; ++i) {
            const int64_t lo = std::max<int64_t>(-r, -i), hi = std::min<int64_t>(r, length - 1 - i);
            uint64_t acc = 0;
            for (int64_t t = lo; t <= hi; ++t)
                acc += uint64_t(src[(i + t) * step]) * k[size_t(t + r)];
            dst[i * step] = uint8_t(std::min<uint64_t>(255, (acc + 32768) >> 16));
        }
    }
}

} // namespace

int64_t reach(double sigma)
{
    if (!(sigma > 0) || !std::isfinite(sigma))
        return 0;
    return int64_t(std::ceil(3 * std::min(sigma, kMaxSigma)));
}

void gaussianBlur(std::vector<uint8_t>& channel, int64_t width, int64_t height, double sigma)
{
    const int64_t r = reach(sigma);
    if (r == 0 || width <= 0 || height <= 0 || int64_t(channel.size()) < width * height)
        return;
    const auto k = kernel(std::min(sigma, kMaxSigma), r);
    std::vector<uint8_t> tmp(channel.size());
    pass(channel, tmp, height, width, width, 1, k, r);
    pass(tmp, channel, width, height, 1, width, k, r);
}

} // namespace blur
