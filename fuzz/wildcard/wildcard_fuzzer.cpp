// Pattern and text from the input: UTF-16 units taken two bytes at a time (little-endian); the
// first U+0000 unit ends the pattern, the rest is the text. Every matcher must agree with the
// recursive reading of the rules, and nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Classes/NSString+Wildcard.h"

namespace {

// Every unit as it is: QString::fromUtf16 would take a leading U+FEFF or U+FFFE for a byte-order
// mark and drop it or swap every unit.
QString unitsAsString(const std::u16string& units)
{
    return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition))     \
            std::abort();     \
    } while (0)

struct Budget {
    long steps = 200000;
};

// The rules star by star and recursively, with a step budget: -1 when it runs out.
int reference(std::u16string_view s, std::u16string_view p, bool unixSyntax, const char16_t* table, Budget& budget)
{
    if (--budget.steps < 0)
        return -1;
    const auto map = [table](char16_t c) { return table ? table[c] : c; };
    if (p.empty())
        return s.empty();
    const char16_t c = p[0];
    if (c == u'*') {
        const std::u16string_view rest = p.substr(1);
        if (s.empty())
            return rest.find_first_not_of(u'*') == std::u16string_view::npos;
        if (rest.empty())
            return 1;
        for (size_t i = 0; i < s.size(); ++i) {
            const int r = reference(s.substr(i), rest, unixSyntax, table, budget);
            if (r != 0)
                return r;
        }
        return 0;
    }
    if (s.empty())
        return 0;
    const char16_t x = map(s[0]);
    if (c == u'?')
        return reference(s.substr(1), p.substr(1), unixSyntax, table, budget);
    if (c == u'[' && unixSyntax) {
        if (p.size() == 1)
            return 0;
        size_t q = 1;
        const bool negated = p[q] == u'^';
        if (negated)
            ++q;
        bool member = false;
        while (q < p.size()) {
            const char16_t d = p[q];
            if (d == u']') {
                ++q;
                break;
            }
            if (d == u'|') {
                ++q;
            } else if (d == u'-') {
                if (q + 1 == p.size()) {
                    ++q;
                    break;
                }
                const char16_t low = p[q - 1], high = p[q + 1];
                q += 2;
                if (low <= x && x <= high) {
                    member = true;
                    break;
                }
            } else {
                ++q;
                if (d == x) {
                    member = true;
                    break;
                }
            }
        }
        if (member) {
            while (q < p.size() && p[q] != u']')
                ++q;
            if (q < p.size())
                ++q;
        }
        if (member == negated)
            return 0;
        return reference(s.substr(1), p.substr(q), unixSyntax, table, budget);
    }
    return c == x ? reference(s.substr(1), p.substr(1), unixSyntax, table, budget) : 0;
}

void checkAgainstReference(std::u16string_view s, std::u16string_view p, bool unixSyntax, const char16_t* table)
{
    const char16_t* sb = s.data();
    const char16_t* pb = p.data();
    const bool ours = unixSyntax ? stringMatchesUnixWildcardUsingUnicharTable(sb, sb + s.size(), pb, pb + p.size(), table)
                           : stringMatchesWildcardUsingUnicharTable(sb, sb + s.size(), pb, pb + p.size(), table);
    Budget budget;
    const int expected = reference(s, p, unixSyntax, table, budget);
    if (expected >= 0)
        FUZZ_CHECK(ours == (expected == 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    const size_t cut = units.find(u'\0');
    const std::u16string pattern = units.substr(0, cut);
    const std::u16string text = cut == std::u16string::npos ? std::u16string() : units.substr(cut + 1);

    const char16_t* upper = initUpperCharsTable();
    for (bool unixSyntax : {false, true}) {
        checkAgainstReference(text, pattern, unixSyntax, nullptr);
        std::u16string folded = pattern;
        prepareWildcardUsingUnicharTable(folded.data(), folded.data() + folded.size(), upper);
        checkAgainstReference(text, folded, unixSyntax, upper);
    }

    const QString s = unitsAsString(text);
    const QString p = unitsAsString(pattern);
    const bool exact = WildcardExtensions::isLikeWildcard(s, p);
    // Folding both sides can only join units, never part them, where there are no classes.
    FUZZ_CHECK(!exact || WildcardExtensions::isCaseInsensitiveLikeWildcard(s, p));
    WildcardExtensions::isLikeUnixWildcard(s, p);
    WildcardExtensions::isCaseInsensitiveLikeUnixWildcard(s, p);

    std::u16string compacted = pattern;
    WildcardSummary summary;
    const int type = optimizeWildcard(compacted.data(), compacted.data() + compacted.size(), &summary, 1);
    FUZZ_CHECK(type >= 0 && type <= 10);
    FUZZ_CHECK(summary.compactedLength >= 0 && summary.compactedLength <= qint64(pattern.size()));
    FUZZ_CHECK(WildcardExtensions::wildcardType(p) == (p.isEmpty() ? 0 : type));
    const qint64 least = WildcardExtensions::wildcardLength(p);
    const qint64 most = maxWildcardLen(pattern.data(), pattern.data() + pattern.size());
    FUZZ_CHECK(least >= 0 && least <= qint64(pattern.size()) && least <= most);
    WildcardExtensions::wordsUsingWildcardSeparation(p, nullptr);
    return 0;
}
