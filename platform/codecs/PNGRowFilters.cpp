#include "platform/codecs/PNGRowFilters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace codecs::png {

namespace {

#if !defined(__SSE2__)
uint8_t paethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}
#else
// A pixel's channels side by side in 16-bit lanes. The filters that look left (Sub, Avg,
// Paeth) form a chain from pixel to pixel, so they go a pixel at a time, the chain kept short.
namespace lanes {

template <size_t bpp>
__m128i load(const uint8_t* p)
{
    uint32_t v;
    if constexpr (bpp == 4) {
        std::memcpy(&v, p, 4);
    } else {
        // Put together in a register: a 3-byte copy went through the stack, and its 4-byte
        // read of smaller writes stalled every pixel.
        uint16_t low;
        std::memcpy(&low, p, 2);
        v = uint32_t(low) | uint32_t(p[2]) << 16;
    }
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}

template <size_t bpp>
void store(uint8_t* p, __m128i v)
{
    const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    std::memcpy(p, &out, bpp);
}

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

inline __m128i select(__m128i mask, __m128i ifSet, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

// `x` (the filtered byte) plus Paeth's choice among the left, upper and upper-left pixels a, b
// and c, modulo 256. Only a comes from the pixel before, so what does not depend on it is
// worked out beside the chain: the distances are |b - c|, |a - c| and |(a - c) + (b - c)|.
inline __m128i paeth(__m128i x, __m128i a, __m128i b, __m128i c)
{
    const __m128i up = _mm_sub_epi16(b, c);
    const __m128i pa = abs16(up);
    const __m128i left = _mm_sub_epi16(a, c);
    const __m128i pb = abs16(left), pc = abs16(_mm_add_epi16(left, up));
    // b unless pb > pc; a unless pa > min(pb, pc).
    const __m128i bOrC = select(_mm_cmpgt_epi16(pb, pc), c, b);
    const __m128i predicted = select(_mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)), bOrC, a);
    return _mm_and_si128(_mm_add_epi16(x, predicted), _mm_set1_epi16(0xFF));
}

// `rows` consecutive Paeth rows `stride` apart, the first below `up`. Each row runs a pixel
// behind the one above it, whose pixels it looks up at: the rows' chains are independent of
// one another, so the processor overlaps them.
template <size_t bpp, size_t rows>
void paethRows(uint8_t* first, size_t stride, const uint8_t* up, size_t n)
{
    // Kept in registers: the rows are unrolled below, so no index into these is dynamic.
    __m128i a[rows], c[rows];
    for (size_t k = 0; k < rows; ++k)
        a[k] = c[k] = _mm_setzero_si128();
    // Row k at its pixel `at`, the one above it done there and at the pixel before.
    const auto step = [&]<size_t k>(size_t at) {
        uint8_t* row = first + k * stride;
        __m128i b;
        if constexpr (k == 0)
            b = load<bpp>(up + at);
        else
            b = a[k - 1];
        a[k] = paeth(load<bpp>(row + at), a[k], b, c[k]);
        store<bpp>(row + at, a[k]);
        c[k] = b;
    };
    // Row 0 at pixel i and every row below where it has got to, from the bottom row up, so
    // that each takes the pixel above before that row moves on.
    const auto all = [&]<size_t... k>(std::index_sequence<k...>, size_t i) {
        (step.template operator()<rows - 1 - k>(i - (rows - 1 - k) * bpp), ...);
    };
    const auto some = [&]<size_t... k>(std::index_sequence<k...>, size_t i) {
        const auto one = [&]<size_t r>() {
            if (i >= r * bpp && i - r * bpp < n)
                step.template operator()<r>(i - r * bpp);
        };
        (one.template operator()<rows - 1 - k>(), ...);
    };
    const auto sequence = std::make_index_sequence<rows>{};
    const size_t lag = (rows - 1) * bpp;
    size_t i = 0;
    for (; i < lag; i += bpp)
        some(sequence, i);
    for (; i < n; i += bpp)
        all(sequence, i);
    for (; i < n + lag; i += bpp)
        some(sequence, i);
}

template <size_t bpp>
void sub(uint8_t* row, size_t n)
{
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += bpp) {
        a = _mm_and_si128(_mm_add_epi16(load<bpp>(row + i), a), _mm_set1_epi16(0xFF));
        store<bpp>(row + i, a);
    }
}

template <size_t bpp>
void average(uint8_t* row, const uint8_t* up, size_t n)
{
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += bpp) {
        const __m128i half = _mm_srli_epi16(_mm_add_epi16(a, load<bpp>(up + i)), 1);
        a = _mm_and_si128(_mm_add_epi16(load<bpp>(row + i), half), _mm_set1_epi16(0xFF));
        store<bpp>(row + i, a);
    }
}

} // namespace lanes
#endif

// Undoes the row's filter in place against the row above (zeros above the first); false for a
// filter the format does not have.
bool unfilterRow(uint8_t filter, uint8_t* row, const uint8_t* up, size_t n, int bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
#if defined(__SSE2__)
        if (bpp == 4)
            lanes::sub<4>(row, n);
        else
            lanes::sub<3>(row, n);
#else
        for (size_t i = size_t(bpp); i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - bpp]);
#endif
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = uint8_t(row[i] + up[i]);
        return true;
    case 3:
#if defined(__SSE2__)
        if (bpp == 4)
            lanes::average<4>(row, up, n);
        else
            lanes::average<3>(row, up, n);
#else
        for (size_t i = 0; i < size_t(bpp) && i < n; ++i)
            row[i] = uint8_t(row[i] + (up[i] >> 1));
        for (size_t i = size_t(bpp); i < n; ++i)
            row[i] = uint8_t(row[i] + ((row[i - bpp] + up[i]) >> 1));
#endif
        return true;
    case 4:
#if defined(__SSE2__)
        if (bpp == 4)
            lanes::paethRows<4, 1>(row, 0, up, n);
        else
            lanes::paethRows<3, 1>(row, 0, up, n);
#else
        for (int i = 0; i < bpp && size_t(i) < n; ++i)
            row[i] = uint8_t(row[i] + up[i]);
        for (size_t i = size_t(bpp); i < n; ++i)
            row[i] = uint8_t(row[i] + paethPredictor(row[i - bpp], up[i], up[i - bpp]));
#endif
        return true;
    default:
        return false;
    }
}

} // namespace

// Runs of Paeth rows, how photographs are mostly filtered, go four at a time.
bool unfilterRows(uint8_t* first, size_t count, size_t stride, const uint8_t* above, int bpp)
{
    const size_t n = stride - 1;
    for (size_t y = 0; y < count;) {
        uint8_t* line = first + y * stride;
        const uint8_t* up = (y ? line - stride : above) + 1;
#if defined(__SSE2__)
        constexpr size_t kRun = 4;
        if (line[0] == 4 && y + kRun <= count) {
            size_t run = 1;
            while (run < kRun && line[run * stride] == 4)
                ++run;
            if (run == kRun) {
                if (bpp == 4)
                    lanes::paethRows<4, kRun>(line + 1, stride, up, n);
                else
                    lanes::paethRows<3, kRun>(line + 1, stride, up, n);
                y += kRun;
                continue;
            }
        }
#endif
        if (!unfilterRow(line[0], line + 1, up, n, bpp))
            return false;
        ++y;
    }
    return true;
}

} // namespace codecs::png
