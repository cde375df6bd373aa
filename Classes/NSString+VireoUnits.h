#pragma once
/// @file
/// Internal helpers of the string extensions: raw access to a string's units and the feed units.
#include <QString>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vireo_text {

inline const char16_t* unitsOf(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.constData());
}

// Detaches the string first, as any write through QString::data() does.
inline char16_t* mutableUnitsOf(QString& s)
{
    return reinterpret_cast<char16_t*>(s.data());
}

// The eight units that end a line: LF, CR, FF, ETX, LS, PS, U+FFFC and U+FEFF.
inline bool isFeedUnit(char16_t c)
{
    if (c <= 0x0D)
        return c == 0x0A || c == 0x0D || c == 0x0C || c == 0x03;
    return c >= 0x2028 && (c <= 0x2029 || c == 0xFEFF || c == 0xFFFC);
}

// The index of the first feed unit at or after `from`, or n.
inline qsizetype nextFeedUnitPlain(const char16_t* u, qsizetype from, qsizetype n)
{
    for (qsizetype i = from; i < n; ++i) {
        if (isFeedUnit(u[i]))
            return i;
    }
    return n;
}

// The same, eight units at a time: only a block that holds a unit up to U+000D or from U+2028
// on is looked at unit by unit.
inline qsizetype nextFeedUnit(const char16_t* u, qsizetype from, qsizetype n)
{
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi16(0x0D);
    const __m128i high = _mm_set1_epi16(0x2027);
    const __m128i zero = _mm_setzero_si128();
    qsizetype i = from;
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        // Unsigned saturation: zero exactly where unit <= 0x0D, resp. unit >= 0x2028.
        const __m128i atMostLow = _mm_cmpeq_epi16(_mm_subs_epu16(units, low), zero);
        const __m128i atLeastHigh = _mm_cmpeq_epi16(_mm_subs_epu16(high, units), zero);
        if (_mm_movemask_epi8(_mm_or_si128(atMostLow, atLeastHigh)) != 0) {
            const qsizetype found = nextFeedUnitPlain(u, i, i + 8);
            if (found < i + 8)
                return found;
        }
    }
    return nextFeedUnitPlain(u, i, n);
#else
    return nextFeedUnitPlain(u, from, n);
#endif
}

// Removes the units the predicate picks in one pass; nothing is written when none is picked.
template <class Pick>
void removeUnits(QString& self, Pick pick)
{
    const char16_t* in = unitsOf(self);
    const qsizetype n = self.size();
    qsizetype i = std::find_if(in, in + n, pick) - in;
    if (i == n)
        return;
    char16_t* out = mutableUnitsOf(self);
    qsizetype kept = i;
    for (++i; i < n; ++i) {
        if (!pick(out[i]))
            out[kept++] = out[i];
    }
    self.truncate(kept);
}

} // namespace vireo_text
