#pragma once
/// @file
/// The lowest layer of the text utilities: membership bitmaps ("reps") and conversion tables over
/// the 65,536 UTF-16 units, and plain functions that compare and search raw unit buffers with
/// them. Surrogates are ordinary units, in no letter class, mapping to themselves.
///
/// Every rep and table is built from ICU on its first request, exactly once even under concurrent
/// first requests, and kept for the life of the process; every accessor builds on demand, so no
/// initialization call is ever needed. Buffers are (pointer, length); a null pointer or a length
/// of zero or less is an empty buffer. Byte strings ("chars") are 8-bit buffers whose bytes
/// stand for the units U+0000 to U+00FF (Latin-1); they are meant for ASCII.
#include <QByteArray>
#include <cstdint>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSStringEncoding.h"

// ---- character-set reps ---------------------------------------------------------------------

// A rep is 8192 bytes: unit c is a member when bit (c & 7) of byte (c >> 3) is set.
inline bool isCharacterInSetRep(const unsigned char* rep, char16_t c)
{
    return (rep[c >> 3] >> (c & 7)) & 1;
}

// The 8192-byte membership bitmap of a platform set (a copy: it outlives the set).
QByteArray bitmap(const NSCharacterSet& set);

const unsigned char* emptyCharacterSetRep();
// Zs, U+0009 and U+0000.
const unsigned char* spaceCharacterSetRep();
// Z*, U+000A to U+000D, U+0085 and U+0000, U+0003, U+0009, U+00A0, U+FEFF, U+FFFC, U+2028, U+2029.
const unsigned char* whiteCharacterSetRep();
// L* and M*.
const unsigned char* alphaCharacterSetRep();
// L*, M* and N*.
const unsigned char* alphaNumCharacterSetRep();
// Nd.
const unsigned char* digitCharacterSetRep();
// Ll.
const unsigned char* lowerCharacterSetRep();
// Lu and Lt.
const unsigned char* upperCharacterSetRep();

// The smallest / largest unit of the letter rep; 0 when it has none.
char16_t firstAlphaCharacter();
char16_t lastAlphaCharacter();

// ---- conversion tables ----------------------------------------------------------------------
// 65,536 entries, entry c being what unit c becomes. Only the units of one class are converted,
// and only when the result is a single unit, so a table never changes a string's length.

// Upper-case letters (Lu, Lt) to their root-locale lower-case form.
const char16_t* initLowerCharsTable();
// Lower-case letters (Ll) to their root-locale upper-case form.
const char16_t* initUpperCharsTable();
// Letters (L*, M*) without their diacritics: the canonical decomposition, combining marks dropped.
const char16_t* initUmlautsCharsTable();
// lower[umlauts[c]] and upper[umlauts[c]]: diacritics go first, so U+0130 reaches U+0069.
const char16_t* initLowerUmlautsCharsTable();
const char16_t* initUpperUmlautsCharsTable();

char16_t toLower(char16_t c);
char16_t toUpper(char16_t c);
// umlauts[c]: the result may still be above 127.
char16_t umlautsToAscii(char16_t c);
char16_t umlautsToLowerAscii(char16_t c);
char16_t umlautsToUpperAscii(char16_t c);
// umlauts[c] when that is ASCII, else a space; the two others then change the ASCII case.
char16_t toAscii(char16_t c);
char16_t toLowerAscii(char16_t c);
char16_t toUpperAscii(char16_t c);

// ---- conversions ----------------------------------------------------------------------------
// Statuses are ICU's: 0 on success; U_BUFFER_OVERFLOW_ERROR when the output does not fit (nothing
// is cut silently); U_INVALID_CHAR_FOUND for ill-formed input (lone surrogates included). The
// output length, when asked for, is written on success and is 0 on failure.

// Kept for callers that prepare the converters ahead; the UTF-8 conversions are ICU's stateless
// functions, so they need nothing made and are safe on every thread.
void initUnicodeConverters();
int convertUTF8ToUnicode(const char* src, int64_t srcBytes, char16_t* dst, int64_t dstUnits,
                         int64_t* outUnits = nullptr);
int convertUnicodeToUTF8(const char16_t* src, int64_t srcUnits, char* dst, int64_t dstBytes,
                         int64_t* outBytes = nullptr);
// False for an encoding without a converter, bytes it cannot map, or too small an output.
bool convertEncodingToUnicode(const char* src, int64_t srcBytes, NSStringEncoding encoding,
                              char16_t* dst, int64_t dstUnits, int64_t* outUnits);

// ---- buffer comparison ----------------------------------------------------------------------
// Negative when the first operand sorts first, 0 when equal, positive otherwise: the difference
// of the first two (mapped) units that differ, taken as unsigned values; else the sign of the
// length difference, so a proper prefix sorts first.

int fastCompareUnichars(const char16_t* a, int64_t la, const char16_t* b, int64_t lb);
// With a null table, the units as they are.
int fastCompareUnicharsUsingConversionTable(const char16_t* a, int64_t la, const char16_t* b,
                                            int64_t lb, const char16_t* table);
int fastCaseInsensitiveCompareUnichars(const char16_t* a, int64_t la, const char16_t* b, int64_t lb);
int fastCompareUnicharsWithChars(const char16_t* a, int64_t la, const char* s, int64_t ls);
int fastCaseInsensitiveCompareUnicharsWithChars(const char16_t* a, int64_t la, const char* s,
                                                int64_t ls);
int fastCompareChars(const char* s1, int64_t l1, const char* s2, int64_t l2);
int fastCaseInsensitiveCompareChars(const char* s1, int64_t l1, const char* s2, int64_t l2);

// ---- buffer search --------------------------------------------------------------------------
// The leftmost place in the haystack where the needle starts, or null; an empty needle, or one
// longer than the haystack, is never found. Case-insensitive forms go through the upper table.

const char16_t* fastContainsUnichars(const char16_t* h, int64_t lh, const char16_t* n, int64_t ln);
const char16_t* fastCaseInsensitiveContainsUnichars(const char16_t* h, int64_t lh,
                                                    const char16_t* n, int64_t ln);
const char16_t* fastUnicharsContainChars(const char16_t* h, int64_t lh, const char* s, int64_t ls);
const char16_t* fastCaseInsensitiveUnicharsContainChars(const char16_t* h, int64_t lh,
                                                        const char* s, int64_t ls);

// ---- set-filtered comparison ----------------------------------------------------------------
// Only the units that are in the rep count, in order: with the letter rep, two buffers that
// differ only in spaces, digits and punctuation are equal. A null rep answers false.

bool equalCharsOfCharacterSetRep(const char16_t* a, int64_t la, const char16_t* b, int64_t lb,
                                 const unsigned char* rep);
bool equalCharsNoCaseOfCharacterSetRep(const char16_t* a, int64_t la, const char16_t* b,
                                       int64_t lb, const unsigned char* rep);
// The in-rep units of b are a prefix of those of a.
bool hasPrefixCharsOfCharacterSetRep(const char16_t* a, int64_t la, const char16_t* b, int64_t lb,
                                     const unsigned char* rep);
bool hasPrefixCharsNoCaseOfCharacterSetRep(const char16_t* a, int64_t la, const char16_t* b,
                                           int64_t lb, const unsigned char* rep);
bool _equalCharsOfCharacterSetRep(const char16_t* a, int64_t la, const char16_t* b, int64_t lb,
                                  const unsigned char* rep, bool noCase, bool prefix);

// A capital, at least one small letter, a capital, a small letter ("GreenHouse"); only that
// first hump is looked at.
bool isMashedWordCharacters(const char16_t* units, int64_t length);
