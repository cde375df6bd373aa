// Histogram, normalizing, per-sample and per-pixel filters, interlace, fill, edges, median
// and brightness statistics.
#include <algorithm>
#include <array>
#include <cmath>

#include "Classes/NSImage+Filter.h"
#include "Classes/NSImage+FilterPixels.h"

namespace Filter {

using detail::Pixels;
using detail::ScratchCopy;

namespace {

// Calls f(sample) for every colour sample of the bitmap (alpha excluded).
template <class F>
void forEachColourSample(const Pixels& px, F&& f)
{
    for (int64_t y = 0; y < px.H; ++y) {
        unsigned char* p = px.row(y);
        // The sample is passed by reference, so f may count it or overwrite it. Stepping by P from
        // the start of each row skips alpha and padding.
        for (int64_t x = 0; x < px.W; ++x, p += px.P)
            for (int64_t s = 0; s < px.C; ++s)
                f(p[s]);
    }
}

// Calls f(sample) for sample s of every pixel.
template <class F>
void forEachSampleAt(const Pixels& px, int64_t s, F&& f)
{
    for (int64_t y = 0; y < px.H; ++y) {
        unsigned char* p = px.row(y) + s;
        for (int64_t x = 0; x < px.W; ++x, p += px.P)
            f(*p);
    }
}

using u8x16 = uint8_t __attribute__((vector_size(16)));

// Serves single bytes and vectors alike: on vectors the comparison and the choice work lane by
// lane, so the sorting below has no branches and handles 16 windows at once.
template <class V>
inline V minOf(V a, V b) { return a < b ? a : b; }
template <class V>
inline V maxOf(V a, V b) { return a < b ? b : a; }

// Sorts three values in place (a ≤ b ≤ c).
template <class V>
inline void sort3(V& a, V& b, V& c)
{
    // For (5, 9, 2): lo = 5 and hi = 9, then a = 2, t = 5, b = 5 and c = 9.
    V lo = minOf(a, b), hi = maxOf(a, b);
    a = minOf(lo, c);
    const V t = maxOf(lo, c);
    b = minOf(t, hi);
    c = maxOf(t, hi);
}

// Median of a 3×3 window given by its three rows: the median of the largest of the row
// minima, the median of the row medians and the smallest of the row maxima.
template <class V>
inline V median9(V a0, V a1, V a2, V b0, V b1, V b2, V c0, V c1, V c2)
{
    sort3(a0, a1, a2);
    sort3(b0, b1, b2);
    sort3(c0, c1, c2);
    // For the rows (1, 2, 9), (3, 4, 5), (6, 7, 8) the largest minimum is 6, the middle median 4
    // and the smallest maximum 5; the median of these three is 5, as in the sorted window.
    V lo = maxOf(maxOf(a0, b0), c0);
    V md = a1, mb = b1, mc = c1;
    sort3(md, mb, mc);
    V hi = minOf(minOf(a2, b2), c2);
    sort3(lo, mb, hi);
    return mb;
}

// Copying through memcpy permits any alignment, which is needed because the neighbours lie P bytes
// to either side.
inline u8x16 loadU8(const uint8_t* p)
{
    u8x16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The 3×3 median over all bytes of a row's interior pixels, 16 at a time.
void medianRow3(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, uint8_t* out, int64_t begin,
                int64_t end, int64_t P, const uint8_t* alphaMask)
{
    int64_t j = begin;
    // The caller passes begin = P and end = (W - 1) · P, so the loads at j - P and j + P stay
    // within the row. Neighbours P bytes apart belong to the same sample, so channels do not mix.
    for (; j + 16 <= end; j += 16) {
        u8x16 m = median9(loadU8(up + j - P), loadU8(up + j), loadU8(up + j + P), loadU8(mid + j - P),
                          loadU8(mid + j), loadU8(mid + j + P), loadU8(dn + j - P), loadU8(dn + j),
                          loadU8(dn + j + P));
        // Bytes marked 0xFF are taken from the unfiltered row, which keeps alpha.
        if (alphaMask) {
            const u8x16 keep = loadU8(alphaMask + j);
            m = (m & ~keep) | (loadU8(mid + j) & keep);
        }
        std::memcpy(out + j, &m, sizeof m);
    }
    // Fewer than 16 bytes remain; they go one at a time through the same median. An interior of 40
    // bytes takes two vector steps and 8 single ones.
    for (; j < end; ++j)
        out[j] = alphaMask && alphaMask[j]
            ? mid[j]
            : median9(up[j - P], up[j], up[j + P], mid[j - P], mid[j], mid[j + P], dn[j - P], dn[j], dn[j + P]);
}

// Brightness of one pixel for the statistics (C is 1, 3 or 4).
inline int64_t pixelBrightness(const unsigned char* p, int64_t C)
{
    // (10, 20, 30) gives 2.99 + 11.74 + 3.42 = 18.15, rounded to 18.
    if (C == 3)
        return static_cast<int64_t>(std::nearbyint((0.299f * p[0] + 0.587f * p[1]) + 0.114f * p[2]));
    if (C == 4)
        return (p[0] + p[1] + p[2] + p[3]) / 4;
    return p[0];
}

} // namespace

// Hands the callback a histogram and a table to fill; the table is applied when the callback
// returns true. With mono one histogram covers the colour samples together, otherwise each sample
// has its own.
void applyStatisticalFilter(NSBitmapImageRep& self, StatisticalCallback callback, bool mono)
{
    if (!callback)
        return;
    const auto px = detail::filterablePixels(self);
    if (!px)
        return;
    std::array<uint32_t, 256> histogram{};
    std::array<unsigned char, 256> table{};
    if (mono) {
        forEachColourSample(*px, [&](unsigned char v) { ++histogram[v]; });
        // The sample count stands in for an index here, a value the per-sample calls do not use
        // because theirs stop at C - 1.
        if (callback(self, self.samplesPerPixel(), histogram.data(), table.data()))
            _applyTransformationTable(self, table.data());
        return;
    }
    // Runs from the last sample to the first, applying each table before the next callback, which
    // therefore sees a bitmap already partly changed.
    for (int64_t s = px->C - 1; s >= 0; --s) {
        // Both are cleared so that counts and entries of the previous sample do not carry over;
        // table entries the callback leaves unset map to 0.
        histogram.fill(0);
        table.fill(0);
        forEachSampleAt(*px, s, [&](unsigned char v) { ++histogram[v]; });
        if (callback(self, s, histogram.data(), table.data()))
            forEachSampleAt(*px, s, [&](unsigned char& v) { v = table[v]; });
    }
}

// Finds the darkest and brightest values, then spreads that range through a 256-entry table, or
// lets the callback fill the table. With mono the range comes from pixel means, though the table
// is still applied to single samples.
void applyNormalizeFilter(NSBitmapImageRep& self, NormalizeCallback callback, bool mono)
{
    const auto px = detail::filterablePixels(self);
    // Pixel means need at least one colour sample.
    if (!px || px->C < 1)
        return;
    // Both start outside 0…255, so the first value replaces them. The search ends at the next row
    // once the full range has been seen.
    int64_t minimum = 256, maximum = -1;
    for (int64_t y = 0; y < px->H && !(minimum <= 0 && maximum >= 255); ++y) {
        const unsigned char* p = px->row(y);
        for (int64_t x = 0; x < px->W; ++x, p += px->P) {
            if (mono) {
                int64_t sum = 0;
                for (int64_t s = 0; s < px->C; ++s)
                    sum += p[s];
                minimum = std::min(minimum, sum / px->C);
                maximum = std::max(maximum, sum / px->C);
            } else {
                for (int64_t s = 0; s < px->C; ++s) {
                    minimum = std::min<int64_t>(minimum, p[s]);
                    maximum = std::max<int64_t>(maximum, p[s]);
                }
            }
        }
    }
    // A flat picture has no range to spread, and the division below would be by zero. The callback
    // is not asked either.
    if (maximum == minimum)
        return;
    unsigned char table[256];
    for (int i = 255; i >= 0; --i) {
        if (callback) {
            table[i] = static_cast<unsigned char>(callback(i, static_cast<int32_t>(minimum), static_cast<int32_t>(maximum)));
            continue;
        }
        // With a range of 50…150, the value 50 maps to 0, 100 to 127 and 150 to 255. In mono a
        // sample of 200 gives 382 and needs the clamp.
        const int64_t v = 255 * (i - minimum) / (maximum - minimum);
        // Samples outside the range of the pixel means (mono) stay within 0…255 rather than
        // wrapping round to the other end.
        table[i] = static_cast<unsigned char>(std::clamp<int64_t>(v, 0, 255));
    }
    _applyTransformationTable(self, table);
}

// The callback runs once for each of the 256 possible values, not once per pixel, so its result
// can depend on nothing but the value.
void applySampleFilter(NSBitmapImageRep& self, SampleCallback callback)
{
    // Tested before the table is built, so the callback is not run for a bitmap that cannot be
    // filtered.
    if (!callback || !detail::filterablePixels(self))
        return;
    unsigned char table[256];
    for (int i = 255; i >= 0; --i)
        table[i] = static_cast<unsigned char>(callback(i));
    _applyTransformationTable(self, table);
}

// The callback changes the pixel in place through the pointer. The position it receives counts
// down: in a row of 4 pixels the first gets 3 and the last gets 0.
void applyPixelFilter(NSBitmapImageRep& self, PixelCallback callback)
{
    if (!callback)
        return;
    const auto px = detail::filterablePixels(self);
    if (!px)
        return;
    for (int64_t r = 0; r < px->H; ++r) {
        unsigned char* p = px->row(r);
        for (int64_t c = 0; c < px->W; ++c, p += px->P)
            callback(p, px->C, px->W - 1 - c, px->H - 1 - r);
    }
}

void applyInterlaceFilter(NSBitmapImageRep& self, uint64_t shift)
{
    const auto px = detail::filterablePixels(self);
    if (!px)
        return;
    for (int64_t r = 0; r < px->H; ++r) {
        // Rows are counted from the last one, which stays as it is: with 5 rows, rows 1 and 3 are
        // darkened; with 4 rows, rows 0 and 2.
        if ((px->H - 1 - r) % 2 == 0)
            continue;
        unsigned char* p = px->row(r);
        // A shift of 1 halves the samples. From 8 on nothing of a byte is left, and very large
        // shifts would be undefined, so 0 is written directly.
        for (int64_t x = 0; x < px->W; ++x, p += px->P)
            for (int64_t s = 0; s < px->C; ++s)
                p[s] = shift >= 8 ? 0 : static_cast<unsigned char>(p[s] >> shift);
    }
}

// Sets the colour samples to the low byte of value, so 300 writes 44; alpha keeps its value.
void clear(NSBitmapImageRep& self, uint64_t value)
{
    const auto px = detail::filterablePixels(self);
    if (!px)
        return;
    const auto v = static_cast<unsigned char>(value & 0xFF);
    forEachColourSample(*px, [v](unsigned char& s) { s = v; });
}

void edgeDetect(NSBitmapImageRep& self, bool add)
{
    const auto px = detail::windowedPixels(self, 3);
    if (!px)
        return;
    // Byte range of the interior pixels. The outermost pixels lack a full window and keep their
    // values.
    const int64_t P = px->P, begin = P, end = (px->W - 1) * P;
    detail::filterInteriorRows3(*px, [&](const detail::RowWindow3::Rows& r, uint8_t* out, const uint8_t* alphaMask) {
        const uint8_t *up = r.up, *mid = r.mid, *dn = r.dn;
        for (int64_t j = begin; j < end; ++j) {
            if (alphaMask && alphaMask[j]) {
                out[j] = mid[j];
                continue;
            }
            // gx compares the right column with the left, gy the lower row with the upper. A left
            // column of 10 beside a right one of 100 gives gx = 270 and an edge of 90.
            const int gx = (up[j + P] + mid[j + P] + dn[j + P]) - (up[j - P] + mid[j - P] + dn[j - P]);
            const int gy = (dn[j - P] + dn[j] + dn[j + P]) - (up[j - P] + up[j] + up[j + P]);
            // A sum of three samples is at most 765, so the third of it fits a byte; adding the
            // original sample can go past 255 and needs the limit.
            const int e = std::max(std::abs(gx), std::abs(gy)) / 3;
            out[j] = static_cast<uint8_t>(add ? std::min(e + mid[j], 255) : e);
        }
    });
}

void medianFilter(NSBitmapImageRep& self, uint64_t size)
{
    // An even window has no centre pixel, and a window of 1 would change nothing.
    if (size <= 2 || size % 2 == 0)
        return;
    const auto px = detail::windowedPixels(self, size);
    if (!px)
        return;
    const auto n = static_cast<int64_t>(size);
    const int64_t half = n / 2;
    const int64_t P = px->P;

    if (n == 3) {
        detail::filterInteriorRows3(*px, [&](const detail::RowWindow3::Rows& r, uint8_t* out, const uint8_t* alphaMask) {
            medianRow3(r.up, r.mid, r.dn, out, P, (px->W - 1) * P, P, alphaMask);
        });
        return;
    }

    // Windows overlap rows already written, so values are read from this copy while the bitmap
    // receives the results.
    const ScratchCopy copy(*px);
    if (!copy)
        return;

    // Larger windows slide a histogram along each row: moving one pixel right takes out the
    // column that leaves and adds the one that enters, and the median moves from where it
    // was. The result is the middle of the sorted window, as a sort would give it.
    const int64_t rank = n * n / 2; // the median is the value with `rank` smaller ones
    const int64_t R = px->R;
    for (int64_t s = px->C - 1; s >= 0; --s) {
        for (int64_t y = px->H - half - 1; y >= half; --y) {
            // Rebuilt for the first window of each row, then slid along it. `top` stays at that
            // window's upper left sample.
            uint32_t histogram[256] = {};
            const uint8_t* top = copy.row(y - half) + s;
            for (int64_t dy = 0; dy < n; ++dy)
                for (int64_t dx = 0; dx < n; ++dx)
                    ++histogram[top[dy * R + dx * P]];
            int median = 0;
            int64_t below = 0; // window values smaller than `median`
            // Stops at the value where the running count first passes rank. For n = 5 there are 25
            // values and rank is 12, so the loop ends before it leaves the histogram.
            while (below + histogram[median] <= rank)
                below += histogram[median++];
            uint8_t* out = px->row(y) + s;
            for (int64_t x = half;; ++x) {
                out[x * P] = static_cast<uint8_t>(median);
                // Tested before sliding, because the column that would enter next lies beyond the
                // row.
                if (x + 1 >= px->W - half)
                    break;
                const uint8_t* leaving = top + (x - half) * P;
                const uint8_t* entering = top + (x + half + 1) * P;
                // `below` is kept in step with the old median here; the median itself moves once
                // the whole column has been exchanged.
                for (int64_t dy = 0; dy < n; ++dy) {
                    const uint8_t l = leaving[dy * R], e = entering[dy * R];
                    --histogram[l];
                    below -= l < median;
                    ++histogram[e];
                    below += e < median;
                }
                // These loops restore below <= rank < below + histogram[median], first downward
                // when too many values are smaller, then upward when too few are.
                while (below > rank)
                    below -= histogram[--median];
                while (below + histogram[median] <= rank)
                    below += histogram[median++];
            }
        }
    }
}

// Measures brightness inside the rectangle: its mean, and two measures of how far pixels stray
// from that mean, scaled by 1/255. On false the outputs are untouched.
bool entropy(const NSBitmapImageRep& self, float* entropy, float* entropySquare, float* brightness,
             NSRect inRect)
{
    const auto px = detail::filterablePixels(const_cast<NSBitmapImageRep&>(self));
    if (!px || (px->C != 1 && px->C != 3 && px->C != 4))
        return false;
    // The rectangle must lie inside the bitmap; NaN and out-of-range values fail the tests.
    const double rx = std::trunc(inRect.origin.x), ry = std::trunc(inRect.origin.y);
    const double rw = std::trunc(inRect.size.width), rh = std::trunc(inRect.size.height);
    if (!(rx >= 0 && ry >= 0 && rw >= 1 && rh >= 1 && rx + rw <= double(px->W) && ry + rh <= double(px->H)))
        return false;
    // Converted after the test above, when the values are known to fit.
    const auto x0 = static_cast<int64_t>(rx), y0 = static_cast<int64_t>(ry);
    const auto w = static_cast<int64_t>(rw), h = static_cast<int64_t>(rh);
    const int64_t C = px->C, P = px->P;

    int64_t total = 0;
    for (int64_t y = y0; y < y0 + h; ++y) {
        const unsigned char* p = px->row(y) + x0 * P;
        int64_t sum = 0;
        for (int64_t x = 0; x < w; ++x, p += P)
            sum += C == 4 ? p[0] + p[1] + p[2] + p[3] : pixelBrightness(p, C);
        // Four-sample sums are divided once per row, which loses less to truncation than dividing
        // at every pixel.
        if (C == 4)
            sum /= 4;
        total += sum / w;
    }
    const float meanBrightness = (static_cast<float>(total) / static_cast<float>(h)) / 255.0f;
    // The mean rounded to a whole number, for the second pass: row means adding up to 301 over 2
    // rows give 151.
    const int64_t m = (total + h / 2) / h;

    int64_t absoluteTotal = 0, squareTotal = 0;
    // A second pass is needed because the deviations refer to the mean of the whole rectangle.
    for (int64_t y = y0; y < y0 + h; ++y) {
        const unsigned char* p = px->row(y) + x0 * P;
        int64_t absolute = 0, square = 0;
        for (int64_t x = 0; x < w; ++x, p += P) {
            const int64_t d = pixelBrightness(p, C) - m;
            absolute += d < 0 ? -d : d;
            square += d * d;
        }
        absoluteTotal += absolute / w;
        squareTotal += square / w;
    }
    // A null pointer skips an output the caller does not want.
    if (brightness)
        *brightness = meanBrightness;
    if (entropy)
        *entropy = static_cast<float>(static_cast<double>(absoluteTotal) / static_cast<double>(h)) / 255.0f;
    if (entropySquare)
        *entropySquare = squareTotal == 0
            ? 0.0f
            : static_cast<float>(std::sqrt(static_cast<double>(squareTotal)) / static_cast<double>(h)) / 255.0f;
    return true;
}

// ---- image-level forwarding --------------------------------------------------------------

using detail::forEachBitmap;

// Every bitmap has its own histograms, so the callback is called anew for each one.
void applyStatisticalFilter(NSImage& self, StatisticalCallback callback, bool mono)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { applyStatisticalFilter(b, callback, mono); });
}

// The range is found per bitmap, so representations of one image may be stretched differently.
void applyNormalizeFilter(NSImage& self, NormalizeCallback callback, bool mono)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { applyNormalizeFilter(b, callback, mono); });
}

void applySampleFilter(NSImage& self, SampleCallback callback)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { applySampleFilter(b, callback); });
}

void applyPixelFilter(NSImage& self, PixelCallback callback)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { applyPixelFilter(b, callback); });
}

// Rows are counted from the last row of each bitmap, so representations of different heights get
// stripes of different scale.
void applyInterlaceFilter(NSImage& self, uint64_t shift)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { applyInterlaceFilter(b, shift); });
}

void edgeDetect(NSImage& self, bool add)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { edgeDetect(b, add); });
}

// The window is measured in pixels, so it covers a smaller part of the picture in a representation
// of higher resolution. Bitmaps smaller than the window stay unchanged.
void medianFilter(NSImage& self, uint64_t size)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { medianFilter(b, size); });
}

} // namespace Filter
