// Times the sharpening presets and the 3×3 median on a 24-megapixel RGBA bitmap and prints
// megapixels per second (best of a few runs, so that page faults of the first run do not count).
// Arguments: [runs] [only rows whose name contains this]
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string_view>

#include "Classes/NSImage+Filter.h"

namespace {

double bestSeconds(NSBitmapImageRep& bitmap, const std::function<void(NSBitmapImageRep&)>& filter, int runs)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        filter(bitmap);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int64_t width = 6000, height = 4000;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string_view only = argc > 2 ? argv[2] : "";
    auto bitmap = NSBitmapImageRep::rgba8(width, height);
    if (!bitmap) {
        std::fprintf(stderr, "cannot allocate a %lld x %lld bitmap\n", (long long)width, (long long)height);
        return 1;
    }
    // A photograph-like mix: smooth gradients with noise, opaque.
    std::mt19937 rng(1);
    unsigned char* p = bitmap->bitmapData();
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x, p += 4) {
            const unsigned noise = rng() & 31;
            p[0] = uint8_t((x * 255 / width + noise) & 255);
            p[1] = uint8_t((y * 255 / height + noise) & 255);
            p[2] = uint8_t(((x + y) * 127 / (width + height) + noise) & 255);
            p[3] = 255;
        }
    const double megapixels = double(width) * double(height) / 1e6;

    const int32_t* sharpenKernels[] = {Filter::_sharpenLight, Filter::_sharpenMedium, Filter::_sharpenStrong};
    const int32_t divisors[] = {4, 2, 1};
    // The general 64-bit path, reached through a callback that changes nothing.
    auto passThrough = [](int32_t filtered, int32_t, int32_t) { return filtered; };

    struct Row {
        const char* name;
        std::function<void(NSBitmapImageRep&)> filter;
    } rows[] = {
        {"sharpenLight", [](NSBitmapImageRep& b) { Filter::sharpenLight(b); }},
        {"sharpenMedium", [](NSBitmapImageRep& b) { Filter::sharpenMedium(b); }},
        {"sharpenStrong", [](NSBitmapImageRep& b) { Filter::sharpenStrong(b); }},
        {"sharpenLight (general path)", [&](NSBitmapImageRep& b) {
             Filter::applyMatrixFilter(b, sharpenKernels[0], divisors[0], 0, passThrough);
         }},
        {"median 3x3", [](NSBitmapImageRep& b) { Filter::medianFilter(b, 3); }},
        {"median 5x5", [](NSBitmapImageRep& b) { Filter::medianFilter(b, 5); }},
        {"edgeDetect", [](NSBitmapImageRep& b) { Filter::edgeDetect(b, true); }},
    };
    std::printf("%lld x %lld RGBA (%.1f MP), best of %d\n", (long long)width, (long long)height, megapixels, runs);
    double reference = 0;
    for (const Row& row : rows) {
        if (std::string_view(row.name).find(only) == std::string_view::npos)
            continue;
        // The general window sort is two orders of magnitude slower: one run tells enough.
        const int n = std::string_view(row.name) == "median 5x5" ? 1 : runs;
        const double s = bestSeconds(*bitmap, row.filter, n);
        const double mps = megapixels / s;
        if (reference == 0)
            reference = mps;
        std::printf("%-30s %8.1f ms  %8.1f MP/s  (%.2f x sharpenLight)\n", row.name, s * 1e3, mps, mps / reference);
    }
    return 0;
}
