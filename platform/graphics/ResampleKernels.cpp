#include "platform/graphics/ResampleKernels.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace resample::kernels {

void horizontalRowScalar(const uint8_t* in, const int32_t* start, const int32_t* count, const int16_t* weights,
                         int32_t maxCount, int64_t width, bool opaque, int16_t* out)
{
    for (int64_t i = 0; i < width; ++i) {
        const uint8_t* p = in + int64_t(start[i]) * 4;
        const int16_t* wt = weights + i * maxCount;
        const int n = count[i];
        int32_t r = 0, g = 0, b = 0, a = 0;
        for (int j = 0; j < n; ++j, p += 4) {
            const int32_t k = wt[j];
            r += k * p[0];
            g += k * p[1];
            b += k * p[2];
            a += k * p[3];
        }
        // Q14 × 8 bits → keep 6 fractional bits for the vertical pass.
        out[i * 4 + 0] = int16_t((r + (1 << 7)) >> 8);
        out[i * 4 + 1] = int16_t((g + (1 << 7)) >> 8);
        out[i * 4 + 2] = int16_t((b + (1 << 7)) >> 8);
        out[i * 4 + 3] = opaque ? int16_t(255 << 6) : int16_t((a + (1 << 7)) >> 8);
    }
}

namespace {

// Q20 → 8 bits, clamped; colour never exceeds alpha in premultiplied pixels.
inline uint8_t fix(int32_t v) { return uint8_t(std::clamp((v + (1 << 19)) >> 20, 0, 255)); }

void verticalPixelsScalar(const int16_t* const* rows, const int16_t* wt, int n, int64_t from, int64_t to,
                          uint8_t* out)
{
    for (int64_t i = from; i < to; i += 4) {
        int32_t r = 0, g = 0, b = 0, a = 0;
        for (int j = 0; j < n; ++j) {
            const int32_t k = wt[j];
            const int16_t* p = rows[j] + i;
            r += k * p[0];
            g += k * p[1];
            b += k * p[2];
            a += k * p[3];
        }
        const uint8_t av = fix(a);
        out[i + 0] = std::min(fix(r), av);
        out[i + 1] = std::min(fix(g), av);
        out[i + 2] = std::min(fix(b), av);
        out[i + 3] = av;
    }
}

// Two Q14 weights side by side, as pmaddwd pairs them with two samples.
inline int32_t weightPair(int16_t first, int16_t second)
{
    return int32_t(uint32_t(uint16_t(first)) | (uint32_t(uint16_t(second)) << 16));
}

} // namespace

void verticalRowScalar(const int16_t* const* rows, const int16_t* weights, int n, int64_t width, uint8_t* out)
{
    verticalPixelsScalar(rows, weights, n, 0, width * 4, out);
}

[[gnu::target("sse4.1")]] void horizontalRowSSE41(const uint8_t* in, const int32_t* start, const int32_t* count,
                                                  const int16_t* weights, int32_t maxCount, int64_t width,
                                                  bool opaque, int16_t* out)
{
    // Two pixels r0 g0 b0 a0 r1 g1 b1 a1 become the pairs r0 r1, g0 g1, b0 b1, a0 a1.
    const __m128i pairs = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m128i round = _mm_set1_epi32(1 << 7);
    for (int64_t i = 0; i < width; ++i) {
        const uint8_t* p = in + int64_t(start[i]) * 4;
        const int16_t* wt = weights + i * maxCount;
        const int n = count[i];
        __m128i sum = _mm_setzero_si128();
        int j = 0;
        for (; j + 1 < n; j += 2, p += 8) {
            const __m128i px = _mm_shuffle_epi8(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))), pairs);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(px, _mm_set1_epi32(weightPair(wt[j], wt[j + 1]))));
        }
        if (j < n) {
            int32_t last;
            std::memcpy(&last, p, 4);
            const __m128i px = _mm_shuffle_epi8(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(last)), pairs);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(px, _mm_set1_epi32(weightPair(wt[j], 0))));
        }
        __m128i v = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sum, round), 8), _mm_setzero_si128());
        if (opaque)
            v = _mm_insert_epi16(v, 255 << 6, 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 4), v);
    }
}

[[gnu::target("avx2")]] void horizontalRowAVX2(const uint8_t* in, const int32_t* start, const int32_t* count,
                                               const int16_t* weights, int32_t maxCount, int64_t width, bool opaque,
                                               int16_t* out)
{
    // Four pixels at a time: pixels 0 1 pair up in the low lane, 2 3 in the high one, each
    // lane with its own two weights.
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m128i pairs128 = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i lanes = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m128i round = _mm_set1_epi32(1 << 7);
    for (int64_t i = 0; i < width; ++i) {
        const uint8_t* p = in + int64_t(start[i]) * 4;
        const int16_t* wt = weights + i * maxCount;
        const int n = count[i];
        __m256i wide = _mm256_setzero_si256();
        int j = 0;
        for (; j + 3 < n; j += 4, p += 16) {
            const __m256i px = _mm256_shuffle_epi8(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), pairs);
            int64_t four;
            std::memcpy(&four, wt + j, 8);
            const __m256i k = _mm256_permutevar8x32_epi32(_mm256_set1_epi64x(four), lanes);
            wide = _mm256_add_epi32(wide, _mm256_madd_epi16(px, k));
        }
        __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        for (; j + 1 < n; j += 2, p += 8) {
            const __m128i px =
                _mm_shuffle_epi8(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))), pairs128);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(px, _mm_set1_epi32(weightPair(wt[j], wt[j + 1]))));
        }
        if (j < n) {
            int32_t last;
            std::memcpy(&last, p, 4);
            const __m128i px = _mm_shuffle_epi8(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(last)), pairs128);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(px, _mm_set1_epi32(weightPair(wt[j], 0))));
        }
        __m128i v = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sum, round), 8), _mm_setzero_si128());
        if (opaque)
            v = _mm_insert_epi16(v, 255 << 6, 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 4), v);
    }
}

[[gnu::target("sse4.1")]] void verticalRowSSE41(const int16_t* const* rows, const int16_t* weights, int n,
                                                int64_t width, uint8_t* out)
{
    const __m128i round = _mm_set1_epi32(1 << 19);
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi32(255);
    const int64_t samples = width * 4;
    int64_t i = 0;
    for (; i + 8 <= samples; i += 8) { // two pixels
        __m128i lo = zero, hi = zero;
        int j = 0;
        for (; j + 1 < n; j += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j + 1] + i));
            const __m128i k = _mm_set1_epi32(weightPair(weights[j], weights[j + 1]));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), k));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k));
        }
        if (j < n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i));
            const __m128i k = _mm_set1_epi32(weightPair(weights[j], 0));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), k));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), k));
        }
        lo = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 20), zero), top);
        hi = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(_mm_add_epi32(hi, round), 20), zero), top);
        lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, 0xFF));
        hi = _mm_min_epi32(hi, _mm_shuffle_epi32(hi, 0xFF));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    verticalPixelsScalar(rows, weights, n, i, samples, out);
}

[[gnu::target("avx2")]] void verticalRowAVX2(const int16_t* const* rows, const int16_t* weights, int n,
                                             int64_t width, uint8_t* out)
{
    const __m256i round = _mm256_set1_epi32(1 << 19);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi32(255);
    const int64_t samples = width * 4;
    int64_t i = 0;
    for (; i + 16 <= samples; i += 16) { // four pixels; each 128-bit lane holds two
        __m256i lo = zero, hi = zero;
        int j = 0;
        for (; j + 1 < n; j += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j + 1] + i));
            const __m256i k = _mm256_set1_epi32(weightPair(weights[j], weights[j + 1]));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k));
        }
        if (j < n) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i));
            const __m256i k = _mm256_set1_epi32(weightPair(weights[j], 0));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), k));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), k));
        }
        lo = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, round), 20), zero), top);
        hi = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(hi, round), 20), zero), top);
        lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, 0xFF));
        hi = _mm256_min_epi32(hi, _mm256_shuffle_epi32(hi, 0xFF));
        // Per lane: pixels 0 1 (and 2 3) as bytes in the low 8 bytes; then the two lanes' halves.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(lo, hi), zero);
        const __m256i joined = _mm256_permute4x64_epi64(bytes, 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(joined));
    }
    verticalPixelsScalar(rows, weights, n, i, samples, out);
}

} // namespace resample::kernels
