/*
 * Inner loops of the resampler, each written plainly, for SSE4.1 and for AVX2. A horizontal loop
 * turns 8-bit RGBA into 16-bit samples with 6 fractional bits; a vertical loop blends several such
 * rows back into clamped 8-bit pixels. The wide horizontal loops need their weights regrouped by
 * wideTaps beforehand, and without that layout the tap-by-tap loops run. Sums are exact integers,
 * rounded once per pass and at the same point, so the order of adding does not matter and the sets
 * agree byte for byte. A change to rounding or clamping in one set has to be made in the others
 * too.
 */
#include "platform/graphics/ResampleKernels.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace resample::kernels {

// The plain form the vector loops must match. Weights of 8192 on samples 10 and 20 sum to 245760,
// and the shift by 8 gives 960, which is 15 with 6 fractional bits. An int16_t reaches just under
// 512 on that scale, which leaves room for overshoot from negative weights.
void horizontalRowScalar(const uint8_t* in, const HorizontalTaps& taps, int64_t width, bool opaque, int16_t* out)
{
    const int32_t *start = taps.start, *count = taps.count, maxCount = taps.maxCount;
    const int16_t* weights = taps.weights;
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
        // For an opaque source the fourth byte is ignored. 255 << 6 is what a full alpha would
        // have filtered to, and the vertical pass brings it back to exactly 255.
        out[i * 4 + 3] = opaque ? int16_t(255 << 6) : int16_t((a + (1 << 7)) >> 8);
    }
}

namespace {

// Q20 → 8 bits, clamped; colour never exceeds alpha in premultiplied pixels.
inline uint8_t fix(int32_t v) { return uint8_t(std::clamp((v + (1 << 19)) >> 20, 0, 255)); }

// The bounds count samples, four to a pixel, and must be multiples of four. The vector loops call
// this for the pixels left after their last full step, so i indexes the rows and the output alike.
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
        // Alpha comes first because it caps the colours. Filter overshoot can lift a colour above
        // its alpha, say 130 over 128, which is no valid premultiplied pixel; it is stored as 128.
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
    // Going through uint16_t stops a negative first weight from spreading its sign into the
    // second: -1 and 2 make 0x0002FFFF.
    return int32_t(uint32_t(uint16_t(first)) | (uint32_t(uint16_t(second)) << 16));
}

// The vertical loops make a row's weight pairs once, not once per step; a window wider than
// this (a reduction without the box shrink before it) takes the plain loop.
constexpr int kMostPairs = 256;

// An odd count pairs the last weight with 0, so five weights fill three pairs. The caller provides
// room for (n + 1) / 2 entries.
void makePairs(const int16_t* weights, int n, int32_t* pairs)
{
    for (int j = 0; j < n; j += 2)
        pairs[j / 2] = weightPair(weights[j], j + 1 < n ? weights[j + 1] : 0);
}

} // namespace

void verticalRowScalar(const int16_t* const* rows, const int16_t* weights, int n, int64_t width, uint8_t* out)
{
    verticalPixelsScalar(rows, weights, n, 0, width * 4, out);
}

namespace {

// One output pixel's window with 128 bits: each group of four taps is two halves of two pixels,
// spread and weighted as in a lane of the AVX2 loop.
[[gnu::target("sse4.1")]] inline __m128i windowSumSSE41(const uint8_t* p, const int16_t* k, int groups)
{
    // An index of -1 writes a zero byte, so one shuffle both widens the samples to 16 bits and
    // places the two pixels' equal channels side by side, ready for the multiply-add.
    const __m128i spread = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    __m128i sum = _mm_setzero_si128();
    // Each group reads 16 bytes of source and 16 weights, even where the weights are zero padding.
    // The whole window therefore has to lie inside the source, which wideTaps sees to.
    for (int g = 0; g < groups; ++g, p += 16, k += 16) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), spread);
        const __m128i b = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8)), spread);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k))));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 8))));
    }
    // Rounded once, after all groups are in, just as the plain loop does it.
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 7)), 8);
}

// The windowed taps, two output pixels to a store.
[[gnu::target("sse4.1")]] void horizontalWideSSE41(const uint8_t* in, const HorizontalTaps& taps, int64_t width,
                                                   bool opaque, int16_t* out)
{
    const int groups = taps.groups;
    // Weights per output pixel: four taps to a group, each repeated for four channels.
    const int64_t perPixel = int64_t(groups) * 16;
    const int16_t* w = taps.wideWeights;
    const auto window = [&](int64_t i, const int16_t* k) {
        return windowSumSSE41(in + int64_t(taps.wideStart[i]) * 4, k, groups);
    };
    int64_t i = 0;
    for (; i + 2 <= width; i += 2, w += 2 * perPixel) {
        // The pack narrows two pixels of four 32-bit sums to eight 16-bit samples. It saturates
        // where the plain loop casts, which gives the same result while the values fit 16 bits.
        __m128i v = _mm_packs_epi32(window(i, w), window(i + 1, w + perPixel));
        // Mask 0x88 selects words 3 and 7, the alphas of the two pixels.
        if (opaque)
            v = _mm_blend_epi16(v, _mm_set1_epi16(255 << 6), 0x88);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), v);
    }
    // The last pixel of an odd width. Half a register is stored, since a full store would run 8
    // bytes past the end of the row.
    if (i < width) {
        __m128i v = _mm_packs_epi32(window(i, w), _mm_setzero_si128());
        if (opaque)
            v = _mm_insert_epi16(v, 255 << 6, 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 4), v);
    }
}

} // namespace

// Takes the regrouped windows when wideTaps made them. Otherwise the source is narrower than a
// window, and the loop below reads exactly the taps each pixel has, two at a time.
[[gnu::target("sse4.1")]] void horizontalRowSSE41(const uint8_t* in, const HorizontalTaps& taps, int64_t width,
                                                  bool opaque, int16_t* out)
{
    if (taps.groups > 0)
        return horizontalWideSSE41(in, taps, width, opaque, out);
    const int32_t *start = taps.start, *count = taps.count, maxCount = taps.maxCount;
    const int16_t* weights = taps.weights;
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
        // An odd last tap is loaded as 4 bytes, because an 8-byte load could read past the end of
        // the source. Its missing partner counts as zero in both sample and weight.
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

namespace {

// Four taps of one pixel: the 16 bytes of source pixels p0 p1 p2 p3, in both lanes, spread to
// the pairs r0 r1, g0 g1, b0 b1, a0 a1 (low lane) and r2 r3 … (high lane) as 16-bit samples,
// times the weights laid out alike; each lane sums its two taps per channel.
[[gnu::target("avx2")]] inline __m256i fourTaps(const uint8_t* p, const int16_t* w, __m256i spread)
{
    const __m256i px = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), spread);
    return _mm256_madd_epi16(px, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
}

// Expects at least one group, since the first is added before the loop. A nonzero Groups makes the
// loop length a compile-time constant that can be unrolled fully. The two lanes of the result hold
// partial sums of different taps, which the caller still has to add together.
template <int Groups>
[[gnu::target("avx2")]] inline __m256i windowSum(const uint8_t* p, const int16_t* w, int groups, __m256i spread)
{
    __m256i sum = fourTaps(p, w, spread);
#pragma GCC unroll 8
    for (int g = 1; g < (Groups ? Groups : groups); ++g)
        sum = _mm256_add_epi32(sum, fourTaps(p + g * 16, w + g * 16, spread));
    return sum;
}

// The windowed taps, four output pixels per step: their sums meet in one register and leave as
// one store. `Groups` fixes the window for the common tap counts (0: read it from the taps).
template <int Groups>
[[gnu::target("avx2")]] void horizontalWideAVX2(const uint8_t* in, const HorizontalTaps& taps, int64_t width,
                                                bool opaque, int16_t* out)
{
    // A 256-bit byte shuffle cannot cross lanes. fourTaps therefore puts the same 16 bytes in
    // both, and the low half of this table picks pixels 0 and 1 while the high half picks 2 and 3.
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, //
                                            8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i round = _mm256_set1_epi32(1 << 7);
    const __m256i alpha = _mm256_set1_epi16(255 << 6);
    const int groups = taps.groups;
    const int64_t perPixel = int64_t(groups) * 16;
    const int32_t* start = taps.wideStart;
    const int16_t* w = taps.wideWeights;
    int64_t i = 0;
    for (; i + 4 <= width; i += 4, w += 4 * perPixel) {
        const __m256i s0 = windowSum<Groups>(in + int64_t(start[i]) * 4, w, groups, spread);
        const __m256i s1 = windowSum<Groups>(in + int64_t(start[i + 1]) * 4, w + perPixel, groups, spread);
        const __m256i s2 = windowSum<Groups>(in + int64_t(start[i + 2]) * 4, w + 2 * perPixel, groups, spread);
        const __m256i s3 = windowSum<Groups>(in + int64_t(start[i + 3]) * 4, w + 3 * perPixel, groups, spread);
        // Each sum's two lanes added: pixels 0 1 in one register, 2 3 in another.
        __m256i p01 = _mm256_add_epi32(_mm256_permute2x128_si256(s0, s1, 0x20), _mm256_permute2x128_si256(s0, s1, 0x31));
        // Selector 0x20 gathers the low lanes of both sums and 0x31 the high lanes, so one
        // addition finishes two pixels.
        __m256i p23 = _mm256_add_epi32(_mm256_permute2x128_si256(s2, s3, 0x20), _mm256_permute2x128_si256(s2, s3, 0x31));
        // Rounding waits until the lanes are joined; added to each lane earlier, it would count
        // twice.
        p01 = _mm256_srai_epi32(_mm256_add_epi32(p01, round), 8);
        p23 = _mm256_srai_epi32(_mm256_add_epi32(p23, round), 8);
        // The pack leaves pixels 0 2 | 1 3; the permute puts them in order.
        __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(p01, p23), 0xD8);
        // The mask applies to each lane alike, so it replaces the alphas of all four pixels.
        if (opaque)
            v = _mm256_blend_epi16(v, alpha, 0x88);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), v);
    }
    // Up to three pixels remain. w has moved along with i, so it already points at the weights of
    // the next pixel.
    for (; i < width; ++i, w += perPixel) {
        const __m256i s = windowSum<Groups>(in + int64_t(start[i]) * 4, w, groups, spread);
        const __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        __m128i v = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sum, _mm256_castsi256_si128(round)), 8),
                                    _mm_setzero_si128());
        if (opaque)
            v = _mm_insert_epi16(v, 255 << 6, 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 4), v);
    }
}

} // namespace

// Gives all output pixels a window of one length, a multiple of four taps, with zero weights
// filling the gaps. Say the longest count is 6, so the window is 8, and the source ends at 20: a
// pixel starting at 15 gets its window moved to 12. Its first tap is then tap 3 of the window, in
// group 0, high lane, second of its pair, and is written at 9, 11, 13 and 15.
WideTaps wideTaps(const int32_t* start, const int32_t* count, const int16_t* weights, int32_t maxCount,
                  int64_t outCount, int64_t srcLo, int64_t srcHi)
{
    WideTaps wide;
    int32_t most = 0;
    for (int64_t i = 0; i < outCount; ++i)
        most = std::max(most, count[i]);
    const int32_t groups = (most + 3) / 4;
    const int64_t window = int64_t(groups) * 4;
    // With groups left at 0 the horizontal kernels fall back to reading tap by tap. This covers an
    // empty output and a source range too narrow to hold one window.
    if (outCount <= 0 || groups == 0 || srcHi - srcLo < window)
        return wide;
    wide.groups = groups;
    wide.start.resize(size_t(outCount));
    wide.weights.assign(size_t(outCount) * size_t(window) * 4, 0);
    for (int64_t i = 0; i < outCount; ++i) {
        // Moved left where the window would pass srcHi. It cannot fall below srcLo, as the range
        // was found to be at least one window long.
        const int64_t first = std::min<int64_t>(start[i], srcHi - window);
        wide.start[size_t(i)] = int32_t(first);
        int16_t* out = &wide.weights[size_t(i) * size_t(window) * 4];
        const int16_t* k = weights + i * maxCount;
        // The real taps still fit after the move: they end at or before srcHi, which is where a
        // moved window ends.
        const uint32_t offset = uint32_t(start[i] - first);
        for (uint32_t j = 0; j < uint32_t(count[i]); ++j) {
            // Tap t of the window: group t / 4, lane (t / 2) % 2, second of its pair when odd;
            // each pair is repeated for the four channels.
            const uint32_t t = offset + j;
            // The step of 2 between the four copies matches the sample order r0 r1, g0 g1, b0 b1,
            // a0 a1 that the shuffles produce.
            int16_t* pair = out + (t >> 2) * 16 + ((t >> 1) & 1) * 8 + (t & 1);
            pair[0] = pair[2] = pair[4] = pair[6] = k[j];
        }
    }
    return wide;
}

[[gnu::target("avx2")]] void horizontalRowAVX2(const uint8_t* in, const HorizontalTaps& taps, int64_t width,
                                               bool opaque, int16_t* out)
{
    // Windows of up to 20 taps get a loop of fixed length; an unreduced Lanczos axis has at most
    // six taps and so uses two groups. Wider windows read their length at run time.
    switch (taps.groups) {
    case 0: break;
    case 1: return horizontalWideAVX2<1>(in, taps, width, opaque, out);
    case 2: return horizontalWideAVX2<2>(in, taps, width, opaque, out);
    case 3: return horizontalWideAVX2<3>(in, taps, width, opaque, out);
    case 4: return horizontalWideAVX2<4>(in, taps, width, opaque, out);
    case 5: return horizontalWideAVX2<5>(in, taps, width, opaque, out);
    default: return horizontalWideAVX2<0>(in, taps, width, opaque, out);
    }
    // A source narrower than a window: the taps one by one.
    const int32_t *start = taps.start, *count = taps.count, maxCount = taps.maxCount;
    const int16_t* weights = taps.weights;
    // Four pixels at a time: pixels 0 1 pair up in the low lane, 2 3 in the high one, each
    // lane with its own two weights.
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m128i pairs128 = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    // Copies the first weight pair over the low lane and the second over the high lane, to meet
    // pixels 0 1 and 2 3.
    const __m256i lanes = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m128i round = _mm_set1_epi32(1 << 7);
    for (int64_t i = 0; i < width; ++i) {
        const uint8_t* p = in + int64_t(start[i]) * 4;
        const int16_t* wt = weights + i * maxCount;
        const int n = count[i];
        __m256i wide = _mm256_setzero_si256();
        int j = 0;
        // Entered while four taps remain, so the 16 bytes of pixels and 8 bytes of weights loaded
        // here all belong to this pixel.
        for (; j + 3 < n; j += 4, p += 16) {
            const __m256i px = _mm256_shuffle_epi8(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), pairs);
            int64_t four;
            std::memcpy(&four, wt + j, 8);
            const __m256i k = _mm256_permutevar8x32_epi32(_mm256_set1_epi64x(four), lanes);
            wide = _mm256_add_epi32(wide, _mm256_madd_epi16(px, k));
        }
        // Folds the two lanes into one; the remaining taps are added in 128 bits.
        __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        // At most three taps are left, so this runs once or not at all, and the step after it
        // takes a last single tap.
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

// Handles two pixels per step and hands an odd last one to the plain loop. The source rows are
// taken in pairs, matching the weight pairs made beforehand.
[[gnu::target("sse4.1")]] void verticalRowSSE41(const int16_t* const* rows, const int16_t* weights, int n,
                                                int64_t width, uint8_t* out)
{
    // The pair array on the stack has room for 512 weights; a taller window takes the plain loop,
    // with the same result.
    if (n > 2 * kMostPairs)
        return verticalPixelsScalar(rows, weights, n, 0, width * 4, out);
    int32_t pairs[kMostPairs];
    makePairs(weights, n, pairs);
    const __m128i round = _mm_set1_epi32(1 << 19);
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi32(255);
    const int64_t samples = width * 4;
    int64_t i = 0;
    for (; i + 8 <= samples; i += 8) { // two pixels
        __m128i lo = zero, hi = zero;
        for (int j = 0; j < n; j += 2) {
            const __m128i k = _mm_set1_epi32(pairs[j / 2]);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i));
            // With an odd number of rows the last has no partner. Zeros stand in, so rows[n] is
            // never touched.
            const __m128i b = j + 1 < n ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j + 1] + i)) : zero;
            // Interleaving puts each sample of row j beside the same sample of row j + 1, in the
            // order of the weight pair. lo collects the first pixel and hi the second.
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), k));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k));
        }
        lo = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 20), zero), top);
        hi = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(_mm_add_epi32(hi, round), 20), zero), top);
        // Shuffle 0xFF copies the pixel's alpha to all four places, so the minimum caps the
        // colours and leaves alpha itself as it was. This comes after the clamp, the same order as
        // in the plain loop.
        lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, 0xFF));
        hi = _mm_min_epi32(hi, _mm_shuffle_epi32(hi, 0xFF));
        // The values are already within 0 to 255, so neither pack changes them.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    verticalPixelsScalar(rows, weights, n, i, samples, out);
}

namespace {

// Four pixels' sums (lanes: pixels 0 1 | 2 3, low and high halves of each) to RGBA8 with the
// plain loop's rounding, clamp and alpha bound.
[[gnu::target("avx2")]] inline void storeFourPixels(__m256i lo, __m256i hi, uint8_t* out)
{
    const __m256i round = _mm256_set1_epi32(1 << 19);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi32(255);
    lo = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, round), 20), zero), top);
    hi = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(hi, round), 20), zero), top);
    // The shuffle works within a lane and each lane holds one pixel, so every pixel is capped by
    // its own alpha.
    lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, 0xFF));
    hi = _mm256_min_epi32(hi, _mm256_shuffle_epi32(hi, 0xFF));
    // Per lane: pixels 0 1 (and 2 3) as bytes in the low 8 bytes; then the two lanes' halves.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(lo, hi), zero);
    // Selector 0x08 brings quarters 0 and 2 together, which are pixels 0 1 from the low lane and 2
    // 3 from the high one.
    const __m256i joined = _mm256_permute4x64_epi64(bytes, 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(joined));
}

} // namespace

// Works in steps of eight pixels, then four, then one by one. A width of 15 takes one step of
// eight, one of four and leaves three pixels to the plain loop.
[[gnu::target("avx2")]] void verticalRowAVX2(const int16_t* const* rows, const int16_t* weights, int n,
                                             int64_t width, uint8_t* out)
{
    if (n > 2 * kMostPairs)
        return verticalPixelsScalar(rows, weights, n, 0, width * 4, out);
    int32_t pairs[kMostPairs];
    makePairs(weights, n, pairs);
    // The row count rounded down to even. The main loop can then use rows[j + 1] without a test,
    // and a leftover row is added after it.
    const int whole = n & ~1;
    const __m256i zero = _mm256_setzero_si256();
    const int64_t samples = width * 4;
    int64_t i = 0;
    for (; i + 32 <= samples; i += 32) { // eight pixels, as two registers of four
        // Four separate sums: lo0 and hi0 for the first four pixels, lo1 and hi1 for the next
        // four.
        __m256i lo0 = zero, hi0 = zero, lo1 = zero, hi1 = zero;
        for (int j = 0; j < whole; j += 2) {
            const int16_t* ra = rows[j] + i;
            const int16_t* rb = rows[j + 1] + i;
            const __m256i k = _mm256_set1_epi32(pairs[j / 2]);
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ra));
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rb));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ra + 16));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rb + 16));
            lo0 = _mm256_add_epi32(lo0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a0, b0), k));
            hi0 = _mm256_add_epi32(hi0, _mm256_madd_epi16(_mm256_unpackhi_epi16(a0, b0), k));
            lo1 = _mm256_add_epi32(lo1, _mm256_madd_epi16(_mm256_unpacklo_epi16(a1, b1), k));
            hi1 = _mm256_add_epi32(hi1, _mm256_madd_epi16(_mm256_unpackhi_epi16(a1, b1), k));
        }
        if (whole < n) {
            const int16_t* ra = rows[whole] + i;
            // makePairs put 0 in the upper half of this last pair, in line with the zeros
            // interleaved below.
            const __m256i k = _mm256_set1_epi32(pairs[whole / 2]);
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ra));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ra + 16));
            lo0 = _mm256_add_epi32(lo0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a0, zero), k));
            hi0 = _mm256_add_epi32(hi0, _mm256_madd_epi16(_mm256_unpackhi_epi16(a0, zero), k));
            lo1 = _mm256_add_epi32(lo1, _mm256_madd_epi16(_mm256_unpacklo_epi16(a1, zero), k));
            hi1 = _mm256_add_epi32(hi1, _mm256_madd_epi16(_mm256_unpackhi_epi16(a1, zero), k));
        }
        storeFourPixels(lo0, hi0, out + i);
        storeFourPixels(lo1, hi1, out + i + 16);
    }
    // Fewer than eight pixels remain, so this runs at most once. The test for a missing partner
    // row stays inside the loop here.
    for (; i + 16 <= samples; i += 16) { // four pixels; each 128-bit lane holds two
        __m256i lo = zero, hi = zero;
        for (int j = 0; j < n; j += 2) {
            const __m256i k = _mm256_set1_epi32(pairs[j / 2]);
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i));
            const __m256i b = j + 1 < n ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j + 1] + i)) : zero;
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k));
        }
        storeFourPixels(lo, hi, out + i);
    }
    // i is still a multiple of four samples, as the plain loop requires; with nothing left over
    // the call does nothing.
    verticalPixelsScalar(rows, weights, n, i, samples, out);
}

} // namespace resample::kernels
