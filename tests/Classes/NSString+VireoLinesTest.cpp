/*
 * Checks the work on lines and white space: splitting at breaks, removing, collapsing and trimming
 * units, converting between tabs and spaces, and joining wrapped lines into running text. Tables
 * pair an input with the whole expected result, and several operations are tested both as a
 * function that returns a string and as one that changes it in place. The scan for feed units is
 * compared with a plain version of itself. Feeds here are more than CR and LF: form feed, U+2028,
 * U+2029 and U+FEFF count too, and so does CR LF as a single break.
 */
#include <gtest/gtest.h>

#include "Classes/NSString+Vireo.h"
#include "Classes/NSString+VireoUnits.h"
#include "tests/support/TextUnits.h"

using namespace NSStringVireoExtensions;
using namespace NSMutableStringVireoExtensions;

TEST(NSStringLines, SplitsIntoLinesWithTheirBreaks)
{
    // The pieces keep their breaks, so joined together they give the text again. CR LF is one
    // break but LF CR is two: "a\r\r\nb\n\r" splits into a with CR, a bare CR LF, b with LF, and a
    // lone CR.
    const struct {
        const char16_t* text;
        QStringList lines;
    } cases[] = {
        {u"a\nb", {"a\n", "b"}},
        {u"a\r\nb", {"a\r\n", "b"}},
        {u"\n\n", {"\n", "\n"}},
        {u"a\n", {"a\n"}},                  // a break at the very end makes no empty last line
        {u"\rx", {"\r", "x"}},
        {u"a\r\r\nb\n\r", {"a\r", "\r\n", "b\n", "\r"}},
        {u"one\u2028two\uFEFFthree\u000Cfour", {u16(u"one\u2028"), u16(u"two\uFEFF"), "three\f", "four"}},
        {u"no break", {"no break"}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        const QString text = u16(c.text);
        EXPECT_EQ(lines(text), c.lines) << shown(text);
        // The count must agree with the split in each row: two for a text of two LF, none for the
        // empty text.
        EXPECT_EQ(numberOfLines(text), c.lines.size()) << shown(text);
    }

    // firstLine leaves out the break, so a text that begins with one has an empty first line.
    EXPECT_EQ(firstLine(u16(u"\nabc")), QString());
    EXPECT_EQ(firstLine(u16(u"ab\r\ncd")), QStringLiteral("ab"));
    const QString single = u16(u"single");
    EXPECT_TRUE(firstLine(single).isSharedWith(single));
    EXPECT_EQ(feedOfLine(u"x\r\n"), QStringLiteral("\r\n"));
    // The whole run of feeds at the end is returned, not just the last break.
    EXPECT_EQ(feedOfLine(u"x\n\n"), QStringLiteral("\n\n"));
    EXPECT_EQ(feedOfLine(u"x"), QString());
    EXPECT_TRUE(hasFeedOfLine(u"x\u2029"));
    EXPECT_FALSE(hasFeedOfLine(u"x "));
    EXPECT_FALSE(hasFeedOfLine(u""));
}

TEST(NSStringLines, BlockScanForFeedsAgreesWithThePlainScan)
{
    // Every feed unit and its neighbours in value, at every place of a few eight-unit blocks.
    const char16_t probes[] = {0x0A, 0x0D, 0x0C, 0x03, 0x2028, 0x2029, 0xFFFC, 0xFEFF,
                               0x00, 0x02, 0x04, 0x09, 0x0B, 0x0E, 0x85, 0x2027, 0x202A,
                               0xFEFE, 0xFFFB, 0xFFFD, 0xFFFF, 0xD800};
    for (char16_t probe : probes) {
        // 27 units make three blocks of eight and a tail of three, so the probe also lands at 24
        // to 26, where no full block is left.
        for (qsizetype at = 0; at < 27; ++at) {
            QString text(27, u'x');
            text[at] = QChar(probe);
            // The pointer is taken after the write, because writing through text[at] may detach
            // the string and move its buffer.
            const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
            // The scan starts on a block edge, off an edge at 5, and on the probe itself. When the
            // probe lies before 5, the start at 5 has already passed it, which covers the answer
            // for a text without feeds.
            for (qsizetype from : {qsizetype(0), qsizetype(5), at}) {
                EXPECT_EQ(vireo_text::nextFeedUnit(u, from, text.size()),
                          vireo_text::nextFeedUnitPlain(u, from, text.size()))
                    << int(probe) << " at " << at << " from " << from;
            }
        }
    }
}

TEST(NSStringLines, RemovesAndCollapsesUnits)
{
    // One text holds a space, a tab, an NBSP, digits and the feeds LF, CR and U+2028, so each
    // removal shows both what it takes and what it leaves.
    const QString text = u16(u"a 1\tb\u00A0\n2c\r\u2028");
    EXPECT_EQ(stringByRemovingFeeds(text), u16(u"a 1\tb\u00A02c"));
    EXPECT_EQ(stringByRemovingTabs(text), u16(u"a 1b\u00A0\n2c\r\u2028"));
    EXPECT_EQ(stringByRemovingSpaces(text), u16(u"a1b\n2c\r\u2028")); // NBSP is a space unit
    EXPECT_EQ(stringByRemovingWhiteCharacters(text), QStringLiteral("a1b2c"));
    EXPECT_EQ(stringByRemovingDigits(text), u16(u"a \tb\u00A0\nc\r\u2028"));
    EXPECT_EQ(lowercaseStringByRemovingDigits(u16(u"A1b2\u00C43")), u16(u"ab\u00E4"));
    EXPECT_EQ(uppercaseStringByRemovingDigits(u16(u"A1b2\u00E43")), u16(u"AB\u00C4"));
    const QString plain = u16(u"plain");
    EXPECT_TRUE(stringByRemovingDigits(plain).isSharedWith(plain));
    QString s = text;
    removeWhiteCharacters(s);
    EXPECT_EQ(s, QStringLiteral("a1b2c"));
    // The calls build on one another. After digits, feeds and tabs are gone, the space and the
    // NBSP are left, and removeSpaces takes both.
    s = text;
    removeDigits(s);
    removeFeeds(s);
    removeTabs(s);
    EXPECT_EQ(s, u16(u"a b\u00A0c"));
    removeSpaces(s);
    EXPECT_EQ(s, QStringLiteral("abc"));

    // The flag says whether feeds belong to a run. With it "a \t\nb" becomes "a b"; without it
    // space and tab shrink to one space and the LF stays. Runs at the ends also shrink to one
    // space and are not trimmed away.
    const struct {
        const char16_t* text;
        bool feeds;
        const char16_t* collapsed;
    } runs[] = {
        {u"a \t\nb", true, u"a b"},
        {u"a \t\nb", false, u"a \nb"},
        {u"a\tb", false, u"a b"},             // a single tab becomes a space too
        {u"  a  ", false, u" a "},
        {u"a\r\n\r\nb", true, u"a b"},
    };
    for (const auto& c : runs) {
        EXPECT_EQ(stringByRemovingMultipleSpacesAndFeeds(u16(c.text), c.feeds), u16(c.collapsed)) << shown(u16(c.text));
        QString m = u16(c.text);
        removeMultipleSpacesAndFeeds(m, c.feeds);
        EXPECT_EQ(m, u16(c.collapsed));
    }
    const QString spaced = u16(u"one space each");
    EXPECT_TRUE(stringByRemovingMultipleSpacesAndFeeds(spaced, true).isSharedWith(spaced));
    s = u16(u"x   y");
    removeMultipleSpaces(s);
    EXPECT_EQ(s, QStringLiteral("x y"));

    // A run of feeds becomes one LF whatever it was made of, and even a lone CR is rewritten. Only
    // a text whose feeds are single LF already can therefore keep its buffer.
    EXPECT_EQ(stringByRemovingMultipleFeeds(u16(u"a\r\n\nb")), QStringLiteral("a\nb"));
    EXPECT_EQ(stringByRemovingMultipleFeeds(u16(u"a\rb")), QStringLiteral("a\nb"));
    EXPECT_EQ(stringByRemovingMultipleFeeds(u16(u"a\n\u2028\uFEFFb\n")), QStringLiteral("a\nb\n"));
    const QString lf = u16(u"a\nb");
    EXPECT_TRUE(stringByRemovingMultipleFeeds(lf).isSharedWith(lf));
}

TEST(NSStringLines, TrimsEnds)
{
    // U+FEFF, NUL and 0x0003 count as white here, next to space, NBSP and LF. The space between x
    // and y is not at an end and stays.
    const QString padded = units({0xFEFF, 0x0000, u' ', u'x', u' ', u'y', 0x00A0, u'\n', 0x0003});
    EXPECT_EQ(stringByTrimmingWhiteSpaces(padded), QStringLiteral("x y"));
    QString m = padded;
    trimWhiteSpaces(m);
    EXPECT_EQ(m, QStringLiteral("x y"));
    const QString tight = u16(u"tight");
    EXPECT_TRUE(stringByTrimmingWhiteSpaces(tight).isSharedWith(tight));
    EXPECT_EQ(stringByTrimmingWhiteSpaces(u16(u" \t\n ")), QString());

    // Feeds are trimmed at the end only, so the leading LF stays; in the next case the space
    // before the LF stays as well.
    EXPECT_EQ(stringByTrimmingFeeds(u16(u"\nx\r\n\n")), QStringLiteral("\nx"));
    m = u16(u"x \n");
    trimFeeds(m);
    EXPECT_EQ(m, QStringLiteral("x "));

    const QString mixed = u16(u"\n \tx y\t \n");
    // Without the flag the LF at the start stops the trim at once and nothing changes; with it the
    // trim passes LF, space and tab up to x.
    EXPECT_EQ(stringByTrimmingSpacesOfLeftSideAndFeeds(mixed, false), mixed);
    EXPECT_EQ(stringByTrimmingSpacesOfLeftSideAndFeeds(mixed, true), QStringLiteral("x y\t \n"));
    EXPECT_EQ(stringByTrimmingSpacesOfRightSideAndFeeds(mixed, true), QStringLiteral("\n \tx y"));
    EXPECT_EQ(stringByTrimmingSpacesAndFeeds(u16(u" \tx y\t "), false), QStringLiteral("x y"));
    EXPECT_EQ(stringByTrimmingSpacesAndFeeds(mixed, true), QStringLiteral("x y"));

    // Ten units: ab at 0, cd at 4, ef at 8, with two spaces after each of the first two pairs.
    const QString ranged = u16(u"ab  cd  ef");
    EXPECT_EQ(trimSpacesInRange(ranged, NSMakeRange(2, 6), false), NSMakeRange(4, 2));
    // A range of nothing but spaces shrinks to an empty range at its own end, 4, not at its start.
    EXPECT_EQ(trimSpacesInRange(ranged, NSMakeRange(2, 2), false), NSMakeRange(4, 0));
    // The range is cut to the text first: from 8 only two units remain of the 100. In the next
    // case 11 lies beyond the end at 10, which gives NSNotFound.
    EXPECT_EQ(trimSpacesInRange(ranged, NSMakeRange(8, 100), false), NSMakeRange(8, 2));
    EXPECT_EQ(trimSpacesInRange(ranged, NSMakeRange(11, 1), false).location, NSNotFound);
    EXPECT_EQ(trimWhiteSpacesInRange(u"a \n b", NSMakeRange(1, 3)), NSMakeRange(4, 0));
    // Here the LF is no space, so it survives between the trimmed ends as {2, 1}; the white-space
    // form above takes it too.
    EXPECT_EQ(trimSpacesInRange(u"a \n b", NSMakeRange(1, 3), false), NSMakeRange(2, 1));
    EXPECT_EQ(stringByTrimmingSpacesInRange(ranged, NSMakeRange(1, 4), false), QStringLiteral("b  c"));
    EXPECT_EQ(stringByTrimmingSpacesInRange(ranged, NSMakeRange(10, 3), false), QString());
    EXPECT_EQ(stringByTrimmingSpacesInRange(ranged, NSMakeRange(2, 2), false), QString());
}

TEST(NSStringLines, TrimsCharactersQuotesEllipsesAndDigits)
{
    // The functions are called through a pointer of this exact type, so an extra parameter in one
    // of them, even with a default value, would no longer fit. The two quotes need not match, and
    // the ellipsis is cut only at the end, either as U+2026 or as three dots.
    const struct {
        const char16_t* text;
        QString (*trim)(const QString&);
        const char16_t* result;
    } cases[] = {
        {u"\"x'", stringByTrimmingQuotes, u"x"},
        {u"''", stringByTrimmingQuotes, u""},
        {u"'it's'", stringByTrimmingQuotes, u"it's"},
        {u"Wait\u2026", stringByTrimmingEllipsis, u"Wait"},
        {u"Wait...", stringByTrimmingEllipsis, u"Wait"},
        {u"...Wait", stringByTrimmingEllipsis, u"...Wait"},
        {u"12abc34", stringByTrimmingDigits, u"abc"},
        {u"\u0661\u0662x", stringByTrimmingDigits, u"x"}, // Arabic-Indic digits are digits too
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.trim(u16(c.text)), u16(c.result)) << shown(u16(c.text));

    // Units go in pairs, one from each end: "**a*" loses one pair and keeps "*a", and "***" keeps
    // its middle unit because nothing is left to pair it with.
    const struct {
        const char16_t* text;
        const char16_t* enclosing;
    } enclosed[] = {
        {u"**bold**", u"bold"}, {u"*x", u"*x"}, {u"**", u""}, {u"***", u"*"},
        {u"*", u"*"}, {u"**a*", u"*a"}, {u"", u""},
    };
    for (const auto& c : enclosed)
        EXPECT_EQ(stringByTrimmingEnclosingCharacter(u16(c.text), u'*'), u16(c.enclosing)) << shown(u16(c.text));

    // These trims, unlike the one for enclosing units, take the whole run at an end without
    // looking for a partner at the other.
    EXPECT_EQ(stringByTrimmingCharacter(u16(u"--a-b--"), u'-'), QStringLiteral("a-b"));
    EXPECT_EQ(stringByTrimmingPrefixCharacter(u16(u"--a-b--"), u'-'), QStringLiteral("a-b--"));
    EXPECT_EQ(stringByTrimmingSuffixCharacter(u16(u"--a-b--"), u'-'), QStringLiteral("--a-b"));
    EXPECT_EQ(stringByTrimmingCharacter(u16(u"----"), u'-'), QString());
    QString m = u16(u"//path//");
    trimPrefixCharacter(m, u'/');
    EXPECT_EQ(m, QStringLiteral("path//"));
    trimSuffixCharacter(m, u'/');
    EXPECT_EQ(m, QStringLiteral("path"));
    m = u16(u"xxyxx");
    trimCharacter(m, u'x');
    EXPECT_EQ(m, QStringLiteral("y"));
}

TEST(NSStringLines, ExpandsAndMakesTabs)
{
    // A tab fills up to the next multiple of the width and is at least one space wide. At width 4,
    // "ab" stands at column 2 and gets two spaces, while "abcd" already stands on a stop and gets
    // four.
    const struct {
        const char16_t* text;
        qint64 width;
        const char16_t* decoded;
    } decode[] = {
        {u"ab\tc", 4, u"ab  c"},
        {u"\tx", 4, u"    x"},
        {u"abcd\tx", 4, u"abcd    x"},
        {u"ab\ncd\te", 4, u"ab\ncd  e"},       // a feed starts column 0 again
        {u"a\tb", 1, u"a b"},
        {u"a\tb", 0, u"a\tb"},                 // widths below 1 change nothing
        {u"a\tb", -2, u"a\tb"},
    };
    for (const auto& c : decode) {
        QString s = u16(c.text);
        decodeTabs(s, c.width);
        EXPECT_EQ(s, u16(c.decoded)) << shown(u16(c.text)) << " width " << c.width;
    }

    // White units become a tab only where they reach a stop. In "abc     d" the five spaces run
    // from column 3 to 8 and pass the stops 4 and 8, which makes two tabs; the space in "ab d"
    // ends at column 3 and stays.
    const struct {
        const char16_t* text;
        qint64 width;
        const char16_t* encoded;
    } encode[] = {
        {u"abc     d", 4, u"abc\t\td"},
        {u"abc d", 4, u"abc\td"},              // one space that reaches a tab stop
        {u"ab d", 4, u"ab d"},
        {u"    x", 4, u"\tx"},
        {u"ab\n    x", 4, u"ab\n\tx"},
        {u"a \tb", 4, u"a\tb"},                // space then tab reach the stop together
        {u"abc     d", 0, u"abc     d"},
        {u"abc     d", -1, u"abc     d"},
    };
    for (const auto& c : encode) {
        QString s = u16(c.text);
        encodeTabs(s, c.width);
        EXPECT_EQ(s, u16(c.encoded)) << shown(u16(c.text)) << " width " << c.width;
    }
}

TEST(NSStringLines, ReflowsMail)
{
    // A single break becomes a space, but it stays after a colon or >, and before -, /, } or an
    // indented line. Two or more breaks become one empty line, written with LF even if the input
    // had CR LF. A break at the very start or end disappears, and runs of white units shrink to
    // one space.
    const struct {
        const char16_t* text;
        const char16_t* reflowed;
    } cases[] = {
        {u"one\ntwo", u"one two"},
        {u"one:\ntwo", u"one:\ntwo"},
        {u"quote>\ntwo", u"quote>\ntwo"},
        {u"a\n   b", u"a\n b"},
        {u"a\r\n\r\nb", u"a\n\nb"},
        {u"a\n\n\n\nb", u"a\n\nb"},
        {u"end\n", u"end"},
        {u"list\n- item\n/path\n}", u"list\n- item\n/path\n}"},
        {u"a  \t b", u"a b"},
        {u"trailing  ", u"trailing "},
        {u"a \nb", u"a b"},                    // after a white unit the break writes nothing
        {u"\nstart", u"start"},
        {u"x\r\ny", u"x y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reformattedMailing(u16(c.text)), u16(c.reflowed)) << shown(u16(c.text));
    EXPECT_EQ(reformattedMailing(QString()), QString());
}

TEST(NSStringLines, JoinsLinesIntoParagraphs)
{
    // Lines of a paragraph are trimmed and joined by one space, and empty lines keep paragraphs
    // apart. Here CR LF breaks survive as they are, where the mail reflow writes LF.
    const struct {
        const char16_t* text;
        // Units to drop from the text, such as the quote mark >; nullopt drops nothing.
        std::optional<QStringView> remove;
        const char16_t* joined;
    } cases[] = {
        {u"a\nb\n\nc", std::nullopt, u"a b\n\nc"},
        {u"one\n  two  \nthree", std::nullopt, u"one two three"},
        {u"> quoted\n> more\n\n> next", u">", u"quoted more\n\nnext"},
        {u"a\r\n\r\nb", std::nullopt, u"a\r\n\r\nb"},
        {u"a\n\n\n\nb", std::nullopt, u"a\n\nb"},
        {u"a\n\n", std::nullopt, u"a\n"},         // the last empty line adds its break once
        {u"\n\na", std::nullopt, u"a"},
        {u"x  \t y", std::nullopt, u"x y"},
        {u"", std::nullopt, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reformattedStringByRemovingCharactersOfString(u16(c.text), c.remove), u16(c.joined))
            << shown(u16(c.text));
}
