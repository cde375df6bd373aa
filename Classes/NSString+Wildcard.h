#pragma once
/// @file
/// Wildcard patterns in two syntaxes, without escapes. The wildcard syntax has "?" for any one
/// unit and "*" for any run of units. The Unix syntax adds bracketed classes: "[abc]", ranges
/// "[a-z]", negation "[^...]" (only first), "|" between members, which is ignored. In a class the
/// unit before a "-" is the range's lower bound whatever it is ("[-z]" starts at "["), the unit
/// after it the upper bound even when that is "]"; a class without "]" runs to the pattern's end;
/// "[]" matches nothing and "[^]" any one unit; "]" outside a class is itself.
///
/// The matchers never backtrack further than the last "*", so they read at most the string's
/// length times the pattern's units, whatever the number of stars. (A pattern with a range that
/// ends in "]" is matched at all its positions at once instead: one more factor of its length.)
#include <QString>
#include <QStringList>
#include <optional>

#include "Classes/NSCharacters.h"

// What optimizeWildcard learnt of a pattern besides its type.
struct WildcardSummary {
    // 1 when the compacted pattern begins with "*".
    int startsWithStar = 0;
    // The compacted length, or for the prefix, suffix and substring types the part to compare
    // (see optimizeWildcard).
    qint64 length = 0;
    // The pattern's length after compaction.
    qint64 compactedLength = 0;
};

// Buffers run from the first unit to just past the last. A table, when given, maps the
// string's units as they are compared; the pattern is expected to be mapped already.
bool stringMatchesWildcard(const char16_t* s, const char16_t* sEnd, const char16_t* p,
                           const char16_t* pEnd);
bool stringMatchesWildcardUsingUnicharTable(const char16_t* s, const char16_t* sEnd,
                                            const char16_t* p, const char16_t* pEnd,
                                            const char16_t* table);
bool stringMatchesUnixWildcard(const char16_t* s, const char16_t* sEnd, const char16_t* p,
                               const char16_t* pEnd);
bool stringMatchesUnixWildcardUsingUnicharTable(const char16_t* s, const char16_t* sEnd,
                                                const char16_t* p, const char16_t* pEnd,
                                                const char16_t* table);

// Compacts the pattern in place (star runs to one star, "|" out of classes, classes of nothing
// but "-", "^" and "|" removed) and answers its type:
//   0 plain word            1 word with "?"           2 prefix ("abc*")
//   3 suffix ("*abc")       4 substring ("*abc*")     5 other use of "*" (or "*" with "?")
//   6 classes, other stars  7 classes, one final "*"  8 classes, one leading "*"
//   9 classes, no "*"      10 invalid: no literal, too few literals for its stars, a stray "]",
//                             a "[" inside a class or a class without "]"
// For types 2 to 4 the summary's length is the number of literals, for 7 and 8 the compacted
// length less the star, otherwise the compacted length. An invalid pattern leaves the summary
// as it was.
int optimizeWildcard(char16_t* p, char16_t* pEnd, WildcardSummary* summary, qint64 minLiterals);
// The least length of a matching string: "*" counts nothing, a class one, every other unit one.
qint64 minWildcardLen(const char16_t* p, const char16_t* pEnd);
// The number of elements, or the largest qint64 (unbounded) once there is a "*"; 0 when empty.
qint64 maxWildcardLen(const char16_t* p, const char16_t* pEnd);
void prepareWildcardUsingUnicharTable(char16_t* p, char16_t* pEnd, const char16_t* table);
// Folding options: 1 ignores case, 2 diacritics. Null (exact) for 0; built on demand otherwise.
const char16_t* unicharTableForWildcardComparison(int options);
// Folding with b makes folding with a redundant (b is a, or a's folding followed by more).
bool isUnicharTablePartOfConversionTable(const char16_t* a, const char16_t* b);

namespace WildcardExtensions {

// False for an empty receiver or pattern; the pattern "*" matches every other string.
bool isLikeWildcard(const QString& self, const QString& pattern);
bool isCaseInsensitiveLikeWildcard(const QString& self, const QString& pattern);
bool isLikeUnixWildcard(const QString& self, const QString& pattern);
bool isCaseInsensitiveLikeUnixWildcard(const QString& self, const QString& pattern);

// The receiver taken as a pattern: its type (optimizeWildcard; 0 when empty) and least length.
int wildcardType(const QString& self);
qint64 wildcardLength(const QString& self);

// Words cut by the wildcard separators, a bracketed class kept inside its word.
std::optional<QStringList> wordsUsingWildcardSeparation(const QString& self, bool* hyphenated);
qint64 numberOfWordsUsingWildcardSeparation(const QString& self);

void initSeparatorsAndTables();
void initWildcardSeparators();
void initWildcardTables();
// The word separators without "*", "?", "[" and "]".
const unsigned char* defaultWildcardSeparators();

// A setting kept for callers that compare patterns loosely; nothing here reads it.
double minWildcardFuzzyAnalogy();
void setMinWildcardFuzzyAnalogy(double analogy);

} // namespace WildcardExtensions
