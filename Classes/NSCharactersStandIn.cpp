// Stand-in for the character tables until they are merged.
#include "Classes/NSCharacters.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <vector>

namespace {
using Rep = std::array<unsigned char, 8192>;
// Byte c >> 3 holds the unit and bit c & 7 marks it: 'A' (0x41) sets bit 1 of byte 8. So 8192
// bytes cover all 65536 UTF-16 units.
void add(Rep& r, char16_t c) { r[c >> 3] |= (1u << (c & 7)); }
Rep repOf(uint32_t mask)
{
    Rep r{};
    // The counter is wider than 16 bits because a char16_t would wrap to 0 before reaching 0x10000
    // and the loop would not end.
    for (UChar32 c = 0; c < 0x10000; ++c)
        if (U_GET_GC_MASK(c) & mask)
            add(r, char16_t(c));
    return r;
}
using Table = std::vector<char16_t>;
template <class F>
Table tableOf(uint32_t mask, F f)
{
    Table t(0x10000);
    for (UChar32 c = 0; c < 0x10000; ++c) {
        t[c] = char16_t(c);
        if (U_GET_GC_MASK(c) & mask) {
            UChar src[1] = {UChar(c)}, dst[8];
            UErrorCode e = U_ZERO_ERROR;
            int32_t n = f(dst, src, e);
            // Only a one-unit result fits the table. On an error or a longer result the unit keeps
            // itself.
            if (U_SUCCESS(e) && n == 1)
                t[c] = dst[0];
        }
    }
    return t;
}
} // namespace

const unsigned char* spaceCharacterSetRep()
{
    // Built on the first call and kept until the process ends, so the pointer stays valid. NUL and
    // tab are controls, not space separators, and have to be added by hand.
    static Rep r = [] { Rep x = repOf(U_GC_ZS_MASK); add(x, 0); add(x, 9); return x; }();
    return r.data();
}
const unsigned char* whiteCharacterSetRep()
{
    static Rep r = [] {
        Rep x = repOf(U_GC_Z_MASK);
        for (char16_t c : {0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x00, 0x03, 0x09, 0xA0, 0xFEFF, 0xFFFC, 0x2028, 0x2029})
            add(x, c);
        return x;
    }();
    return r.data();
}
const unsigned char* alphaCharacterSetRep()
{
    static Rep r = repOf(U_GC_L_MASK | U_GC_M_MASK);
    return r.data();
}
const unsigned char* alphaNumCharacterSetRep()
{
    static Rep r = repOf(U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK);
    return r.data();
}
const unsigned char* digitCharacterSetRep()
{
    static Rep r = repOf(U_GC_ND_MASK);
    return r.data();
}
const char16_t* initLowerCharsTable()
{
    // Titlecase letters count too: U+01C5 becomes U+01C6.
    static Table t = tableOf(U_GC_LU_MASK | U_GC_LT_MASK, [](UChar* d, UChar* s, UErrorCode& e) { return u_strToLower(d, 8, s, 1, "", &e); });
    return t.data();
}
const char16_t* initUpperCharsTable()
{
    // "ß" stays as it is, since its uppercase "SS" takes two units.
    static Table t = tableOf(U_GC_LL_MASK, [](UChar* d, UChar* s, UErrorCode& e) { return u_strToUpper(d, 8, s, 1, "", &e); });
    return t.data();
}
const char16_t* initUmlautsCharsTable()
{
    static Table t = tableOf(U_GC_L_MASK | U_GC_M_MASK, [](UChar* d, UChar* s, UErrorCode& e) {
        const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(e);
        icu::UnicodeString out = n->normalize(icu::UnicodeString(s[0]), e);
        int32_t k = 0;
        // Drops the marks of the decomposed form: "é" becomes "e" plus U+0301 and leaves "e". A
        // lone mark leaves nothing, so k is 0 and tableOf keeps the mark.
        for (int32_t i = 0; i < out.length(); ++i)
            if (!(U_GET_GC_MASK(out[i]) & U_GC_M_MASK) && k < 8)
                d[k++] = out[i];
        return k;
    });
    return t.data();
}
const char16_t* initLowerUmlautsCharsTable()
{
    // Strips first, then changes case: "É" goes to "E", then "e".
    static Table t = [] { Table x(0x10000); for (int c = 0; c < 0x10000; ++c) x[c] = initLowerCharsTable()[initUmlautsCharsTable()[c]]; return x; }();
    return t.data();
}
const char16_t* initUpperUmlautsCharsTable()
{
    static Table t = [] { Table x(0x10000); for (int c = 0; c < 0x10000; ++c) x[c] = initUpperCharsTable()[initUmlautsCharsTable()[c]]; return x; }();
    return t.data();
}
char16_t toLower(char16_t c) { return initLowerCharsTable()[c]; }
char16_t toUpper(char16_t c) { return initUpperCharsTable()[c]; }
// Anything without an ASCII base letter becomes a space, such as "ø", which has no decomposition.
char16_t toAscii(char16_t c) { char16_t u = initUmlautsCharsTable()[c]; return u < 128 ? u : u' '; }
char16_t toLowerAscii(char16_t c) { char16_t u = toAscii(c); return u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u; }
char16_t toUpperAscii(char16_t c) { char16_t u = toAscii(c); return u >= 'a' && u <= 'z' ? char16_t(u - 32) : u; }
