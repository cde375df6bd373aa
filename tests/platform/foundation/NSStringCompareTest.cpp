/*
 * Checks case folding, comparison and search on UTF-16 strings, all of which work on single units
 * and know nothing of locale or of whole characters. Folding comes first because the
 * case-insensitive comparisons and searches give the results that follow from it. The expected
 * values are fixed in tables, so a change in the folding shows up in all three places.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSStringCompare.h"

#include <QString>

TEST(NSStringCompare, FoldsEachUnitToOneUnit)
{
    // A folding that would need more than one unit is not done at all, so lengths and indexes stay
    // the same after folding.
    const struct {
        char16_t unit, folded;
    } cases[] = {
        {u'A', u'a'},         {u'z', u'z'},         {u'1', u'1'},
        {u'\u00C4', u'\u00E4'}, // Ä
        {u'\u212A', u'k'},    // Kelvin sign
        {u'\u017F', u's'},    // long s
        {u'\u03A3', u'\u03C3'}, {u'\u03C2', u'\u03C3'}, // capital and final sigma
        {u'\u00DF', u'\u00DF'}, // sharp s has only a full folding (ss)
        {u'\u0130', u'\u0130'}, // capital I with dot has only a full folding
        {char16_t(0xD800), char16_t(0xD800)}, {char16_t(0xDC80), char16_t(0xDC80)}, {u'\uFFFF', u'\uFFFF'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foldCase(c.unit), c.folded) << int(c.unit);
}

TEST(NSStringCompare, ComparesByUnitValueAfterFolding)
{
    const struct {
        const char16_t* a;
        const char16_t* b;
        NSStringCompareOptions options;
        int sign;
    } cases[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", 0, 1},
        {u"abc", u"ABC", NSCaseInsensitiveSearch, 0},
        {u"abc", u"ABD", NSCaseInsensitiveSearch, -1},
        {u"ab", u"abc", 0, -1},
        {u"abc", u"ab", NSCaseInsensitiveSearch, 1},
        {u"", u"", NSCaseInsensitiveSearch, 0},
        {u"\uE000", u"A", 0, 1}, // units above U+7FFF sort after ASCII
        {u"\u00DF", u"SS", NSCaseInsensitiveSearch, 1},
        {u"MARK", u"mar\u212A", NSCaseInsensitiveSearch, 0},
        {u"\u039F\u03A3", u"\u03BF\u03C2", NSCaseInsensitiveSearch, 0},
    };
    for (const auto& c : cases) {
        const int result = compareStrings(QStringView(c.a), QStringView(c.b), c.options);
        // Only the sign of the result is relied on, so it is reduced to -1, 0 or 1. For "abc"
        // against "ABC" 0x61 is above 0x41, which gives 1. The sharp s stays 0xDF when folded,
        // above the 0x73 of "s", and gives 1 too.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << QString::fromUtf16(c.a).toStdString();
        EXPECT_EQ(equalStrings(QStringView(c.a), QStringView(c.b), c.options), c.sign == 0);
    }
}

TEST(NSStringCompare, FindsFirstOrLastOccurrence)
{
    const struct {
        const char16_t* haystack;
        const char16_t* needle;
        NSStringCompareOptions options;
        // Counted from the start of the haystack in both directions, with -1 for no match. "aa" in
        // "aaaa" is last found at 2, so matches may overlap, and an empty needle is never found.
        qsizetype index;
    } cases[] = {
        {u"aaaa", u"aa", 0, 0},
        {u"aaaa", u"aa", NSBackwardsSearch, 2},
        {u"Banana", u"AN", 0, -1},
        {u"Banana", u"AN", NSCaseInsensitiveSearch, 1},
        {u"Banana", u"AN", NSCaseInsensitiveSearch | NSBackwardsSearch, 3},
        {u"Banana", u"banana", NSCaseInsensitiveSearch, 0},
        {u"Banana", u"bananas", NSCaseInsensitiveSearch, -1},
        {u"Banana", u"", 0, -1},
        {u"Banana", u"", NSCaseInsensitiveSearch, -1},
        {u"", u"a", NSCaseInsensitiveSearch, -1},
        {u"the \u212Aey", u"KEY", NSCaseInsensitiveSearch, 4},
        {u"Stra\u00DFe", u"STRASSE", NSCaseInsensitiveSearch, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findString(QStringView(c.haystack), QStringView(c.needle), c.options), c.index)
            << QString::fromUtf16(c.haystack).toStdString() << " / "
            << QString::fromUtf16(c.needle).toStdString() << " " << c.options;
    }
    // Surrogates are plain units: the low half of a pair is found on its own.
    const char16_t withPair[] = {u'x', u'a', 0xD83D, 0xDE00, u'b'};
    const char16_t lowHalf[] = {0xDE00, u'B'};
    // The units are x, a, high half, low half, b, so the match starts at 3, with "B" folded to
    // "b".
    EXPECT_EQ(findString(QStringView(withPair, 5), QStringView(lowHalf, 2), NSCaseInsensitiveSearch), 3);
}
