/*
 * Tests two wildcard matchers, a plain one with "*" and "?" and a Unix one that adds bracket
 * classes, along with the code that classifies, compacts, measures and folds patterns. Random
 * patterns are compared with a separate reference matcher, and tables then pin down the odd cases.
 * Compaction and folding rewrite a pattern in place, so those tests work on mutable copies. A
 * folded pattern must later be matched with the same table, because only the string is folded
 * during the comparison.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <random>
#include <string>

#include "Classes/NSString+Separation.h"
#include "Classes/NSString+Wildcard.h"
#include "tests/support/TextUnits.h"
#include "tests/support/WildcardReference.h"

namespace wc = WildcardExtensions;

namespace {

// The matchers take half-open pointer ranges, so a view needs no terminating zero.
bool unixMatch(std::u16string_view s, std::u16string_view p)
{
    return stringMatchesUnixWildcard(s.data(), s.data() + s.size(), p.data(), p.data() + p.size());
}

bool plainMatch(std::u16string_view s, std::u16string_view p)
{
    return stringMatchesWildcard(s.data(), s.data() + s.size(), p.data(), p.data() + p.size());
}

TEST(WildcardTest, MatchersAgreeWithTheRecursiveRulesOnRandomPatterns)
{
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    // Small alphabets make matches and bracket expressions frequent. The strings also hold "[",
    // "]", "-" and "^", so these are tested as ordinary text too.
    const std::u16string patternUnits = u"aAB*?[]-^|", stringUnits = u"aAB-][^";
    for (int round = 0; round < 200000; ++round) {
        std::u16string p, s;
        // Patterns have 0 to 11 units and strings 0 to 6, which includes the empty ones.
        for (int i = int(rng() % 12); i > 0; --i)
            p += patternUnits[rng() % patternUnits.size()];
        for (int i = int(rng() % 7); i > 0; --i)
            s += stringUnits[rng() % stringUnits.size()];
        // Only a reference result of 1 counts as a match; other values are taken as no match.
        ASSERT_EQ(unixMatch(s, p), wildcardreference::match(s, p, true) == 1)
            << "unixSyntax: \"" << QString::fromStdU16String(s).toStdString() << "\" against \""
            << QString::fromStdU16String(p).toStdString() << '"';
        ASSERT_EQ(plainMatch(s, p), wildcardreference::match(s, p, false) == 1)
            << "plain: \"" << QString::fromStdU16String(s).toStdString() << "\" against \""
            << QString::fromStdU16String(p).toStdString() << '"';
    }
}

// In a class, "|" only separates members: "[ab|cd]" takes c but not "|". "[]" takes nothing, "[^]"
// takes q, and a class left open ends with the pattern. A "-" right after the bracket uses "["
// itself as the lower bound, so "[-z]" runs from 0x5B to 0x7A: "_" (0x5F) is inside, "Z" (0x5A) is
// not.
TEST(WildcardTest, StringMatching)
{
    using F = bool (*)(const QString&, const QString&);
    const F like = wc::isLikeWildcard, likeNoCase = wc::isCaseInsensitiveLikeWildcard,
            unixLike = wc::isLikeUnixWildcard, unixNoCase = wc::isCaseInsensitiveLikeUnixWildcard;
    // An empty string matches nothing, not even "*", and an empty pattern matches nothing either.
    // Yet a star may stand for no units, as "ab**" against "ab" shows. Ignoring case pairs ä with
    // Ä but does not reduce either to A.
    const struct {
        F match;
        const char16_t *string, *pattern;
        bool expected;
    } cases[] = {
        {like, u"anything", u"*", true},
        {like, u"", u"*", false},
        {unixLike, u"", u"*", false},
        {like, u"abc", u"", false},
        {like, u"abc", u"a?c", true},
        {like, u"aXc", u"a?c", true},
        {like, u"ac", u"a?c", false},
        {like, u"abbc", u"a?c", false},
        {like, u"ac", u"a*c", true},
        {like, u"abbbc", u"a*c", true},
        {like, u"ab", u"a*c", false},
        {like, u"ab", u"ab**", true},
        {like, u"xxab", u"*ab", true},
        {like, u"xxabx", u"*ab", false},
        {like, u"Report.TXT", u"*.txt", false},
        {likeNoCase, u"Report.TXT", u"*.txt", true},
        {unixNoCase, u"Report.TXT", u"*.txt", true},
        {likeNoCase, u"M\u00E4rz", u"M\u00C4RZ", true},
        {likeNoCase, u"M\u00E4rz", u"MARZ", false},
        {like, u"[a]", u"[a]", true},
        {like, u"a", u"[a]", false},
        {unixLike, u"bx", u"[a-c]x", true},
        {unixLike, u"dx", u"[a-c]x", false},
        {unixLike, u"dx", u"[^a-c]x", true},
        {unixLike, u"bx", u"[^a-c]x", false},
        {unixLike, u"c", u"[ab|cd]", true},
        {unixLike, u"|", u"[ab|cd]", false},
        {unixLike, u"a", u"[]", false},
        {unixLike, u"]", u"[]", false},
        {unixLike, u"q", u"[^]", true},
        {unixLike, u"a", u"[abc", true},
        {unixLike, u"c", u"[abc", true},
        {unixLike, u"d", u"[abc", false},
        {unixLike, u"]", u"[a-]", false},
        {unixLike, u"a", u"[a-]", true},
        {unixLike, u"\\", u"[[-]]", true},
        {unixLike, u"[", u"[-z]", true},
        {unixLike, u"_", u"[-z]", true},
        {unixLike, u"Z", u"[-z]", false},
        {unixLike, u"*", u"[*?]", true},
        {unixLike, u"x]", u"x]", true},
        {unixLike, u"[", u"[", false},
        {unixLike, u"B", u"[a-c]", false},
        {unixNoCase, u"B", u"[a-c]", true},
        {unixNoCase, u"file7.JPG", u"*[0-9].jp?", true},
        {unixLike, u"file7.JPG", u"*[0-9].jp?", false},
        // "A" ends the class at the "]" of the range, "B" (inside the range) at the last "]":
        // only the shorter reading leaves the "]" that the rest of the pattern needs.
        {unixLike, u"AB]", u"*[A-]B]*]", true},
        {unixLike, u"AB]x", u"*[A-]B]*]?", true},
        {unixLike, u"AB]", u"*[A-]B]*]]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.match(u16(c.string), u16(c.pattern)), c.expected)
            << '"' << u16(c.string).toStdString() << "\" against \"" << u16(c.pattern).toStdString() << '"';
}

TEST(WildcardTest, ManyStarsFinishAtOnce)
{
    // The string holds no b, so the patterns ending in b must fail. A matcher that retried each
    // split of the letters among the stars would need an enormous number of attempts before giving
    // up.
    const QString string(30, u'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wc::isLikeWildcard(string, u16(u"*a*a*a*a*a*a*a*a*a*ab")));
    EXPECT_FALSE(wc::isLikeUnixWildcard(string + string, u16(u"*[a]*a*?*a*a*a*a*a*a*a*a*a*a*a*ab")));
    // A range ending in "]" takes the other road through the pattern.
    EXPECT_FALSE(wc::isLikeUnixWildcard(string + string, u16(u"*a*a*a*a*a*a*a*a*a*a*a*a*[a-]]b")));
    // The last a satisfies the class "[a-]", which leaves "]b" as plain text for the end of the
    // string.
    EXPECT_TRUE(wc::isLikeUnixWildcard(string + u16(u"]b"), u16(u"*a*a*a*a*a*a*a*a*a*a*a*a*[a-]]b")));
    // The limit covers all four matches together, on a clock that does not jump when the system
    // time is set.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 0.5);
}

TEST(WildcardTest, PatternTypes)
{
    // Types 1 to 5 have no class in them, 6 to 9 do, and 10 marks a pattern that is refused. "**"
    // and "?*" are refused because a star needs a literal beside it and "?" is none. Empty classes
    // do not count: "a[]b" is plain text and "a[^-|]*" is typed like "word*". An unclosed "[ab" is
    // refused here although the matchers accept it.
    const struct {
        const char16_t* pattern;
        int type;
    } cases[] = {
        {u"", 0}, {u"word", 0}, {u"wo?d", 1}, {u"word*", 2}, {u"*word", 3}, {u"*word*", 4},
        {u"w*rd", 5}, {u"*w?rd", 5}, {u"[ab]c*", 7}, {u"*[ab]c", 8}, {u"[ab]c", 9}, {u"a*b*c", 5},
        {u"**", 10}, {u"?*", 10}, {u"a]b", 10}, {u"[a[b]", 10}, {u"[ab", 10}, {u"a[]b", 0},
        {u"**word***", 4}, {u"*[]*", 10}, {u"a[^-|]*", 2}, {u"*[a]*[b]", 6}, {u"[a]?", 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wc::wildcardType(u16(c.pattern)), c.type) << u16(c.pattern).toStdString();
}

TEST(WildcardTest, CompactionAndSummary)
{
    // Star runs at the ends shrink to one and "|" disappears from classes. The length leaves out
    // an outer star: "*[ab]x" has six units and reports 5. In "*[]*x" the empty class vanishes but
    // both stars remain; as type 5, "**x" reports all three units and no leading star.
    const struct {
        const char16_t* pattern;
        int type;
        const char16_t* compacted;
        int startsWithStar;
        qint64 length;
    } cases[] = {
        {u"**abc***", 4, u"*abc*", 1, 3},
        {u"*abc", 3, u"*abc", 1, 3},
        {u"abc**", 2, u"abc*", 0, 3},
        {u"*[a|b]x", 8, u"*[ab]x", 1, 5},
        {u"x[^]y*", 2, u"xy*", 0, 2},
        {u"*[]*x", 5, u"**x", 0, 3},
        {u"a?b", 1, u"a?b", 0, 3},
    };
    for (const auto& c : cases) {
        std::u16string p = c.pattern;
        // Starts with values that none of the rows expects, so a field that is not filled in shows
        // up.
        WildcardSummary summary{9, 99, 99};
        EXPECT_EQ(optimizeWildcard(p.data(), p.data() + p.size(), &summary, 1), c.type) << u16(c.pattern).toStdString();
        // Only the first compactedLength units belong to the result; the buffer itself keeps its
        // old size.
        EXPECT_EQ(p.substr(0, size_t(summary.compactedLength)), std::u16string(c.compacted));
        EXPECT_EQ(summary.startsWithStar, c.startsWithStar) << u16(c.pattern).toStdString();
        EXPECT_EQ(summary.length, c.length) << u16(c.pattern).toStdString();
    }
    // A malformed pattern leaves the summary alone.
    std::u16string bad = u"a]";
    WildcardSummary summary{9, 99, 99};
    EXPECT_EQ(optimizeWildcard(bad.data(), bad.data() + bad.size(), &summary, 1), 10);
    EXPECT_EQ(summary.length, 99);
    // Stars need as many literals as asked for.
    std::u16string two = u"*ab*";
    // "ab" has two literals and three are asked for, so the pattern is refused. The summary
    // pointer may be null.
    EXPECT_EQ(optimizeWildcard(two.data(), two.data() + two.size(), nullptr, 3), 10);
}

TEST(WildcardTest, LengthsOfPatterns)
{
    // A literal, a "?" and a class count one unit each, a star none: "a*[xyz]?" needs at least 3.
    // With a star there is no upper limit, shown as the largest qint64. The open class in "ab[cd"
    // still counts as one.
    const std::u16string p = u"a*[xyz]?", q = u"a[xyz]?", open = u"ab[cd";
    EXPECT_EQ(wc::wildcardLength(u16(u"a*[xyz]?")), 3);
    EXPECT_EQ(minWildcardLen(p.data(), p.data() + p.size()), 3);
    EXPECT_EQ(maxWildcardLen(p.data(), p.data() + p.size()), std::numeric_limits<qint64>::max());
    EXPECT_EQ(maxWildcardLen(q.data(), q.data() + q.size()), 3);
    EXPECT_EQ(minWildcardLen(open.data(), open.data() + open.size()), 3);
    EXPECT_EQ(maxWildcardLen(p.data(), p.data()), 0);
    EXPECT_EQ(wc::wildcardLength(QString()), 0);
}

TEST(WildcardTest, FoldingTables)
{
    // These checks compare addresses, so repeated calls must hand out the same table and not a
    // fresh copy.
    EXPECT_EQ(unicharTableForWildcardComparison(0), nullptr);
    EXPECT_EQ(unicharTableForWildcardComparison(1), initUpperCharsTable());
    EXPECT_EQ(unicharTableForWildcardComparison(2), initUmlautsCharsTable());
    EXPECT_EQ(unicharTableForWildcardComparison(7), initUpperUmlautsCharsTable());

    const char16_t* lower = initLowerCharsTable();
    const char16_t* upper = initUpperCharsTable();
    const char16_t* umlauts = initUmlautsCharsTable();
    const char16_t* lowerUmlauts = initLowerUmlautsCharsTable();
    const char16_t* upperUmlauts = initUpperUmlautsCharsTable();
    // The first table is part of the second when the second does all of its folding. Lower case is
    // contained in lower case with umlauts, but not the other way round, and a null table is part
    // of nothing.
    const struct {
        const char16_t *a, *b;
        bool part;
    } cases[] = {
        {upper, upper, true}, {lower, lowerUmlauts, true}, {upper, upperUmlauts, true},
        {umlauts, upperUmlauts, true}, {umlauts, lowerUmlauts, true}, {upper, lowerUmlauts, false},
        {lowerUmlauts, lower, false}, {upper, lower, false}, {nullptr, upper, false}, {upper, nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUnicharTablePartOfConversionTable(c.a, c.b), c.part);

    // A folded pattern against strings folded as they are compared.
    std::u16string pattern = u"*CAF\u00C9*";
    // Folding the pattern first turns É into E. The string's é becomes E only during the match,
    // and with the table for upper case alone it becomes É and no longer fits.
    prepareWildcardUsingUnicharTable(pattern.data(), pattern.data() + pattern.size(), upperUmlauts);
    EXPECT_EQ(pattern, u"*CAFE*");
    const std::u16string s = u"Le caf\u00E9 noir";
    EXPECT_TRUE(stringMatchesWildcardUsingUnicharTable(s.data(), s.data() + s.size(), pattern.data(),
                                                       pattern.data() + pattern.size(), upperUmlauts));
    EXPECT_FALSE(stringMatchesWildcardUsingUnicharTable(s.data(), s.data() + s.size(), pattern.data(),
                                                        pattern.data() + pattern.size(), upper));
}

TEST(WildcardTest, WildcardSeparationKeepsPatternsWhole)
{
    // The space inside the brackets does not split the word, since "[a b]*" is one pattern.
    EXPECT_EQ(*wc::wordsUsingWildcardSeparation(u16(u"foo [a b]* bar"), nullptr),
              (QStringList{u16(u"foo"), u16(u"[a b]*"), u16(u"bar")}));
    EXPECT_EQ(wc::numberOfWordsUsingWildcardSeparation(u16(u"foo [a b]* bar, b?z")), 4);
    // The hyphen splits the words and is also reported through this flag; the call above passes
    // null to do without it.
    bool hyphenated = false;
    EXPECT_TRUE(wc::wordsUsingWildcardSeparation(u16(u"w*ll-kn?wn"), &hyphenated));
    EXPECT_TRUE(hyphenated);
    // Wildcard units must not be separators, or patterns would be cut apart.
    const unsigned char* separators = wc::defaultWildcardSeparators();
    for (char16_t c : {u'*', u'?', u'[', u']'})
        EXPECT_FALSE(isCharacterInSetRep(separators, c));
    for (char16_t c : {u' ', u',', u'-', u'('})
        EXPECT_TRUE(isCharacterInSetRep(separators, c));
}

TEST(WildcardTest, FuzzyAnalogySetting)
{
    EXPECT_DOUBLE_EQ(wc::minWildcardFuzzyAnalogy(), 0.75);
    // The setting outlives the test, so 0.75 is put back at the end for tests that expect the
    // default.
    wc::setMinWildcardFuzzyAnalogy(0.5);
    EXPECT_DOUBLE_EQ(wc::minWildcardFuzzyAnalogy(), 0.5);
    wc::setMinWildcardFuzzyAnalogy(0.75);
}

} // namespace
