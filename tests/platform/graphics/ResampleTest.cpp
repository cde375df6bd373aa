#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/graphics/Resample.h"

namespace {

struct Shape {
    int64_t srcW, srcH, outW, outH;
    NSImageInterpolation quality;
    bool opaque;
};

// Premultiplied RGBA: no colour sample above its alpha.
std::vector<uint8_t> randomPixels(int64_t w, int64_t h, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> p(size_t(w * h * 4));
    for (size_t i = 0; i < p.size(); i += 4) {
        const int a = int(random() % 256);
        p[i + 3] = uint8_t(a);
        for (int c = 0; c < 3; ++c)
            p[i + c] = uint8_t(a ? random() % (a + 1) : 0);
    }
    return p;
}

std::vector<uint8_t> resampled(const std::vector<uint8_t>& src, const Shape& s, resample::Kernels kernels)
{
    resample::useKernels(kernels);
    const double sx = double(s.srcW) / double(s.outW), sy = double(s.srcH) / double(s.outH);
    resample::RowResampler rows(src.data(), s.srcW * 4,
                                resample::axisWeights(s.outW, sx / 2, sx, 0, s.srcW, s.quality),
                                resample::axisWeights(s.outH, sy / 2, sy, 0, s.srcH, s.quality), s.opaque);
    std::vector<uint8_t> out(size_t(s.outW * s.outH * 4));
    for (int64_t y = 0; y < s.outH; ++y)
        rows.row(y, &out[size_t(y * s.outW * 4)]);
    resample::useKernels(resample::Kernels::Best);
    return out;
}

class ResampleKernels : public testing::TestWithParam<Shape> {};

// The vector loops add the same products as the plain ones, in another grouping: the bytes are
// the same on every processor, down to odd widths, single taps and the alpha clamp.
TEST_P(ResampleKernels, EveryInstructionSetGivesThePlainLoopsBytes)
{
    const Shape s = GetParam();
    const std::vector<uint8_t> src = randomPixels(s.srcW, s.srcH, uint32_t(s.srcW * 131 + s.outW));
    const std::vector<uint8_t> plain = resampled(src, s, resample::Kernels::Scalar);
    for (const auto kernels : {resample::Kernels::SSE41, resample::Kernels::AVX2, resample::Kernels::Best}) {
        if (!resample::hasKernels(kernels))
            continue;
        EXPECT_EQ(resampled(src, s, kernels), plain) << "kernel set " << int(kernels);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ResampleKernels,
    testing::Values(Shape{640, 480, 128, 96, NSImageInterpolation::High, false},
                    Shape{37, 23, 11, 7, NSImageInterpolation::High, false},
                    Shape{9, 5, 31, 17, NSImageInterpolation::High, false}, // enlarging: negative lobes
                    Shape{101, 77, 33, 25, NSImageInterpolation::Low, false},
                    Shape{64, 64, 17, 13, NSImageInterpolation::None, false},
                    Shape{3, 1, 1, 1, NSImageInterpolation::High, true},
                    Shape{1, 9, 5, 3, NSImageInterpolation::Low, true},
                    Shape{255, 3, 254, 2, NSImageInterpolation::High, true},
                    Shape{64, 48, 32, 24, NSImageInterpolation::High, true},      // windows of 12 taps
                    Shape{200, 150, 30, 23, NSImageInterpolation::High, false}), // of 40: no fixed window
    [](const testing::TestParamInfo<Shape>& info) {
        const Shape& s = info.param;
        return std::to_string(s.srcW) + "x" + std::to_string(s.srcH) + "to" + std::to_string(s.outW) + "x" +
               std::to_string(s.outH) + "q" + std::to_string(int(s.quality)) + (s.opaque ? "opaque" : "");
    });

// A table asked for again comes from the kept ones, equal to the one made first.
TEST(ResampleWeights, ATableAskedForAgainIsTheSame)
{
    const auto first = resample::axisWeights(100, 2.5, 5.0, 0, 500, NSImageInterpolation::High);
    for (int64_t n = 1; n < 40; ++n) // more than are kept: the first is made anew
        resample::axisWeights(n, 0.5, 1.5, 0, 100, NSImageInterpolation::High);
    const auto again = resample::axisWeights(100, 2.5, 5.0, 0, 500, NSImageInterpolation::High);
    const auto kept = resample::axisWeights(100, 2.5, 5.0, 0, 500, NSImageInterpolation::High);
    for (const auto* w : {&again, &kept}) {
        EXPECT_EQ(w->start, first.start);
        EXPECT_EQ(w->count, first.count);
        EXPECT_EQ(w->weights, first.weights);
        EXPECT_EQ(w->maxCount, first.maxCount);
    }
}

} // namespace
