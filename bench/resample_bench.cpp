// Times the resampler's kernel sets against its plain loops on the reductions a batch makes
// (a 12-megapixel photo and a 640-pixel one to 128 px, a 1600-pixel one to 256 px, high quality)
// and prints megapixels of source per second with the ratio to the plain loops.
// Arguments: [runs]
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/graphics/Resample.h"

namespace {

// Each reduction gets one synthetic source bitmap, which main hands to bestSeconds for the kernel
// sets that hasKernels accepts. The kernel choice is state shared through the resampler, so
// bestSeconds sets it before timing and puts Best back afterwards. The plain loops are timed first
// because their time is the base of the printed ratios.
struct Case {
    const char* name;
    int64_t srcW, srcH, outW, outH;
};

double bestSeconds(const std::vector<uint8_t>& src, const Case& c, resample::Kernels kernels, int runs)
{
    resample::useKernels(kernels);
    std::vector<uint8_t> row(size_t(c.outW) * 4);
    // The fastest run stands. With no runs this starting value would come back, which main
    // prevents by raising the count to at least 1.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const double sx = double(c.srcW) / double(c.outW), sy = double(c.srcH) / double(c.outH);
        // The weights of both axes are built inside the timed span, so their cost counts along
        // with the rows. Sampling starts half a step in: 4000 pixels to 128 gives a step of 31.25
        // and a first position of 15.625.
        resample::RowResampler rows(src.data(), c.srcW * 4,
                                    resample::axisWeights(c.outW, sx / 2, sx, 0, c.srcW, NSImageInterpolation::High),
                                    resample::axisWeights(c.outH, sy / 2, sy, 0, c.srcH, NSImageInterpolation::High));
        for (int64_t y = 0; y < c.outH; ++y)
            rows.row(y, row.data());
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    resample::useKernels(resample::Kernels::Best);
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const Case cases[] = {{"12 MP to 128", 4000, 3000, 128, 96},
                          {"640 px to 128", 640, 426, 128, 85},
                          {"1600 px to 256", 1600, 1067, 256, 171}};
    std::printf("%-16s %-8s %12s %10s\n", "reduction", "kernels", "MP/s", "vs plain");
    for (const Case& c : cases) {
        std::vector<uint8_t> src(size_t(c.srcW * c.srcH * 4));
        // The fixed seed, set anew for each case, gives the same pixels every time, so results can
        // be compared between runs.
        std::mt19937 rng(7);
        for (size_t i = 0; i < src.size(); i += 4) {
            src[i + 3] = 255;
            for (int k = 0; k < 3; ++k)
                src[i + k] = uint8_t(rng());
        }
        const double megapixels = double(c.srcW * c.srcH) / 1e6;
        const double plain = bestSeconds(src, c, resample::Kernels::Scalar, runs);
        for (const auto& [name, kernels] : {std::pair{"plain", resample::Kernels::Scalar},
                                            std::pair{"SSE4.1", resample::Kernels::SSE41},
                                            std::pair{"AVX2", resample::Kernels::AVX2}}) {
            if (!resample::hasKernels(kernels))
                continue;
            // The plain time is reused rather than measured again, so its own row prints exactly
            // 1.00x.
            const double t = kernels == resample::Kernels::Scalar ? plain : bestSeconds(src, c, kernels, runs);
            std::printf("%-16s %-8s %12.1f %9.2fx\n", c.name, name, megapixels / t, plain / t);
        }
    }
    return 0;
}
