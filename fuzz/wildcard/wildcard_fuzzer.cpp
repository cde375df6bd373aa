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
#include "fuzz/support/FuzzText.h"
#include "tests/support/WildcardReference.h"

namespace {

using fuzztext::unitsAsString;

void checkAgainstReference(std::u16string_view s, std::u16string_view p, bool unixSyntax, const char16_t* table)
{
    const char16_t* sb = s.data();
    const char16_t* pb = p.data();
    const bool ours = unixSyntax ? stringMatchesUnixWildcardUsingUnicharTable(sb, sb + s.size(), pb, pb + p.size(), table)
                           : stringMatchesWildcardUsingUnicharTable(sb, sb + s.size(), pb, pb + p.size(), table);
    // The plain reading retries every star at every place; past this many steps it was nearly
    // all of an input's time, and a disagreement shows on short texts as well as on long ones.
    long budget = 20000;
    const int expected = wildcardreference::match(s, p, unixSyntax, table, &budget);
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
