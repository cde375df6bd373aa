// The format test, the transformation table, linear scaling and the convolution engines.
#include "Classes/NSImage+Filter.h"

#include <cstdlib>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Classes/NSImage+FilterPixels.h"
#include "platform/graphics/NSGeometry.h"

namespace Filter {

const int32_t _sharpenLight[9] = {0, -1, 0, -1, 8, -1, 0, -1, 0};
const int32_t _sharpenMedium[9] = {0, -1, 0, -1, 6, -1, 0, -1, 0};
const int32_t _sharpenStrong[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};

namespace detail {

std::optional<Pixels> pixelsOf(NSBitmapImageRep& self)
{
    Pixels px;
    px.W = self.pixelsWide();
    px.H = self.pixelsHigh();
    px.P = self.bitsPerPixel() / 8;
    px.R = self.bytesPerRow();
    px.alpha = self.hasAlpha();
    if (self.bitsPerPixel() % 8 != 0 || px.P < 1 || px.W < 1 || px.H < 1 || px.R < px.W * px.P)
        return std::nullopt;
    px.C = px.alpha ? px.P - 1 : px.P;
    px.data = self.bitmapData();
    if (!px.data)
        return std::nullopt;
    return px;
}

std::optional<Pixels> filterablePixels(NSBitmapImageRep& self)
{
    if (!canFilter(self))
        return std::nullopt;
    return pixelsOf(self);
}

std::optional<Pixels> windowedPixels(NSBitmapImageRep& self, uint64_t size)
{
    auto px = filterablePixels(self);
    if (!px || px->C < 1 || size > static_cast<uint64_t>(px->W) || size > static_cast<uint64_t>(px->H))
        return std::nullopt;
    return px;
}

ScratchCopy::ScratchCopy(const Pixels& px) : R_(px.R)
{
    const auto bytes = static_cast<std::size_t>(px.R * px.H);
    bytes_.reset(new (std::nothrow) unsigned char[NSRoundUpToMultipleOfPageSize(bytes)]);
    if (bytes_)
        std::memcpy(bytes_.get(), px.data, bytes);
}

std::unique_ptr<unsigned char[]> alphaMaskRow(const Pixels& px)
{
    if (!px.alpha)
        return nullptr;
    std::unique_ptr<unsigned char[]> mask(new (std::nothrow) unsigned char[static_cast<std::size_t>(px.W * px.P)]);
    if (mask)
        for (int64_t i = 0; i < px.W * px.P; ++i)
            mask[i] = i % px.P == px.P - 1 ? 0xFF : 0;
    return mask;
}

RowWindow3::RowWindow3(const Pixels& px) : px_(px), rowBytes_(px.W * px.P)
{
    rows_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(2 * rowBytes_)]);
}

RowWindow3::Rows RowWindow3::enter(int64_t y)
{
    unsigned char* saved = rows_.get() + next_ * rowBytes_;
    std::memcpy(saved, px_.row(y), static_cast<std::size_t>(rowBytes_));
    // The last row is never rewritten, so the first window reads it from the bitmap.
    const unsigned char* dn = below_ ? below_ : px_.row(y + 1);
    below_ = saved;
    next_ ^= 1;
    return {px_.row(y - 1), saved, dn};
}

std::vector<int64_t> windowOffsets(const Pixels& px, int64_t size)
{
    std::vector<int64_t> offsets;
    try {
        offsets.resize(static_cast<std::size_t>(size * size));
    } catch (...) {
        return {};
    }
    const int64_t half = size / 2;
    int64_t rowStart = -(px.R + px.P) * half;
    for (int64_t r = 0; r < size; ++r, rowStart += px.R)
        for (int64_t c = 0; c < size; ++c)
            offsets[r * size + c] = rowStart + c * px.P;
    return offsets;
}

} // namespace detail

using detail::clampSample;
using detail::Pixels;
using detail::ScratchCopy;

namespace {

// Truncating division and remainder of a weighted sum; -1 is the one divisor whose quotient
// can overflow, so it is spelt out.
struct Division {
    int64_t quotient, remainder;
};
inline Division divide(int64_t sum, int32_t divisor)
{
    if (divisor == -1)
        return {static_cast<int64_t>(0 - static_cast<uint64_t>(sum)), 0};
    return {sum / divisor, sum % divisor};
}

// What the callback receives as the filtered value: the quotient cut to 32 bits plus the
// offset, wrapping as 32-bit arithmetic does.
inline int32_t callbackValue(int64_t quotient, int32_t offset)
{
    return static_cast<int32_t>(static_cast<uint32_t>(quotient) + static_cast<uint32_t>(offset));
}

inline unsigned char filtered(int64_t sum, int32_t divisor, int32_t offset, int32_t original,
                              MatrixCallback callback)
{
    const Division d = divide(sum, divisor);
    if (!callback)
        return clampSample(d.quotient + offset);
    return clampSample(callback(callbackValue(d.quotient, offset), original, static_cast<int32_t>(d.remainder)));
}

// ---- the 3×3 plain path on 16-bit lanes -------------------------------------------------
//
// When every weighted sum and result fits in 16 bits and the divisor is a power of two, the
// engine works on 16 bytes at a time, over all bytes of the interior pixels of a row
// (neighbours of byte j are j ± P and the same byte of the rows around), and puts the alpha
// samples back afterwards. The results are those of the 64-bit path, bit for bit. The row
// function is built for AVX2 as well as the baseline, chosen by what the processor has.

// The 32-byte lane vectors never cross a call boundary that is not inlined.
#pragma GCC diagnostic ignored "-Wpsabi"
using u8x16 = uint8_t __attribute__((vector_size(16)));
using i16x16 = int16_t __attribute__((vector_size(32)));
constexpr int64_t kLanes = 16;

struct Lanes16 {
    int16_t k[9];      // negated for a negative divisor, which then divides by its magnitude
    int16_t offset;
    int16_t roundMask; // |divisor| - 1
    int shift;         // log2 |divisor|
    bool corners;      // k0, k2, k6 or k8 non-zero
};

std::optional<Lanes16> lanes16For(const int32_t kernel[9], int32_t divisor, int32_t offset)
{
    int64_t weight = 0;
    for (int i = 0; i < 9; ++i)
        weight += std::llabs(static_cast<int64_t>(kernel[i]));
    const int64_t magnitude = std::llabs(static_cast<int64_t>(divisor));
    if (weight * 255 > 32767 || magnitude > (1 << 14) || (magnitude & (magnitude - 1)) != 0)
        return std::nullopt;
    if (weight * 255 / magnitude + std::llabs(static_cast<int64_t>(offset)) > 32767)
        return std::nullopt;
    Lanes16 l;
    for (int i = 0; i < 9; ++i)
        l.k[i] = static_cast<int16_t>(divisor < 0 ? -kernel[i] : kernel[i]);
    l.offset = static_cast<int16_t>(offset);
    l.roundMask = static_cast<int16_t>(magnitude - 1);
    l.shift = __builtin_ctzll(static_cast<unsigned long long>(magnitude));
    l.corners = kernel[0] || kernel[2] || kernel[6] || kernel[8];
    return l;
}

template <class V>
[[gnu::always_inline]] inline V divideAndClamp(V sum, int16_t roundMask, int shift, int16_t offset)
{
    // Truncation toward zero: negative sums are biased up by |divisor| - 1 before the shift.
    const V q = (sum + ((sum >> 15) & roundMask)) >> shift;
    const V v = q + offset;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// 16 bytes widened to 16-bit lanes. The lanes come back through a reference: a 32-byte vector
// returned by value from code built without AVX is a different calling convention, which clang
// refuses outright.
struct Widen {
    [[gnu::always_inline]] static void load(const uint8_t* p, i16x16& out)
    {
        u8x16 v;
        std::memcpy(&v, p, sizeof v);
        out = __builtin_convertvector(v, i16x16);
    }
};
#if defined(__x86_64__)
// The compiler splits the generic widening into halves; AVX2 does it in one instruction.
struct WidenAVX2 {
    [[gnu::target("avx2")]] static void load(const uint8_t* p, i16x16& out)
    {
        out = reinterpret_cast<i16x16>(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
};
#endif

inline u8x16 load8x16(const uint8_t* p)
{
    u8x16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The bytes that `mask` marks come from `keep`, the rest from `v`.
inline u8x16 keepMasked(u8x16 v, const uint8_t* keep, const uint8_t* mask)
{
    if (!mask)
        return v;
    const u8x16 m = load8x16(mask);
    return (v & ~m) | (load8x16(keep) & m);
}

template <bool Corners, class W>
[[gnu::always_inline]] inline void convolveRow16(const uint8_t* __restrict up, const uint8_t* __restrict mid,
                                                 const uint8_t* __restrict dn, uint8_t* __restrict out,
                                                 int64_t begin, int64_t end, int64_t P, const Lanes16& l,
                                                 const uint8_t* __restrict alphaMask)
{
    const int16_t k0 = l.k[0], k1 = l.k[1], k2 = l.k[2], k3 = l.k[3], k4 = l.k[4], k5 = l.k[5],
                  k6 = l.k[6], k7 = l.k[7], k8 = l.k[8];
    const int16_t roundMask = l.roundMask, offset = l.offset;
    const int shift = l.shift;
    int64_t j = begin;
    for (; j + kLanes <= end; j += kLanes) {
        i16x16 n, w, c, e, so;
        W::load(up + j, n);
        W::load(mid + j - P, w);
        W::load(mid + j, c);
        W::load(mid + j + P, e);
        W::load(dn + j, so);
        i16x16 s = n * k1 + w * k3 + c * k4 + e * k5 + so * k7;
        if constexpr (Corners) {
            i16x16 nw, ne, sw, se;
            W::load(up + j - P, nw);
            W::load(up + j + P, ne);
            W::load(dn + j - P, sw);
            W::load(dn + j + P, se);
            s += nw * k0 + ne * k2 + sw * k6 + se * k8;
        }
        const u8x16 r = keepMasked(__builtin_convertvector(divideAndClamp(s, roundMask, shift, offset), u8x16),
                                   mid + j, alphaMask ? alphaMask + j : nullptr);
        std::memcpy(out + j, &r, sizeof r);
    }
    for (; j < end; ++j) {
        if (alphaMask && alphaMask[j]) {
            out[j] = mid[j];
            continue;
        }
        int32_t s = up[j] * k1 + mid[j - P] * k3 + mid[j] * k4 + mid[j + P] * k5 + dn[j] * k7;
        if constexpr (Corners)
            s += up[j - P] * k0 + up[j + P] * k2 + dn[j - P] * k6 + dn[j + P] * k8;
        out[j] = static_cast<uint8_t>(divideAndClamp(static_cast<int16_t>(s), roundMask, shift, offset));
    }
}

using ConvolveRow = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int64_t, int64_t,
                            int64_t, const Lanes16&, const uint8_t*);

template <bool Corners>
void convolveRowBaseline(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, uint8_t* out, int64_t begin,
                         int64_t end, int64_t P, const Lanes16& l, const uint8_t* alphaMask)
{
    convolveRow16<Corners, Widen>(up, mid, dn, out, begin, end, P, l, alphaMask);
}

#if defined(__x86_64__)
template <bool Corners>
[[gnu::target("avx2"), gnu::flatten]] void convolveRowAVX2(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, uint8_t* out,
                                             int64_t begin, int64_t end, int64_t P, const Lanes16& l,
                                             const uint8_t* alphaMask)
{
    convolveRow16<Corners, WidenAVX2>(up, mid, dn, out, begin, end, P, l, alphaMask);
}
#endif

ConvolveRow convolveRowFor(bool corners)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return corners ? convolveRowAVX2<true> : convolveRowAVX2<false>;
#endif
    return corners ? convolveRowBaseline<true> : convolveRowBaseline<false>;
}

} // namespace

// ---- format test, table, scaling ---------------------------------------------------------

bool canFilter(const NSBitmapImageRep& self)
{
    return self.numberOfPlanes() == 1 && self.bitsPerSample() == 8 && self.bitsPerPixel() % 8 == 0 &&
           self.bitmapFormat() == 0;
}

void _applyTransformationTable(NSBitmapImageRep& self, const unsigned char table[256])
{
    const auto px = detail::pixelsOf(self);
    if (!px)
        return;
    for (int64_t y = px->H - 1; y >= 0; --y) {
        unsigned char* p = px->row(y);
        if (!px->alpha) {
            for (int64_t i = 0; i < px->C * px->W; ++i)
                p[i] = table[p[i]];
            continue;
        }
        for (int64_t x = 0; x < px->W; ++x, p += px->P)
            for (int64_t s = 0; s < px->C; ++s)
                p[s] = table[p[s]];
    }
}

void scaleWithDivisor(NSBitmapImageRep& self, float divisor, float andOffset)
{
    if (!canFilter(self) || divisor == 0.0f || (andOffset == 0.0f && divisor == 1.0f))
        return;
    unsigned char table[256];
    const float bias = andOffset + 0.5f;
    for (int i = 255; i >= 0; --i) {
        const float v = static_cast<float>(i) / divisor + bias;
        // Clamped before the truncation so that no out-of-range float is converted; the
        // thresholds are the same as for the truncated value (and NaN counts as low).
        table[i] = !(v >= 1.0f) ? 0 : v >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(v));
    }
    _applyTransformationTable(self, table);
}

// ---- convolutions ------------------------------------------------------------------------

void applyMatrixFilter(NSBitmapImageRep& self, const int32_t kernel[9], int32_t divisor,
                       int32_t offset, MatrixCallback callback)
{
    if (!kernel || divisor == 0)
        return;
    const auto px = detail::windowedPixels(self, 3);
    if (!px)
        return;
    const int64_t P = px->P;
    using Rows = detail::RowWindow3::Rows;

    if (!callback) {
        if (const auto lanes = lanes16For(kernel, divisor, offset)) {
            const ConvolveRow row = convolveRowFor(lanes->corners);
            detail::filterInteriorRows3(*px, [&](const Rows& r, uint8_t* out, const uint8_t* alphaMask) {
                row(r.up, r.mid, r.dn, out, P, (px->W - 1) * P, P, *lanes, alphaMask);
            });
            return;
        }
    }

    const int64_t k0 = kernel[0], k1 = kernel[1], k2 = kernel[2], k3 = kernel[3], k4 = kernel[4],
                  k5 = kernel[5], k6 = kernel[6], k7 = kernel[7], k8 = kernel[8];
    // Only colour samples are computed here, so the alpha samples are never touched.
    detail::filterInteriorRows3(*px, [&](const Rows& r, uint8_t* out, const uint8_t*) {
        const uint8_t *up = r.up, *mid = r.mid, *dn = r.dn;
        for (int64_t x = 1; x < px->W - 1; ++x) {
            for (int64_t s = 0; s < px->C; ++s) {
                const int64_t j = x * P + s;
                const int64_t sum = k0 * up[j - P] + k1 * up[j] + k2 * up[j + P] + k3 * mid[j - P] +
                                    k4 * mid[j] + k5 * mid[j + P] + k6 * dn[j - P] + k7 * dn[j] +
                                    k8 * dn[j + P];
                out[j] = filtered(sum, divisor, offset, mid[j], callback);
            }
        }
    });
}

void applyMatrixesFilter(NSBitmapImageRep& self, const int32_t* matrixes, uint64_t count,
                         uint64_t size, int32_t divisor, int32_t offset, MatrixCallback callback)
{
    if (!matrixes || count == 0 || size < 2 || size % 2 == 0 || divisor == 0)
        return;
    const auto px = detail::windowedPixels(self, size);
    if (!px)
        return;
    const auto n = static_cast<int64_t>(size);
    const int64_t half = n / 2;
    const std::vector<int64_t> offsets = detail::windowOffsets(*px, n);
    if (offsets.empty())
        return;
    const ScratchCopy copy(*px);
    if (!copy)
        return;
    const int64_t taps = n * n;

    for (int64_t s = px->C - 1; s >= 0; --s) {
        for (uint64_t m = 0; m < count; ++m) {
            const int32_t* matrix = matrixes + m * static_cast<uint64_t>(taps);
            for (int64_t y = px->H - half - 1; y >= half; --y) {
                const uint8_t* in = copy.row(y);
                uint8_t* out = px->row(y);
                for (int64_t x = half; x < px->W - half; ++x) {
                    const int64_t j = x * px->P + s;
                    const uint8_t* centre = in + j;
                    // Wrapping sums: only a window of more than 2^24 taps could overflow.
                    uint64_t sum = 0;
                    for (int64_t i = 0; i < taps; ++i)
                        sum += static_cast<uint64_t>(static_cast<int64_t>(matrix[i]) * centre[offsets[i]]);
                    out[j] = filtered(static_cast<int64_t>(sum), divisor, offset, in[j], callback);
                }
            }
        }
    }
}

void sharpenLight(NSBitmapImageRep& self) { applyMatrixFilter(self, _sharpenLight, 4, 0, nullptr); }
void sharpenMedium(NSBitmapImageRep& self) { applyMatrixFilter(self, _sharpenMedium, 2, 0, nullptr); }
void sharpenStrong(NSBitmapImageRep& self) { applyMatrixFilter(self, _sharpenStrong, 1, 0, nullptr); }

// ---- image-level forwarding --------------------------------------------------------------

using detail::forEachBitmap;

bool canFilter(const NSImage& self)
{
    for (const auto& rep : self.representations())
        if (auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(rep); bitmap && canFilter(*bitmap))
            return true;
    return false;
}

void scaleWithDivisor(NSImage& self, float divisor, float andOffset)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { scaleWithDivisor(b, divisor, andOffset); });
}

void applyMatrixFilter(NSImage& self, const int32_t kernel[9], int32_t divisor, int32_t offset,
                       MatrixCallback callback)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { applyMatrixFilter(b, kernel, divisor, offset, callback); });
}

void applyMatrixesFilter(NSImage& self, const int32_t* matrixes, uint64_t count, uint64_t size,
                         int32_t divisor, int32_t offset, MatrixCallback callback)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) {
        applyMatrixesFilter(b, matrixes, count, size, divisor, offset, callback);
    });
}

void sharpenLight(NSImage& self) { applyMatrixFilter(self, _sharpenLight, 4, 0, nullptr); }
void sharpenMedium(NSImage& self) { applyMatrixFilter(self, _sharpenMedium, 2, 0, nullptr); }
void sharpenStrong(NSImage& self) { applyMatrixFilter(self, _sharpenStrong, 1, 0, nullptr); }

} // namespace Filter
