/*
 * Matches strings against patterns in which a star takes a run of units and a question mark takes
 * one; the Unix form adds bracket classes. The entry points fix the dialect and the mapping of
 * string units as template arguments, and match() then runs either a backtracker that retries the
 * last star or a pass that tracks a set of pattern positions. Separately, optimizeWildcard
 * compacts a pattern in place and sorts it into numbered shapes. The state kept here is a
 * separator bitmap, built once on first use, and an atomic threshold.
 */
#include "Classes/NSString+Wildcard.h"

#include <QVarLengthArray>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "Classes/NSString+Separation.h"

namespace {

struct Exact {
    char16_t operator()(char16_t c) const { return c; }
};

// Indexes the table with the raw unit and no bounds check, so it needs an entry for all 65536
// values.
struct Through {
    const char16_t* table;
    char16_t operator()(char16_t c) const { return table[c]; }
};

// The pattern position after the class that starts at p ("[") when it admits x, else null.
// Where x is found the rest of the class is skipped to the next "]", which need not be the one
// that ends the class when a range ends in "]".
const char16_t* afterClass(const char16_t* p, const char16_t* pEnd, char16_t x)
{
    const char16_t* q = p + 1;
    if (q == pEnd)
        return nullptr;
    // '^' negates just in this first place; further in it is an ordinary member.
    const bool negated = *q == u'^';
    if (negated)
        ++q;
    bool member = false;
    while (q < pEnd) {
        const char16_t c = *q;
        if (c == u']') {
            ++q;
            break;
        }
        // '|' merely separates members, so a class cannot admit it by listing it.
        if (c == u'|') {
            ++q;
            continue;
        }
        if (c == u'-') {
            // A '-' that ends the pattern has no upper end to read, so the class ends here.
            if (q + 1 == pEnd) {
                ++q;
                break;
            }
            // The low end was already tried as a single unit on the round before. In "[a-z]" the
            // 'a' is compared alone, then '-' tests a to z and steps over the 'z', so q[1] is not
            // tested again.
            const char16_t low = q[-1], high = q[1];
            q += 2;
            if (low <= x && x <= high) {
                member = true;
                break;
            }
            continue;
        }
        ++q;
        if (c == x) {
            member = true;
            break;
        }
    }
    if (member) {
        while (q < pEnd && *q != u']')
            ++q;
        if (q < pEnd)
            ++q;
    }
    // Succeeds when exactly one of member and negated holds: "[^ab]" with 'c' finds no member and
    // returns the place after "]", with 'b' it returns null. A class left open ends with the
    // pattern.
    return member != negated ? q : nullptr;
}

// The pattern position after the element at p (not a star) when it admits x, else null.
template <bool Unix>
inline const char16_t* afterElement(const char16_t* p, const char16_t* pEnd, char16_t x)
{
    const char16_t c = *p;
    if (c == u'?')
        return p + 1;
    // Without Unix the bracket falls through to the plain comparison and matches itself.
    if (Unix && c == u'[')
        return afterClass(p, pEnd, x);
    return c == x ? p + 1 : nullptr;
}

// Every element takes exactly one unit and, once it matched, ends at a place that does not depend
// on the unit; so when a later star is reached, no earlier star need ever give up more units,
// and only the last star is retried.
template <bool Unix, class Map>
bool matchBacktrackingToLastStar(const char16_t* s, const char16_t* sEnd, const char16_t* p,
                                 const char16_t* pEnd, Map map)
{
    const char16_t* starP = nullptr;
    const char16_t* starS = nullptr;
    for (;;) {
        if (p < pEnd && *p == u'*') {
            // A run of stars equals one star, and a star at the end accepts whatever is left of
            // the string.
            while (p < pEnd && *p == u'*')
                ++p;
            if (p == pEnd)
                return true;
            // Remembers the retry point with the star having taken nothing yet; an earlier star's
            // point is overwritten for good.
            starP = p;
            starS = s;
            continue;
        }
        if (p == pEnd) {
            if (s == sEnd)
                return true;
        } else if (s < sEnd) {
            if (const char16_t* next = afterElement<Unix>(p, pEnd, map(*s))) {
                p = next;
                ++s;
                continue;
            }
        }
        // Fails once there is no star to widen or the last one has already taken the rest of the
        // string.
        if (!starP || starS == sEnd)
            return false;
        // Gives the star one more unit and restarts behind it. For "a*bc" on "abbc", 'c' fails at
        // index 2, the star takes the first 'b', and "bc" then matches from index 2.
        s = ++starS;
        p = starP;
    }
}

// A class holding a range that ends in "]" ends at a place that depends on the unit it
// admitted, which breaks the last-star argument. Those patterns run through every pattern
// position at once instead: still one pass over the string.
template <class Map>
bool matchAllPositions(const char16_t* s, const char16_t* sEnd, const char16_t* p,
                       const char16_t* pEnd, Map map)
{
    const qsizetype m = pEnd - p;
    // A set entry i means that the first i pattern units can match the string read so far; entry m
    // stands for the whole pattern, hence the extra slot.
    QVarLengthArray<char, 256> now(m + 1), next(m + 1);
    const auto closeOverStars = [&](QVarLengthArray<char, 256>& active) {
        // Going upwards carries a position through a whole run of stars in one sweep: in "**a"
        // entry 0 sets 1, and 1 sets 2.
        for (qsizetype i = 0; i < m; ++i)
            if (active[i] && p[i] == u'*')
                active[i + 1] = 1;
    };
    std::memset(now.data(), 0, size_t(m + 1));
    now[0] = 1;
    closeOverStars(now);
    for (; s < sEnd; ++s) {
        std::memset(next.data(), 0, size_t(m + 1));
        bool any = false;
        const char16_t x = map(*s);
        for (qsizetype i = 0; i < m; ++i) {
            if (!now[i])
                continue;
            if (p[i] == u'*') {
                // The star takes this unit and stays active; the step to the position behind it is
                // made by closeOverStars.
                next[i] = 1;
                any = true;
            } else if (const char16_t* q = afterElement<true>(p + i, pEnd, x)) {
                // A class can end several units on, so the new index comes from the returned
                // pointer, not from i + 1.
                next[q - p] = 1;
                any = true;
            }
        }
        if (!any)
            return false;
        closeOverStars(next);
        std::swap(now, next);
    }
    return now[m] != 0;
}

// In "[a-]b]" the unit 'a' leaves the class at index 4 but 'b' leaves it at 6, which is the case
// that needs position tracking. The test also fires on "-]" outside a class; that costs speed, not
// the result.
bool hasRangeEndingInBracket(const char16_t* p, const char16_t* pEnd)
{
    for (const char16_t* q = p; q + 1 < pEnd; ++q)
        if (q[0] == u'-' && q[1] == u']')
            return true;
    return false;
}

template <bool Unix, class Map>
bool match(const char16_t* s, const char16_t* sEnd, const char16_t* p, const char16_t* pEnd, Map map)
{
    // Null or reversed bounds count as empty, and an empty string still matches an empty pattern
    // or one made of stars.
    if (!s || sEnd < s)
        s = sEnd = nullptr;
    if (!p || pEnd < p)
        p = pEnd = nullptr;
    if (Unix && hasRangeEndingInBracket(p, pEnd))
        return matchAllPositions(s, sEnd, p, pEnd, map);
    return matchBacktrackingToLastStar<Unix>(s, sEnd, p, pEnd, map);
}

template <bool Unix>
bool matchStrings(const QString& self, const QString& pattern, bool noCase)
{
    // Stricter than the pointer functions: an empty string fails here even against "*".
    if (self.isEmpty() || pattern.isEmpty())
        return false;
    if (pattern.size() == 1 && pattern[0] == u'*')
        return true;
    const char16_t* s = reinterpret_cast<const char16_t*>(self.utf16());
    const char16_t* sEnd = s + self.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(pattern.utf16());
    if (!noCase)
        return match<Unix>(s, sEnd, p, p + pattern.size(), Exact{});
    // The pattern is folded once up front, the string unit by unit as it is compared.
    const char16_t* upper = initUpperCharsTable();
    // Folding maps one unit to one, so the length stays the same, and the ends of class ranges are
    // folded just like the string units compared with them.
    QVarLengthArray<char16_t, 256> folded(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i)
        folded[i] = upper[p[i]];
    return match<Unix>(s, sEnd, folded.constData(), folded.constData() + folded.size(), Through{upper});
}

struct WildcardSeparators {
    std::once_flag once;
    // One bit for each UTF-16 unit: 8192 * 8 = 65536.
    unsigned char bits[8192];
};

WildcardSeparators gWildcardSeparators;
// A lone value that publishes no other data, so relaxed loads and stores are enough.
std::atomic<double> gMinWildcardFuzzyAnalogy{0.75};

} // namespace

bool stringMatchesWildcard(const char16_t* s, const char16_t* sEnd, const char16_t* p,
                           const char16_t* pEnd)
{
    return match<false>(s, sEnd, p, pEnd, Exact{});
}

// Just the string goes through the table. The pattern must have been mapped with the same one
// beforehand, as prepareWildcardUsingUnicharTable does. A null table compares units exactly.
bool stringMatchesWildcardUsingUnicharTable(const char16_t* s, const char16_t* sEnd,
                                            const char16_t* p, const char16_t* pEnd,
                                            const char16_t* table)
{
    return table ? match<false>(s, sEnd, p, pEnd, Through{table}) : match<false>(s, sEnd, p, pEnd, Exact{});
}

bool stringMatchesUnixWildcard(const char16_t* s, const char16_t* sEnd, const char16_t* p,
                               const char16_t* pEnd)
{
    return match<true>(s, sEnd, p, pEnd, Exact{});
}

bool stringMatchesUnixWildcardUsingUnicharTable(const char16_t* s, const char16_t* sEnd,
                                                const char16_t* p, const char16_t* pEnd,
                                                const char16_t* table)
{
    return table ? match<true>(s, sEnd, p, pEnd, Through{table}) : match<true>(s, sEnd, p, pEnd, Exact{});
}

// Returns 0 for plain text, 1 for text with '?', 2 for "abc*", 3 for "*abc", 4 for "*abc*", 5 for
// other patterns with stars, 6 to 9 for patterns with classes and 10 for a rejected one. Output
// does not overtake input, so one buffer serves both; after a 10 it may already be partly
// rewritten.
int optimizeWildcard(char16_t* p, char16_t* pEnd, WildcardSummary* summary, qint64 minLiterals)
{
    constexpr int kInvalid = 10;
    const qint64 n = p && pEnd > p ? pEnd - p : 0;
    qint64 stars = 0, questions = 0, literals = 0, classes = 0, out = 0;
    // The unit before, as the pattern was given: a star after a removed class still stays.
    char16_t previous = 0;
    for (qint64 i = 0; i < n;) {
        const char16_t c = p[i];
        // A "]" without its "[" rejects the pattern, as do a "[" inside a class and a class left
        // open.
        if (c == u']')
            return kInvalid;
        if (c == u'[') {
            const qint64 start = out;
            bool real = false;
            p[out++] = u'[';
            qint64 j = i + 1;
            for (; j < n && p[j] != u']'; ++j) {
                const char16_t d = p[j];
                if (d == u'[')
                    return kInvalid;
                if (d == u'|')
                    continue;
                // '-' and '^' alone do not make a class real, so "[^-]" is taken out again by
                // resetting out to start.
                real = real || (d != u'-' && d != u'^');
                p[out++] = d;
            }
            if (j == n)
                return kInvalid;
            p[out++] = u']';
            if (real) {
                // A class counts as one literal, since it takes one unit of the string.
                ++literals;
                ++classes;
            } else {
                out = start;
            }
            previous = u']';
            i = j + 1;
            continue;
        }
        if (c == u'*') {
            // Drops repeated stars, so "a**b" becomes "a*b".
            if (previous != u'*') {
                p[out++] = c;
                ++stars;
            }
        } else {
            p[out++] = c;
            ++(c == u'?' ? questions : literals);
        }
        previous = c;
        ++i;
    }

    WildcardSummary ignored;
    WildcardSummary& sum = summary ? *summary : ignored;
    // Filled in before the literal test, so the summary is valid for that rejection too; the
    // bracket errors above return without writing it.
    sum.startsWithStar = 0;
    sum.length = out;
    sum.compactedLength = out;
    // The minimum applies just to patterns with stars: with a minimum of 2, "*a" is rejected and
    // "a" passes. At least one literal also means out > 0, which the reads of p[0] and p[out - 1]
    // below rely on.
    if (literals == 0 || (stars > 0 && literals < minLiterals))
        return kInvalid;
    const bool first = p[0] == u'*';
    const bool last = p[out - 1] == u'*';
    if (classes > 0) {
        if (stars == 0)
            return 9;
        if (stars == 1 && first) {
            sum.startsWithStar = 1;
            // Here the length counts pattern units, brackets included: "*[ab]c" is 6 units
            // compacted and gives 5.
            sum.length = out - 1;
            return 8;
        }
        if (stars == 1 && last) {
            sum.length = out - 1;
            return 7;
        }
        return 6;
    }
    if (stars == 0)
        return questions == 0 ? 0 : 1;
    if (questions > 0)
        return 5;
    if (stars == 2 && first && last) {
        // startsWithStar is the offset of the literal text and length its size: "*abc*" gives 1
        // and 3, with a compactedLength of 5.
        sum.startsWithStar = 1;
        sum.length = literals;
        return 4;
    }
    if (stars == 1 && first) {
        sum.startsWithStar = 1;
        sum.length = literals;
        return 3;
    }
    if (stars == 1 && last) {
        sum.length = literals;
        return 2;
    }
    return 5;
}

namespace {

// Counts the elements; stops at the first star when asked and answers -1 then.
qint64 countElements(const char16_t* p, const char16_t* pEnd, bool stopAtStar)
{
    if (!p || pEnd <= p)
        return 0;
    qint64 count = 0;
    for (const char16_t* q = p; q < pEnd; ++q) {
        if (*q == u'*') {
            if (stopAtStar)
                return -1;
            continue;
        }
        // Moves to the closing bracket so that a class counts as one element: "a[bc]?*" gives 3.
        if (*q == u'[')
            while (q + 1 < pEnd && *q != u']')
                ++q;
        ++count;
    }
    return count;
}

} // namespace

// Stars add nothing, so the element count is the shortest string that can match.
qint64 minWildcardLen(const char16_t* p, const char16_t* pEnd)
{
    return countElements(p, pEnd, false);
}

qint64 maxWildcardLen(const char16_t* p, const char16_t* pEnd)
{
    const qint64 count = countElements(p, pEnd, true);
    // A star removes the upper limit, shown by the largest qint64; without one the length is
    // fixed, so "a?c" gives 3.
    return count < 0 ? std::numeric_limits<qint64>::max() : count;
}

void prepareWildcardUsingUnicharTable(char16_t* p, char16_t* pEnd, const char16_t* table)
{
    if (!p || !table)
        return;
    // Rewrites the caller's buffer, so the original spelling is gone unless the caller kept a
    // copy.
    for (char16_t* q = p; q < pEnd; ++q)
        *q = table[*q];
}

const char16_t* unicharTableForWildcardComparison(int options)
{
    // Bit 0 selects upper-casing and bit 1 the umlaut mapping; higher bits are ignored. With
    // neither set the null result makes the matchers compare exactly.
    switch (options & 3) {
    case 1:
        return initUpperCharsTable();
    case 2:
        return initUmlautsCharsTable();
    case 3:
        return initUpperUmlautsCharsTable();
    default:
        return nullptr;
    }
}

// Tells whether b includes the conversion a makes, for example upper-casing within upper-casing
// plus umlauts. It compares addresses, not contents, so both must be pointers the init functions
// return.
bool isUnicharTablePartOfConversionTable(const char16_t* a, const char16_t* b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    const char16_t* umlauts = initUmlautsCharsTable();
    if (a == initLowerCharsTable())
        return b == initLowerUmlautsCharsTable();
    if (a == initUpperCharsTable())
        return b == initUpperUmlautsCharsTable();
    if (a == umlauts)
        return b == initUpperUmlautsCharsTable() || b == initLowerUmlautsCharsTable();
    return false;
}

namespace WildcardExtensions {

bool isLikeWildcard(const QString& self, const QString& pattern)
{
    return matchStrings<false>(self, pattern, false);
}

bool isCaseInsensitiveLikeWildcard(const QString& self, const QString& pattern)
{
    return matchStrings<false>(self, pattern, true);
}

bool isLikeUnixWildcard(const QString& self, const QString& pattern)
{
    return matchStrings<true>(self, pattern, false);
}

bool isCaseInsensitiveLikeUnixWildcard(const QString& self, const QString& pattern)
{
    return matchStrings<true>(self, pattern, true);
}

int wildcardType(const QString& self)
{
    if (self.isEmpty())
        return 0;
    // optimizeWildcard rewrites its input, so it works on a copy. The empty string is answered
    // above with 0, where optimizeWildcard itself would return 10.
    QVarLengthArray<char16_t, 256> copy(self.size());
    std::memcpy(copy.data(), self.utf16(), size_t(self.size()) * sizeof(char16_t));
    return optimizeWildcard(copy.data(), copy.data() + copy.size(), nullptr, 1);
}

qint64 wildcardLength(const QString& self)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(self.utf16());
    return minWildcardLen(p, p + self.size());
}

std::optional<QStringList> wordsUsingWildcardSeparation(const QString& self, bool* hyphenated)
{
    return separatedWords(self, defaultWildcardSeparators(), false, 1, true, hyphenated);
}

qint64 numberOfWordsUsingWildcardSeparation(const QString& self)
{
    return Separation::numberOfWordsUsingSeparators(self, defaultWildcardSeparators(), 1, true);
}

void initSeparatorsAndTables()
{
    // The word separators come first because the wildcard bitmap is copied from them.
    Separation::initSeparators();
    initWildcardSeparators();
    initWildcardTables();
}

void initWildcardSeparators()
{
    // Called for its side effect of building the bitmap now rather than at the first split.
    defaultWildcardSeparators();
}

void initWildcardTables()
{
    initUpperUmlautsCharsTable();
}

const unsigned char* defaultWildcardSeparators()
{
    // Threads that arrive together wait until the bitmap is filled. It is static, so the returned
    // pointer stays valid and must not be freed.
    std::call_once(gWildcardSeparators.once, [] {
        std::memcpy(gWildcardSeparators.bits, Separation::defaultWordSeparators(), 8192);
        // Clears the pattern characters so that they stay inside words: ']' is 0x5D, which is bit
        // 5 of byte 11.
        for (char16_t c : {u'*', u'?', u'[', u']'})
            gWildcardSeparators.bits[c >> 3] &= (unsigned char)~(1u << (c & 7));
    });
    return gWildcardSeparators.bits;
}

double minWildcardFuzzyAnalogy()
{
    return gMinWildcardFuzzyAnalogy.load(std::memory_order_relaxed);
}

void setMinWildcardFuzzyAnalogy(double analogy)
{
    gMinWildcardFuzzyAnalogy.store(analogy, std::memory_order_relaxed);
}

} // namespace WildcardExtensions
