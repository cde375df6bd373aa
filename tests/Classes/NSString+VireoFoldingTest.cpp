/*
 * Checks the folding of text: tests for ASCII, umlauts and case, comparisons that ignore case or
 * accents, folds through conversion tables, normalization, capitalization and ligatures. Most
 * tests run a table of UTF-16 literals through u16() and compare whole results, with shown()
 * printing the input when a row fails. Many operations come in two forms, one that returns a
 * string and one that changes a QString in place. Where a fold has nothing to change, isSharedWith
 * asks that the result still uses the receiver's buffer, so an equal copy would fail there.
 */
#include <gtest/gtest.h>

#include "Classes/NSString+Vireo.h"
#include "tests/support/TextUnits.h"

using namespace NSStringVireoExtensions;
using namespace NSMutableStringVireoExtensions;

TEST(NSStringFolding, StringTests)
{
    // Empty text counts as ASCII and as upper case, since no unit in it breaks the rule, but not
    // as umlauted, which takes at least one unit that folds.
    EXPECT_TRUE(isAsciiString(u""));
    EXPECT_TRUE(isAsciiString(u"plain text~\x7F"));
    EXPECT_FALSE(isAsciiString(u"caf\u00E9"));
    EXPECT_TRUE(ASCII::isAsciiString(QByteArray()));
    EXPECT_TRUE(ASCII::isAsciiString(QByteArray("abc\x7F")));
    // 0x80 is one past the last ASCII value 0x7F accepted above. Where char is signed this byte is
    // negative, so a plain comparison with 0x7F would let it through.
    EXPECT_FALSE(ASCII::isAsciiString(QByteArray("ab\x80")));
    EXPECT_FALSE(isUmlautedString(u""));
    EXPECT_FALSE(isUmlautedString(u"plain"));
    EXPECT_TRUE(isUmlautedString(u"na\u00EFve"));
    EXPECT_FALSE(isUmlautedString(u"\u00DF")); // no decomposition, nothing to fold
    // Units without case, such as digits and punctuation, pass both case tests; a single letter of
    // the other case fails them.
    EXPECT_TRUE(isLowerCaseString(u"123"));
    EXPECT_TRUE(isLowerCaseString(u"stra\u00DFe!"));
    EXPECT_FALSE(isLowerCaseString(u"Abc"));
    EXPECT_TRUE(isUpperCaseString(u""));
    EXPECT_TRUE(isUpperCaseString(u"ABC 1"));
    EXPECT_TRUE(isUpperCaseString(u"\u00DF")); // its upper-case form is two units: the table keeps it
    EXPECT_FALSE(isUpperCaseString(u"ABc"));
}

TEST(NSStringFolding, ComparisonsIgnoringCaseOrDiacritics)
{
    // Each row holds a pair and the answers of three comparisons: case alone, ASCII fold with
    // case, accent fold with case. The pair é and E tells them apart: ignoring case leaves é as it
    // is, while the other two reduce it to e.
    const struct {
        const char16_t* a;
        const char16_t* b;
        bool noCase, ascii, nonUmlauted;
    } cases[] = {
        {u"Stra\u00DFe", u"STRA\u00DFE", true, true, true},
        {u"\u00DF", u"SS", false, false, false},      // one unit against two
        {u"\u00E9", u"E", false, true, true},
        {u"\u00E9", u"\u00C9", true, true, true},
        {u" ", u"\u03B1", false, true, false},        // alpha has no ASCII form: a space
        {u"\u212A", u"k", true, true, true},          // the Kelvin sign decomposes to K
        {u"abc", u"abd", false, false, false},
        {u"", u"", true, true, true},
    };
    for (const auto& c : cases) {
        const QString a = u16(c.a), b = u16(c.b);
        EXPECT_EQ(isEqualToStringNoCase(a, b), c.noCase) << shown(a) << " " << shown(b);
        EXPECT_EQ(isAsciiEqualToStringNoCase(a, b), c.ascii) << shown(a) << " " << shown(b);
        EXPECT_EQ(isNonUmlautedEqualToStringNoCase(a, b), c.nonUmlauted) << shown(a) << " " << shown(b);
    }
    // The last row found two empty strings equal; an absent string is something else and does not
    // equal the empty one.
    EXPECT_FALSE(isEqualToStringNoCase(u"", std::nullopt));
    EXPECT_FALSE(isAsciiEqualToStringNoCase(u"", std::nullopt));
    EXPECT_FALSE(isNonUmlautedEqualToStringNoCase(u"", std::nullopt));
}

TEST(NSStringFolding, PrefixesSuffixesAndRanges)
{
    // An empty prefix is refused, unlike in QString::startsWith, which accepts it. The suffix test
    // below keeps the same rule.
    EXPECT_FALSE(hasPrefixNoCase(u"Hello", u""));
    EXPECT_FALSE(hasPrefixNoCase(u"Hello", std::nullopt));
    EXPECT_TRUE(hasPrefixNoCase(u"Hello", u"hE"));
    EXPECT_TRUE(hasPrefixNoCase(u"Hello", u"HELLO"));
    EXPECT_FALSE(hasPrefixNoCase(u"Hello", u"Hello!"));
    EXPECT_TRUE(hasSuffixNoCase(u"Report.TXT", u".txt"));
    EXPECT_FALSE(hasSuffixNoCase(u"Report.TXT", u""));
    EXPECT_FALSE(hasSuffixNoCase(u"txt", u".txt"));

    // Nine units, with é at 3, the space at 4 and N at 5. So {9, 0} is the empty range at the very
    // end and still valid, while {6, 4} would need a tenth unit.
    const QString text = u16(u"Caf\u00E9 Noir");
    // An empty range equals an absent string as well as an empty one, but only while its location
    // lies within the text: {3, 0} matches and {10, 0} does not. A range that is out of bounds
    // answers false in all four comparisons.
    const struct {
        NSRange range;
        std::optional<QString> other;
        bool exact, noCase, ascii, nonUmlauted;
    } cases[] = {
        {{0, 4}, u16(u"Caf\u00E9"), true, true, true, true},
        {{0, 4}, QStringLiteral("CAFE"), false, false, true, true},
        {{5, 4}, QStringLiteral("noir"), false, true, true, true},
        {{5, 3}, QStringLiteral("noir"), false, false, false, false},
        {{3, 0}, std::nullopt, true, true, true, true},
        {{3, 0}, QString(), true, true, true, true},
        {{9, 0}, QString(), true, true, true, true},
        {{6, 4}, QStringLiteral("oir"), false, false, false, false}, // beyond the end
        {{10, 0}, QString(), false, false, false, false},
        {{-1, 2}, QStringLiteral("C"), false, false, false, false},
        {{NSNotFound, 1}, QStringLiteral("C"), false, false, false, false},
    };
    for (const auto& c : cases) {
        // The view borrows the QString held by the row, which outlives the loop body. A null
        // QString stays a present, empty view, and only nullopt stays absent.
        const std::optional<QStringView> other = c.other;
        const std::string label = std::to_string(c.range.location) + "," + std::to_string(c.range.length);
        EXPECT_EQ(rangeIsEqualTo(text, c.range, other), c.exact) << label;
        EXPECT_EQ(rangeIsEqualToNoCase(text, c.range, other), c.noCase) << label;
        EXPECT_EQ(rangeIsAsciiEqualToNoCase(text, c.range, other), c.ascii) << label;
        EXPECT_EQ(rangeIsNonUmlautedEqualToNoCase(text, c.range, other), c.nonUmlauted) << label;
    }
}

TEST(NSStringFolding, TableFoldsKeepTheReceiverWhenNothingChanges)
{
    const QString plain = u16(u"plain text 42");
    EXPECT_TRUE(nonUmlautedString(plain).isSharedWith(plain));
    EXPECT_TRUE(lowercaseNonUmlautedString(plain).isSharedWith(plain));
    const QString upper = u16(u"PLAIN 42");
    EXPECT_TRUE(uppercaseNonUmlautedString(upper).isSharedWith(upper));

    EXPECT_EQ(nonUmlautedString(u16(u"\u00C4b")), QStringLiteral("Ab"));
    EXPECT_EQ(lowercaseNonUmlautedString(u16(u"\u00C4\u0130x")), QStringLiteral("aix"));
    EXPECT_EQ(uppercaseNonUmlautedString(u16(u"\u00E9t\u00E9 \u00DF")), u16(u"ETE \u00DF"));
    // Without normalizing first, a combining mark is a letter that folds to nothing: it stays.
    EXPECT_EQ(nonUmlautedString(u16(u"e\u0301")), u16(u"e\u0301"));
    // The Normalized forms compose before they fold: e with U+0301 becomes é, which the table then
    // turns into e.
    EXPECT_EQ(nonUmlautedNormalizedString(u16(u"e\u0301")), QStringLiteral("e"));
    EXPECT_EQ(lowercaseNonUmlautedNormalizedString(u16(u"E\u0301T\u00C9")), QStringLiteral("ete"));
    EXPECT_EQ(uppercaseNonUmlautedNormalizedString(u16(u"e\u0301t\u00E9")), QStringLiteral("ETE"));

    // The table is a parameter, here the one for upper case; a null table converts nothing and
    // hands back the receiver's buffer.
    const QString tabled = stringByApplyingConversionTable(plain, initUpperCharsTable());
    EXPECT_EQ(tabled, QStringLiteral("PLAIN TEXT 42"));
    EXPECT_TRUE(stringByApplyingConversionTable(plain, nullptr).isSharedWith(plain));
}

TEST(NSStringFolding, AsciiFolding)
{
    // The fold writes one unit for each composed unit, with a space where no ASCII form exists, so
    // Straße keeps its six units as "Stra e". The lower and upper columns are the same fold with
    // the case changed.
    const struct {
        const char16_t* text;
        const char16_t* ascii;
        const char16_t* lower;
        const char16_t* upper;
    } cases[] = {
        {u"\u00E9\u03B1", u"e ", u"e ", u"E "},
        {u"e\u0301", u"e", u"e", u"E"},            // composed first, then folded
        {u"q\u0301", u"q ", u"q ", u"Q "},          // no precomposed partner: the mark stays a unit
        {u"Stra\u00DFe", u"Stra e", u"stra e", u"STRA E"},
        {u"\u00C5ngstr\u00F6m 1", u"Angstrom 1", u"angstrom 1", u"ANGSTROM 1"},
        {u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asciiString(u16(c.text)), u16(c.ascii)) << shown(u16(c.text));
        EXPECT_EQ(lowercaseAsciiString(u16(c.text)), u16(c.lower)) << shown(u16(c.text));
        EXPECT_EQ(uppercaseAsciiString(u16(c.text)), u16(c.upper)) << shown(u16(c.text));
    }
}

TEST(NSStringFolding, RemovingUnitsOfAClass)
{
    const QString text = u16(u"R2-D2, C-3PO!");
    EXPECT_EQ(stringByRemovingCharactersInRep(text, digitCharacterSetRep()), QStringLiteral("R-D, C-PO!"));
    EXPECT_TRUE(stringByRemovingCharactersInRep(text, nullptr).isSharedWith(text));
    const QString lettersOnly = u16(u"letters");
    EXPECT_TRUE(stringByRemovingCharactersInRep(lettersOnly, digitCharacterSetRep()).isSharedWith(lettersOnly));
    // With a null table only the filter runs: dashes, comma, space and exclamation mark go, and
    // the letters keep their case.
    EXPECT_EQ(stringByRemovingNonAlphaNumericCharactersAndApplyingConversionTable(text, nullptr),
              QStringLiteral("R2D2C3PO"));
    // É has to count as a letter to get past the filter; the table then folds it to e.
    EXPECT_EQ(stringByRemovingNonAlphaNumericCharactersAndApplyingConversionTable(
                  u16(u"\u00C9t\u00E9, 2024"), initLowerUmlautsCharsTable()),
              QStringLiteral("ete2024"));
    // A null QString equals an empty one in Qt, so this asks only that nothing is left.
    EXPECT_EQ(stringByRemovingNonAlphaNumericCharactersAndApplyingConversionTable(QStringLiteral("..."), nullptr), QString());
}

TEST(NSStringFolding, NormalizationAndCase)
{
    EXPECT_EQ(normalizedString(u16(u"e\u0301")), u16(u"\u00E9"));
    EXPECT_EQ(normalizedString(u16(u"\u00E9"), kCFStringNormalizationFormD), u16(u"e\u0301"));
    const QString normal = u16(u"d\u00E9j\u00E0 vu");
    EXPECT_TRUE(normalizedString(normal).isSharedWith(normal));
    // Full upper-casing may lengthen the text: ß becomes SS here, while the table folds tested
    // above keep it as one unit.
    EXPECT_EQ(normalizedUppercaseString(u16(u"a\u0308\u00DF")), u16(u"\u00C4SS"));
    EXPECT_EQ(normalizedLowercaseString(u16(u"A\u0308B")), u16(u"\u00E4b"));

    // Each call starts from the result of the one before: ä, Ä, ä, then a with U+0308 in form D,
    // then ä again in the default form.
    QString s = u16(u"\u00E4");
    normalizeUppercaseString(s);
    EXPECT_EQ(s, u16(u"\u00C4"));
    normalizeLowercaseString(s);
    EXPECT_EQ(s, u16(u"\u00E4"));
    normalizeString(s, kCFStringNormalizationFormD);
    EXPECT_EQ(s, u16(u"a\u0308"));
    normalizeString(s);
    EXPECT_EQ(s, u16(u"\u00E4"));
    s = u16(u"stra\u00DFe");
    uppercase(s);
    EXPECT_EQ(s, QStringLiteral("STRASSE"));
    // Lower-casing cannot bring ß back, so straße ends as strasse.
    lowercase(s);
    EXPECT_EQ(s, QStringLiteral("strasse"));

    // The one place where sharing is not wanted: the result has equal text in a buffer of its own.
    const QString copied = optimizedString(normal);
    EXPECT_EQ(copied, normal);
    EXPECT_FALSE(copied.isSharedWith(normal));
}

TEST(NSStringFolding, CapitalizesWordsBetweenWhiteUnits)
{
    // A word starts after a white unit, and NBSP and U+2028 count as white, but a hyphen or an
    // apostrophe starts none: Jean-luc, O'neill. The first letter is raised even behind a
    // parenthesis, and the letters after it are lowered. A leading ß becomes Ss, so the text can
    // grow by a unit.
    const struct {
        const char16_t* text;
        const char16_t* capitalized;
    } cases[] = {
        {u"hello wORLD", u"Hello World"},
        {u"jean-luc o'neill", u"Jean-luc O'neill"},
        {u"  two\tspaces\nand lines ", u"  Two\tSpaces\nAnd Lines "},
        {u"no\u00A0break\u2028line", u"No\u00A0Break\u2028Line"},
        {u"(quoted) \u00FCber", u"(Quoted) \u00DCber"},
        {u"\u00DFtreet", u"Sstreet"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        QString s = u16(c.text);
        capitalize(s);
        EXPECT_EQ(s, u16(c.capitalized)) << shown(u16(c.text));
    }
}

TEST(NSStringFolding, FixingUnitsThatMustNotBeStored)
{
    QString s = units({u'a', 0x0000, u'b', 0xD800, u'c', 0xD83D, 0xDE00, 0xF400, 0xF8FF, 0xF3FF});
    fixAndNormalizeString(s);
    EXPECT_EQ(s, units({u'a', u' ', u'b', u' ', u'c', u' ', u' ', u' ', u' ', 0xF3FF}));

    QString composed = u16(u"e\u0301");
    fixAndNormalizeString(composed);
    EXPECT_EQ(composed, u16(u"\u00E9"));

    const QString lone = units({0xDC80, u'x'});
    EXPECT_EQ(fixedAndNormalizedString(lone), QStringLiteral(" x"));
    EXPECT_EQ(lone, units({0xDC80, u'x'})); // the receiver keeps its units
}

TEST(NSStringFolding, SpellsOutLigatures)
{
    // One ligature can become two or three units, as U+FB03 does with ffi, so the text grows while
    // it is converted.
    QString s = u16(u"o\uFB03ce \u0132ssel \uFB00\uFB01\uFB02\uFB04\uFB05\uFB06 \u0133");
    convertLigaturesToCharacters(s);
    EXPECT_EQ(s, QStringLiteral("office IJssel fffiflfflftst ij"));

    const QString none = u16(u"\u00E6sthetic \u0153uvre"); // æ and œ are letters, not in the table
    // Assigning a QString shares its buffer until one side is written, so the two stay shared only
    // if the conversion writes nothing when it finds no ligature.
    QString copy = none;
    convertLigaturesToCharacters(copy);
    EXPECT_TRUE(copy.isSharedWith(none));
}
