/*
 * Resizes premultiplied RGBA8 pictures in two passes from fixed-point weight tables. axisWeights
 * supplies a table per axis, out of a small shared cache when the same geometry was asked for
 * lately; RowResampler takes two such tables, filters source rows horizontally into a ring as they
 * are needed, and blends the ringed rows into one output row per call. The cache sits behind a
 * mutex, while a RowResampler's ring is unguarded, so one resampler serves one thread at a time.
 * Inner loops are picked by processor or by useKernels. boxShrink stands apart and averages blocks
 * with integer sums.
 */
#include "platform/graphics/Resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <mutex>
#include <tuple>

#include "platform/graphics/ResampleKernels.h"

namespace resample {
namespace {

constexpr double kPi = 3.14159265358979323846;

double sinc(double x)
{
    // The limit at zero, where the division below would be 0/0.
    if (x == 0)
        return 1;
    x *= kPi;
    return std::sin(x) / x;
}

// Negative between 1 and 2, so a filtered value can overshoot the source's range and the vertical
// pass has to clamp.
double lanczos3(double x)
{
    x = std::fabs(x);
    return x < 3 ? sinc(x) * sinc(x / 3) : 0;
}

double triangle(double x)
{
    x = std::fabs(x);
    return x < 1 ? 1 - x : 0;
}

} // namespace

// Samples the kernel at each source pixel's centre (k + 0.5), normalises and rounds to Q14.
// Halving four pixels with Low (firstCentre 1, step 2) gives scale 2; output 0 sees kernel values
// 0.75, 0.75, 0.25, 0, so the last is trimmed and the rest become 7022, 7022, 2341. That is one
// over 16384, and the first drops to 7021.
static AxisWeights computeAxisWeights(int64_t outCount, double firstCentre, double step, int64_t srcLo, int64_t srcHi,
                                      NSImageInterpolation quality)
{
    AxisWeights w;
    if (outCount <= 0 || srcHi <= srcLo)
        return w;
    const double scale = std::max(1.0, std::fabs(step)); // filter widens when reducing
    double radius = 0;
    double (*kernel)(double) = nullptr;
    switch (quality) {
    case NSImageInterpolation::None: radius = 0; break;
    case NSImageInterpolation::Low: radius = 1 * scale; kernel = triangle; break;
    default: radius = 3 * scale; kernel = lanczos3; break;
    }
    // The span from floor(centre - radius) to ceil(centre + radius) holds at most 2 * ceil(radius)
    // + 2 pixels: 8 for an unreduced Lanczos axis.
    w.maxCount = kernel ? int32_t(std::ceil(radius) * 2 + 2) : 1;
    w.start.resize(size_t(outCount));
    w.count.resize(size_t(outCount));
    w.weights.assign(size_t(outCount) * size_t(w.maxCount), 0);
    std::vector<double> tmp(size_t(w.maxCount));
    for (int64_t i = 0; i < outCount; ++i) {
        const double centre = firstCentre + double(i) * step; // source coordinate
        int16_t* out = &w.weights[size_t(i) * size_t(w.maxCount)];
        if (!kernel) {
            // Nearest pixel: the one whose unit cell contains the centre, with the whole weight of
            // 1.0 in Q14.
            int64_t k = int64_t(std::floor(centre));
            k = std::clamp(k, srcLo, srcHi - 1);
            w.start[size_t(i)] = int32_t(k);
            w.count[size_t(i)] = 1;
            out[0] = 1 << 14;
            continue;
        }
        int64_t lo = int64_t(std::floor(centre - radius));
        int64_t hi = int64_t(std::ceil(centre + radius));
        // Pixels outside the range are dropped, not repeated; dividing by the sum of those left
        // makes up for them at the edges.
        lo = std::max(lo, srcLo);
        hi = std::min(hi, srcHi - 1);
        if (hi - lo + 1 > w.maxCount)
            hi = lo + w.maxCount - 1;
        double sum = 0;
        int n = 0;
        for (int64_t k = lo; k <= hi; ++k, ++n) {
            const double v = kernel((double(k) + 0.5 - centre) / scale);
            tmp[size_t(n)] = v;
            sum += v;
        }
        // A centre so far outside that no pixel is in reach, or weights that cancel out, would
        // leave nothing to divide by; the nearest pixel inside the range stands in.
        if (n == 0 || std::fabs(sum) < 1e-9) {
            int64_t k = std::clamp(int64_t(std::floor(centre)), srcLo, srcHi - 1);
            w.start[size_t(i)] = int32_t(k);
            w.count[size_t(i)] = 1;
            out[0] = 1 << 14;
            continue;
        }
        // Trim zero weights at both ends so the inner loops stay short.
        int first = 0, last = n - 1;
        while (first < last && tmp[size_t(first)] == 0)
            ++first;
        while (last > first && tmp[size_t(last)] == 0)
            --last;
        int total = 0, biggest = first;
        for (int j = first; j <= last; ++j) {
            const int q = int(std::lround(tmp[size_t(j)] / sum * (1 << 14)));
            out[j - first] = int16_t(q);
            total += q;
            if (std::fabs(tmp[size_t(j)]) > std::fabs(tmp[size_t(biggest)]))
                biggest = j;
        }
        // The rounding leftover goes to the largest weight, where it distorts least. With a sum of
        // exactly 1 << 14 a flat area keeps its value through both passes.
        out[biggest - first] = int16_t(out[biggest - first] + ((1 << 14) - total));
        w.start[size_t(i)] = int32_t(lo + first);
        w.count[size_t(i)] = last - first + 1;
    }
    // Kept with the table so that wideTaps can shift its wider windows without leaving this range.
    w.srcLo = srcLo;
    w.srcHi = srcHi;
    return w;
}

namespace {

// Doubles are compared exactly, so a table is reused for identical geometry and not for nearly
// equal steps.
struct WeightsKey {
    int64_t outCount;
    double firstCentre, step;
    int64_t srcLo, srcHi;
    NSImageInterpolation quality;
    bool operator==(const WeightsKey& o) const
    {
        return std::tie(outCount, firstCentre, step, srcLo, srcHi, quality) ==
               std::tie(o.outCount, o.firstCentre, o.step, o.srcLo, o.srcHi, o.quality);
    }
};

// The tables most recently asked for, the newest first; a few dozen cover the distinct sizes
// of a batch in flight on every core.
constexpr size_t kKeptTables = 32;
std::mutex gTablesLock;
// Guarded by gTablesLock. Shared ownership keeps a table alive for a thread still copying it after
// another thread has pushed it off the list.
std::list<std::pair<WeightsKey, std::shared_ptr<const AxisWeights>>> gTables;

// Relaxed order is enough, as the value stands alone and announces no other data.
std::atomic<Kernels> gKernels{Kernels::Best};

kernels::HorizontalRow horizontalKernel()
{
    switch (gKernels.load(std::memory_order_relaxed)) {
    case Kernels::Scalar: return kernels::horizontalRowScalar;
    case Kernels::SSE41: return kernels::horizontalRowSSE41;
    case Kernels::AVX2: return kernels::horizontalRowAVX2;
    case Kernels::Best: break;
    }
    // Settled once, on the first call that finds Best; later calls skip the processor check.
    static const kernels::HorizontalRow best = hasKernels(Kernels::AVX2)    ? kernels::horizontalRowAVX2
                                               : hasKernels(Kernels::SSE41) ? kernels::horizontalRowSSE41
                                                                            : kernels::horizontalRowScalar;
    return best;
}

kernels::VerticalRow verticalKernel()
{
    switch (gKernels.load(std::memory_order_relaxed)) {
    case Kernels::Scalar: return kernels::verticalRowScalar;
    case Kernels::SSE41: return kernels::verticalRowSSE41;
    case Kernels::AVX2: return kernels::verticalRowAVX2;
    case Kernels::Best: break;
    }
    static const kernels::VerticalRow best = hasKernels(Kernels::AVX2)    ? kernels::verticalRowAVX2
                                             : hasKernels(Kernels::SSE41) ? kernels::verticalRowSSE41
                                                                          : kernels::verticalRowScalar;
    return best;
}

} // namespace

// A miss builds the table outside the lock, so other threads are not held up. Two threads missing
// the same key at once both insert; the tables are equal, so either may answer later lookups.
AxisWeights axisWeights(int64_t outCount, double firstCentre, double step, int64_t srcLo, int64_t srcHi,
                        NSImageInterpolation quality)
{
    const WeightsKey key{outCount, firstCentre, step, srcLo, srcHi, quality};
    // The table is copied out after the lock: every worker looks here for each picture.
    std::shared_ptr<const AxisWeights> kept;
    {
        const std::lock_guard guard(gTablesLock);
        for (auto it = gTables.begin(); it != gTables.end(); ++it)
            if (it->first == key) {
                // Splicing relinks the node without copying it and leaves the iterator valid for
                // the next line.
                gTables.splice(gTables.begin(), gTables, it);
                kept = it->second;
                break;
            }
    }
    if (kept)
        return *kept;
    auto made = std::make_shared<const AxisWeights>(computeAxisWeights(outCount, firstCentre, step, srcLo, srcHi, quality));
    const std::lock_guard guard(gTablesLock);
    gTables.emplace_front(key, made);
    // One entry was added, so dropping one, the least recently used, restores the limit.
    if (gTables.size() > kKeptTables)
        gTables.pop_back();
    return *made;
}

// A set named here is used without asking the processor, so it has to be one that hasKernels
// accepts.
void useKernels(Kernels kernels) { gKernels.store(kernels, std::memory_order_relaxed); }

bool hasKernels(Kernels kernels)
{
    switch (kernels) {
    case Kernels::SSE41: return __builtin_cpu_supports("sse4.1");
    case Kernels::AVX2: return __builtin_cpu_supports("avx2");
    default: return true;
    }
}

// The source pixels are borrowed and must outlive the resampler. The body reads x_ and y_, since
// the parameters have been moved from.
RowResampler::RowResampler(const uint8_t* src, int64_t srcStride, AxisWeights x, AxisWeights y, bool opaque)
    : src_(src), stride_(srcStride), opaque_(opaque), x_(std::move(x)), y_(std::move(y))
{
    // The wide loops' windows, for the horizontal pass only: made here rather than kept with the
    // tables, where every kept table would carry them.
    kernels::WideTaps wide = kernels::wideTaps(x_.start.data(), x_.count.data(), x_.weights.data(), x_.maxCount,
                                               width(), x_.srcLo, x_.srcHi);
    wideStart_ = std::move(wide.start);
    wideWeights_ = std::move(wide.weights);
    groups_ = wide.groups;
    // One slot for each row of the tallest vertical window; at least one, so the modulo in
    // filteredSourceRow has a divisor. A ringRow_ of -1 marks a slot not yet filled.
    const size_t ringSize = size_t(std::max(1, y_.maxCount));
    ring_.assign(ringSize * size_t(width()) * 4, 0);
    ringRow_.assign(ringSize, -1);
}

// Neighbouring output rows share most of their source rows, which are found here already filtered.
// With four slots, rows 5 to 8 sit in slots 1, 2, 3, 0; a following window of 7 to 10 keeps 7 and
// 8 and overwrites 5 and 6.
const int16_t* RowResampler::filteredSourceRow(int64_t srcRow)
{
    const size_t slot = size_t(srcRow % int64_t(ringRow_.size()));
    int16_t* out = &ring_[slot * size_t(width()) * 4];
    if (ringRow_[slot] == srcRow)
        return out;
    ringRow_[slot] = srcRow;
    const kernels::HorizontalTaps taps{x_.start.data(),   x_.count.data(),     x_.weights.data(), x_.maxCount,
                                       wideStart_.data(), wideWeights_.data(), groups_};
    horizontalKernel()(src_ + srcRow * stride_, taps, width(), opaque_, out);
    return out;
}

void RowResampler::row(int64_t row, uint8_t* out)
{
    const int64_t w = width();
    const int n = y_.count[size_t(row)];
    const int32_t first = y_.start[size_t(row)];
    const int16_t* wt = &y_.weights[size_t(row) * size_t(y_.maxCount)];
    rowPtrs_.resize(size_t(n));
    const int m = n;
    const int16_t** rows = rowPtrs_.data();
    // The window is consecutive and no longer than the ring, so no row fetched here evicts another
    // before the kernel reads them.
    for (int j = 0; j < m; ++j)
        rows[j] = filteredSourceRow(first + j);
    verticalKernel()(rows, wt, m, w, out);
}

// Ten columns with fx 4 give (10 + 3) / 4 = 3 blocks, of 4, 4 and 2 pixels. An empty region or a
// factor below 1 gives an empty result.
Shrunk boxShrink(const uint8_t* src, int64_t stride, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t fx,
                 int64_t fy, bool opaque)
{
    Shrunk out;
    if (x1 <= x0 || y1 <= y0 || fx < 1 || fy < 1)
        return out;
    out.width = (x1 - x0 + fx - 1) / fx;
    out.height = (y1 - y0 + fy - 1) / fy;
    out.pixels.resize(size_t(out.width * out.height * 4));
    // 32 bits hold the sum of a block of up to about 16.8 million pixels.
    std::vector<uint32_t> sums(size_t(out.width) * 4);
    for (int64_t oy = 0; oy < out.height; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int64_t ya = y0 + oy * fy, yb = std::min(y1, ya + fy);
        for (int64_t y = ya; y < yb; ++y) {
            const uint8_t* row = src + y * stride + x0 * 4;
            const int64_t full = (x1 - x0) / fx;
            for (int64_t ox = 0; ox < full; ++ox) {
                uint32_t r = 0, g = 0, b = 0, a = 0;
                const uint8_t* p = row + ox * fx * 4;
                for (int64_t k = 0; k < fx; ++k, p += 4) {
                    r += p[0];
                    g += p[1];
                    b += p[2];
                    a += p[3];
                }
                uint32_t* s = &sums[size_t(ox) * 4];
                s[0] += r, s[1] += g, s[2] += b, s[3] += a;
            }
            // Runs at most once per row, for the narrower block at the right edge.
            for (int64_t ox = full; ox < out.width; ++ox) {
                uint32_t* s = &sums[size_t(ox) * 4];
                for (int64_t x = x0 + ox * fx; x < x1; ++x)
                    for (int c = 0; c < 4; ++c)
                        s[c] += row[(x - x0) * 4 + c];
            }
        }
        uint8_t* dst = &out.pixels[size_t(oy * out.width * 4)];
        for (int64_t ox = 0; ox < out.width; ++ox) {
            const int64_t xa = x0 + ox * fx, xb = std::min(x1, xa + fx);
            // The pixels really in the block, so edge blocks are not darkened by missing ones.
            // Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives 3.
            const uint32_t n = uint32_t((xb - xa) * (yb - ya));
            const uint32_t* s = &sums[size_t(ox) * 4];
            for (int c = 0; c < 4; ++c)
                dst[ox * 4 + c] = uint8_t((s[c] + n / 2) / n);
            if (opaque)
                dst[ox * 4 + 3] = 255;
        }
    }
    return out;
}

} // namespace resample
