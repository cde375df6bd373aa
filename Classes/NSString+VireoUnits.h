#pragma once
// Internal helpers of the string extensions: raw access to a string's units and the feed units.
#include <QString>

#include <algorithm>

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
