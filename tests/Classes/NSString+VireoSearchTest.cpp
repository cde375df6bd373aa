/*
 * Pins down the results of searching, counting, replacing and removing inside UTF-16 strings, and
 * of finding the word, piece or link around an index. The tests share no fixture, so each can run
 * alone and in any order. Searches report failure as NSNotFound, or as a range whose location is
 * NSNotFound. Editing comes in two shapes: functions that return a new string, and functions that
 * change their first argument, several of which also return a count. Where nothing changes,
 * isSharedWith checks that the returned string still uses the caller's buffer.
 */
#include <gtest/gtest.h>

#include "Classes/NSString+Vireo.h"
#include "tests/support/TextUnits.h"

using namespace NSStringVireoExtensions;
using namespace NSMutableStringVireoExtensions;
using namespace NSStringTextFinding;
using namespace NSStringExtensions;

TEST(NSStringSearch, FindsAndCountsUnits)
{
    // In these counting and finding calls a true flag ignores case: "BanAna" holds three a's with
    // true and two with false. The replace functions below read their flag the other way round.
    EXPECT_EQ(countCharacter(u"banana", u'a'), 3);
    EXPECT_EQ(countCharacter(u"BanAna", u'a', true), 3);
    EXPECT_EQ(countCharacter(u"BanAna", u'a', false), 2);
    EXPECT_EQ(countCharacter(u"BanAna", u'A', true), 3);
    // The number before the flag is the start index. From index 2 only the a's at 3 and 5 remain,
    // and a start equal to the length counts nothing.
    EXPECT_EQ(countCharacter(u"banana", u'a', 2, false), 2);
    EXPECT_EQ(countCharacter(u"banana", u'a', 6, false), 0);
    EXPECT_EQ(countCharacter(u"", u'a'), 0);
    EXPECT_EQ(findLastCharacter(u"banana", u'a'), 5);
    // A negative start is accepted here and the whole text is searched, while findCharacterStartAt
    // answers NSNotFound for -1.
    EXPECT_EQ(findLastCharacter(u"banana", u'a', -3, false), 5);
    // The start is the lowest index examined, not the place where a backward scan begins. With 1
    // the b at index 0 lies outside the searched part.
    EXPECT_EQ(findLastCharacter(u"banana", u'b', 1, false), NSNotFound);
    EXPECT_EQ(findLastCharacter(u"bAnana", u'B', true), 0);
    EXPECT_EQ(findCharacter(u"banana", u'a'), 1);
    EXPECT_EQ(findCharacterStartAt(u"banana", u'a', 2), 3);
    EXPECT_EQ(findCharacterStartAt(u"banana", u'a', 6), NSNotFound);
    EXPECT_EQ(findCharacterStartAt(u"banana", u'a', -1), NSNotFound);
    EXPECT_EQ(findCharacter(u"baNana", u'n', true), 2);
    EXPECT_EQ(findCharacter(u"baNana", u'n', false), 4);
    // Units without case match exactly even when the search ignores case.
    EXPECT_EQ(findCharacter(u"a1b2", u'2', true), 3);
    // Units are compared one for one, so a sharp s matches itself but not the two units "SS".
    EXPECT_TRUE(containsCharacter(u"Stra\u00DFe", u'\u00DF', true));
    EXPECT_FALSE(containsCharacter(u"STRASSE", u'\u00DF', true));
    EXPECT_FALSE(containsCharacter(u"banana", u'b', 1, false));

    EXPECT_EQ(findOneOf(u"plain text", u";[]{}()"), NSNotFound);
    EXPECT_EQ(findOneOf(u"call(x); done", u";[]{}()"), 4);
    // The parenthesis at index 4 is before the start, so the closing one at 6 is the next hit.
    EXPECT_EQ(findOneOf(u"call(x); done", u";[]{}()", 5, false), 6);
    EXPECT_EQ(findOneOf(u"Xyz", u"zx", true), 0);
    EXPECT_EQ(findOneOf(u"Xyz", u"zx", false), 2);
    EXPECT_EQ(findOneOf(u"Xyz", u""), NSNotFound);
}

TEST(NSStringSearch, KindsOfPunctuationAndTags)
{
    // The mask asks for every kind it names: "example.org" has the full stop but lacks the at
    // sign, so the second call fails.
    EXPECT_TRUE(containsCharacters(u"me@example.org", kContainsFullStop | kContainsAtSign));
    EXPECT_FALSE(containsCharacters(u"example.org", kContainsFullStop | kContainsAtSign));
    EXPECT_TRUE(containsCharacters(u"a/b?c;d_e*f$", 4 | 8 | 16 | 32 | 64 | 128));
    EXPECT_FALSE(containsCharacters(u"a/b?c;d_e*f", 4 | 128));

    // Starting at -1 proves that the zero expected in lt further down was written by the call and
    // not left over.
    qint64 lt = -1, gt = -1;
    EXPECT_TRUE(countLT(u"<b>bold</b>", &lt, &gt));
    EXPECT_EQ(lt, 2);
    EXPECT_EQ(gt, 2);
    EXPECT_FALSE(countLT(u"no brackets", &lt, &gt));
    EXPECT_EQ(lt, 0);
    // A '<' with no '>' is not enough for a true result. Both out pointers may be null when the
    // counts are not wanted.
    EXPECT_FALSE(countLT(u"a < b", nullptr, nullptr));
}

TEST(NSStringSearch, ReplacesUnits)
{
    // False means that case is ignored here, so "Abc" becomes "obc". Without the flag the match is
    // exact and "Abc" stays as it is.
    EXPECT_EQ(stringByReplacingCharacter(u16(u"Banana"), u'a', u'o', false), QStringLiteral("Bonono"));
    EXPECT_EQ(stringByReplacingCharacter(u16(u"Abc"), u'a', u'o', false), QStringLiteral("obc"));
    EXPECT_EQ(stringByReplacingCharacter(u16(u"Abc"), u'a', u'o'), QStringLiteral("Abc"));
    const QString unchanged = u16(u"xyz");
    EXPECT_TRUE(stringByReplacingCharacter(unchanged, u'a', u'o').isSharedWith(unchanged));
    // Replacing a unit with itself must not copy the string either, even though x does occur in
    // it.
    EXPECT_TRUE(stringByReplacingCharacter(unchanged, u'x', u'x').isSharedWith(unchanged));

    QString s = u16(u"BanAna");
    EXPECT_EQ(replaceCharacter(s, u'a', u'o', false), 3);
    EXPECT_EQ(s, QStringLiteral("Bonono"));
    // The count is of matches, not of visible changes: "Bonono" has three o's, so replacing o with
    // o still returns 3.
    EXPECT_EQ(replaceCharacter(s, u'o', u'o'), 3);
    EXPECT_EQ(replaceCharacter(s, u'q', u'o'), 0);
}

TEST(NSStringSearch, ReplacesSubstrings)
{
    // Each row runs through both the in-place and the returning function, which must agree on the
    // text. Only the in-place one reports the count.
    const struct {
        const char16_t* text;
        const char16_t* target;
        const char16_t* with;
        bool caseSensitive;
        const char16_t* result;
        qint64 count;
    } cases[] = {
        {u"banana", u"an", u"AN", true, u"bANANa", 2},
        {u"aaa", u"a", u"aa", true, u"aaaaaa", 3},        // never resumes inside a replacement
        {u"aaaa", u"aa", u"b", true, u"bb", 2},
        {u"abc", u"", u"-", true, u"abc", 0},             // an empty target replaces nothing
        {u"Hello HELLO hello", u"hello", u"bye", false, u"bye bye bye", 3},
        {u"Hello HELLO hello", u"hello", u"bye", true, u"Hello HELLO bye", 1},
        {u"abc", u"abcd", u"x", true, u"abc", 0},
        {u"", u"a", u"b", true, u"", 0},
    };
    for (const auto& c : cases) {
        QString s = u16(c.text);
        EXPECT_EQ(replaceString(s, c.target, c.with, c.caseSensitive), c.count) << shown(u16(c.text));
        EXPECT_EQ(s, u16(c.result)) << shown(u16(c.text));
        EXPECT_EQ(stringByReplacingString(u16(c.text), c.target, c.with, c.caseSensitive), u16(c.result));
    }
    const QString text = u16(u"keep");
    // A missing replacement leaves the text alone here although "keep" contains e. The in-place
    // replaceString below treats the same argument as an empty string and deletes the matches.
    EXPECT_TRUE(stringByReplacingString(text, u"e", std::nullopt).isSharedWith(text));
    EXPECT_TRUE(stringByReplacingString(text, u"x", u"y").isSharedWith(text));

    QString s = u16(u"a-b-c");
    EXPECT_EQ(replaceString(s, u"-", std::nullopt), 2);
    EXPECT_EQ(s, QStringLiteral("abc"));
    s = u16(u"one, two, three");
    EXPECT_EQ(deleteString(s, u", "), 2);
    EXPECT_EQ(s, QStringLiteral("onetwothree"));
    s = u16(u"Dear NAME, hi NAME");
    // The format is filled in to give "Ann (7)", which then replaces both matches. The integer
    // also goes through %@.
    EXPECT_EQ(replaceStringWithFormat(s, u"NAME", QStringLiteral("%@ (%@)"), QStringLiteral("Ann"), 7), 2);
    EXPECT_EQ(s, QStringLiteral("Dear Ann (7), hi Ann (7)"));
}

TEST(NSStringSearch, RemovesUnits)
{
    EXPECT_EQ(stringByRemovingCharacters(u16(u"a--b-c-"), u'-'), QStringLiteral("abc"));
    // The second string is a set of single units, not a substring: each parenthesis, space and
    // hyphen goes wherever it stands.
    EXPECT_EQ(stringByRemovingCharactersOfString(u16(u"(555) 123-4567"), u"() -"), QStringLiteral("5551234567"));
    const QString none = u16(u"abc");
    EXPECT_TRUE(stringByRemovingCharacters(none, u'x').isSharedWith(none));
    EXPECT_TRUE(stringByRemovingCharactersOfString(none, u"").isSharedWith(none));
    // Runs at the start, in the middle and at the end check that neighbouring matches are not
    // skipped as the text closes up.
    QString s = u16(u"xxaxxbxx");
    removeCharacters(s, u'x');
    EXPECT_EQ(s, QStringLiteral("ab"));
    s = u16(u"a1b22c333");
    removeCharactersOfString(s, u"123");
    EXPECT_EQ(s, QStringLiteral("abc"));
    removeCharactersOfString(s, u"abc");
    // A null QString compares equal to an empty one, so this holds whichever of the two is left.
    EXPECT_EQ(s, QString());
}

TEST(NSStringSearch, WordsAndPiecesAroundAnIndex)
{
    const QString text = u16(u"Hello, w\u00F6rld 42!");
    // Index 2 is inside "Hello", and the range covers the whole word from 0 to the comma at 5.
    EXPECT_EQ(getWordRangeAtIndex(text, 2), NSMakeRange(0, 5));
    EXPECT_EQ(getWordAtIndex(text, 9), u16(u"w\u00F6rld"));
    EXPECT_EQ(getWordAtIndex(text, 13), QStringLiteral("42"));
    EXPECT_EQ(getWordRangeAtIndex(text, 5).location, NSNotFound); // the comma
    EXPECT_EQ(getWordRangeAtIndex(text, 6).location, NSNotFound); // the space
    EXPECT_EQ(getWordRangeAtIndex(text, 99).location, NSNotFound);
    EXPECT_EQ(getWordRangeAtIndex(text, -1).location, NSNotFound);
    // NSNotFound as an index stands for the end of the text and picks the word there, unlike a
    // plain out-of-range index such as 99. An empty text still has no word.
    EXPECT_EQ(getWordRangeAtIndex(u"end", NSNotFound), NSMakeRange(0, 3));
    EXPECT_EQ(getWordRangeAtIndex(u"", NSNotFound).location, NSNotFound);
    EXPECT_EQ(firstWord(text), QStringLiteral("Hello"));
    // The last word must touch the end of the text. The exclamation mark after 42 therefore gives
    // an empty result, as a leading space does for firstWord.
    EXPECT_EQ(lastWord(text), QString());
    EXPECT_EQ(firstWord(u" starts with a space"), QString());
    EXPECT_EQ(lastWord(u"ends in word"), QStringLiteral("word"));

    const QString path = u16(u"one two-three\tfour");
    // The set names the separators, so the hyphen stays inside the piece. An index on a separator,
    // such as the space at 3, finds nothing.
    EXPECT_EQ(getSubstringAtIndex(path, 6, whiteCharacterSetRep()), QStringLiteral("two-three"));
    EXPECT_EQ(getSubstringRangeAtIndex(path, 3, whiteCharacterSetRep()).location, NSNotFound);
    EXPECT_EQ(getSubstringRangeAtIndex(path, 0, nullptr).location, NSNotFound);
    // Here NSNotFound is not taken as the end of the text, in contrast to getWordRangeAtIndex.
    EXPECT_EQ(getSubstringRangeAtIndex(path, NSNotFound, whiteCharacterSetRep()).location, NSNotFound);
}

TEST(NSStringSearch, LinksAroundAnIndex)
{
    const QString bracketed = u16(u"see <http://example.org/a?b=1> now");
    const qint64 open = bracketed.indexOf(u'<'), close = bracketed.indexOf(u'>');
    // Every index between the brackets, from the first unit to the last, must give the same link
    // without the brackets.
    for (qint64 i = open + 1; i < close; ++i)
        EXPECT_EQ(getLinkAtIndex(bracketed, i), QStringLiteral("http://example.org/a?b=1")) << i;

    const struct {
        const char16_t* text;
        qint64 index;
        const char16_t* link;
    } cases[] = {
        {u"Visit http://example.com.", 10, u"http://example.com"},
        {u"Is it www.example.com?!", 8, u"www.example.com"},
        {u"\u201Chttp://q.org/\u201D said", 5, u"\u201Chttp://q.org/"}, // an opening quote only stops mail names
        {u"mail (ann@b.org). ok", 9, u"ann@b.org"},
        {u"mail [ann@b.org]", 9, u"ann@b.org"},
        {u"x..yo@z.org", 5, u"yo@z.org"},            // two full stops: the piece starts after them
        {u".yo@z.org", 3, u"yo@z.org"},              // a full stop that begins the text
        {u"a.b@c.de", 3, u"a.b@c.de"},               // one full stop inside a mail name stays
        {u"ann@b.org@c", 3, u"ann@b.org"},
        {u"@home", 0, u""},
        {u"...", 1, u""},
        {u"word", 4, u""},
        {u"word", -1, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getLinkAtIndex(u16(c.text), c.index), u16(c.link)) << shown(u16(c.text)) << " @" << c.index;
    // A failed lookup has length 0 as well as the NSNotFound location.
    EXPECT_EQ(getLinkRangeAtIndex(u"@home", 0), NSMakeRange(NSNotFound, 0));
    // Index 7 is the full stop itself; the range grows both ways to cover "x.org", units 6 to 10.
    EXPECT_EQ(getLinkRangeAtIndex(u"go to x.org now", 7), NSMakeRange(6, 5));
}

TEST(NSStringSearch, FindsNextAndPreviousWithWrapping)
{
    const QString text = u16(u"one two One two one");
    // The text has 19 units, so the last range ends exactly at its end and nothing lies ahead of
    // it without wrapping.
    const NSRange last{16, 3}, first{0, 3};
    // The three flags are case sensitivity, forward direction and wrapping, in that order.
    EXPECT_EQ(findString(text, u"one", last, true, true, true), first);
    EXPECT_EQ(findString(text, u"one", last, true, true, false).location, NSNotFound);
    EXPECT_EQ(findString(text, u"one", first, true, true, false), last);
    // Without case sensitivity the "One" at 8 is the next match; the exact search above passes
    // over it to 16.
    EXPECT_EQ(findString(text, u"one", first, false, true, false), NSMakeRange(8, 3));
    EXPECT_EQ(findString(text, u"one", first, true, false, true), last);
    EXPECT_EQ(findString(text, u"one", first, true, false, false).location, NSNotFound);
    EXPECT_EQ(findString(text, u"two", last, true, false, false), NSMakeRange(12, 3));
    // A forward search begins at the end of the selection. An empty selection at 0 ends at 0, so
    // the match there counts.
    EXPECT_EQ(findString(text, u"one", NSMakeRange(0, 0), true, true, false), first);
    // The only occurrence is the selection itself: wrapping finds nothing that overlaps it.
    EXPECT_EQ(findString(u"xaay", u"aa", NSMakeRange(1, 2), true, true, true).location, NSNotFound);
    // Matches could start at 0 or 1, but both cover the selected unit at 1.
    EXPECT_EQ(findString(u"aaa", u"aa", NSMakeRange(1, 1), true, true, true).location, NSNotFound);
    EXPECT_EQ(findString(text, std::nullopt, first, true, true, true).location, NSNotFound);
    EXPECT_EQ(findString(text, u"", first, true, true, true).location, NSNotFound);
    // The selection would end at 23, past the 19 units, so it is rejected and not clipped.
    EXPECT_EQ(findString(text, u"one", NSMakeRange(18, 5), true, true, true).location, NSNotFound);
    EXPECT_EQ(findString(text, u"one", NSMakeRange(-1, 1), true, true, true).location, NSNotFound);
}

TEST(NSStringSearch, SubstringPresenceAndCounts)
{
    // Matches do not overlap: after the pair at 0 counting goes on at 2, giving 2 and not 3.
    EXPECT_EQ(countSubstring(u"aaaa", u"aa"), 2);
    EXPECT_EQ(countSubstring(u"aAaA", u"aa", false), 2);
    EXPECT_EQ(countSubstring(u"aAaA", u"aa", true), 0);
    EXPECT_EQ(countSubstring(u"abc", u"abc"), 1);
    EXPECT_EQ(countSubstring(u"abc", u"abcd"), 0);
    EXPECT_EQ(countSubstring(u"", u"a"), 0);
    EXPECT_EQ(countSubstring(u"abc", std::nullopt), 0);
    EXPECT_TRUE(containsSubstring(u"Hello World", u"WORLD", false));
    EXPECT_FALSE(containsSubstring(u"Hello World", u"WORLD"));
    EXPECT_FALSE(containsSubstring(u"Hello", u""));
    // One matching entry is enough, and an empty list matches nothing.
    EXPECT_TRUE(containsSubstrings(u"Hello World", {QStringLiteral("xyz"), QStringLiteral("lo W")}));
    EXPECT_FALSE(containsSubstrings(u"Hello World", {QStringLiteral("xyz"), QStringLiteral("LO W")}));
    EXPECT_TRUE(containsSubstrings(u"Hello World", {QStringLiteral("LO W")}, false));
    EXPECT_FALSE(containsSubstrings(u"Hello World", QStringList()));

    static const char* const lowerList[] = {"xyz", "abc", nullptr};
    static const char* const upperList[] = {"ABC"};
    EXPECT_TRUE(containsSubCStrings(u"..ABC..", lowerList, false));
    EXPECT_FALSE(containsSubCStrings(u"..ABC..", lowerList, true));
    EXPECT_FALSE(containsSubCStrings(u"..abc..", upperList, false)); // the list must be lower-case
    EXPECT_TRUE(containsSubCStrings(u"..ABC..", upperList));
    // A null entry ends the list early, so the "abc" behind it is not tried.
    static const char* const stopsAtNull[] = {"xyz", nullptr, "abc"};
    EXPECT_FALSE(containsSubCStrings(u"abc", stopsAtNull));
    // The entries are read as Latin-1, where the byte E9 is e acute. Read as UTF-8 it would be an
    // incomplete sequence.
    static const char* const latin1[] = {"caf\xE9"};
    EXPECT_TRUE(containsSubCStrings(u"un caf\u00E9", latin1));
}

TEST(NSStringSearch, StringsInArrays)
{
    const QStringList list = {QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("BETA")};
    EXPECT_EQ(indexOfStringEqualTo(list, u"BETA"), 2);
    // The first match wins: without case "beta" at 1 comes before the exact "BETA" at 2.
    EXPECT_EQ(indexOfStringEqualToNoCase(list, u"BETA"), 1);
    // The whole string must be equal, so a prefix of "Alpha" is not found.
    EXPECT_EQ(indexOfStringEqualTo(list, u"Alph"), NSNotFound);
    EXPECT_EQ(indexOfStringEqualTo(list, u""), NSNotFound);
    EXPECT_EQ(indexOfStringEqualTo(list, std::nullopt), NSNotFound);
    EXPECT_EQ(indexOfStringEqualTo(QStringList(), u"a"), NSNotFound);
    EXPECT_TRUE(containsString(list, u"beta"));
    EXPECT_FALSE(containsString(list, u"ALPHA"));
    EXPECT_TRUE(containsStringNoCase(list, u"ALPHA"));
}
