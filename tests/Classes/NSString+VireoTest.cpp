/*
 * Checks how strings are classified, counted and compared through character sets and conversion
 * tables, and how the functions on raw character buffers behave. The first test works on whole
 * strings, the second compares two strings after filtering or mapping their units, and the third
 * passes pointers with explicit lengths. Empty strings, null sets and null tables recur because
 * their answers differ from function to function.
 */
#include <gtest/gtest.h>

#include "Classes/NSString+Vireo.h"
#include "tests/support/TextUnits.h"

namespace ext = NSStringVireoExtensions;

namespace {

TEST(NSStringVireoTest, SetPredicatesOfStrings)
{
    // An empty string counts as space and as white, but not as digits, letters or alphanumerics.
    // The rows also separate similar sets: a newline is white but not space, and a superscript two
    // is alphanumeric but not a digit.
    const struct {
        const char* name;
        // The plain function pointer lets one loop run all the predicates, so a new row needs a
        // function with exactly this signature.
        bool (*predicate)(const QString&);
        QString string;
        bool expected;
    } cases[] = {
        {"isSpaceString", ext::isSpaceString, u16(u""), true},
        {"isSpaceString", ext::isSpaceString, u16(u" \t\u3000"), true},
        {"isSpaceString", ext::isSpaceString, u16(u" \n"), false},
        {"isWhiteString", ext::isWhiteString, u16(u""), true},
        {"isWhiteString", ext::isWhiteString, u16(u" \r\n\u00A0\uFEFF\uFFFC\u0003"), true},
        {"isWhiteString", ext::isWhiteString, u16(u" x "), false},
        {"isDigitString", ext::isDigitString, u16(u""), false},
        {"isDigitString", ext::isDigitString, u16(u"0123\u0663"), true},
        {"isDigitString", ext::isDigitString, u16(u"12.5"), false},
        {"isAlphaString", ext::isAlphaString, u16(u""), false},
        {"isAlphaString", ext::isAlphaString, u16(u"Stra\u00DFe\u0301"), true},
        {"isAlphaString", ext::isAlphaString, u16(u"abc1"), false},
        {"isAlphaNumString", ext::isAlphaNumString, u16(u""), false},
        {"isAlphaNumString", ext::isAlphaNumString, u16(u"abc1\u00B2"), true},
        {"isAlphaNumString", ext::isAlphaNumString, u16(u"a_b"), false},
        {"containsAlphaNumCharacter", ext::containsAlphaNumCharacter, u16(u"-- 7 --"), true},
        {"containsAlphaNumCharacter", ext::containsAlphaNumCharacter, u16(u""), false},
        {"containsAlphaCharacter", ext::containsAlphaCharacter, u16(u"123"), false},
        {"containsWhiteCharacter", ext::containsWhiteCharacter, u16(u"a\u2028b"), true},
        {"containsDigitCharacter", ext::containsDigitCharacter, u16(u"abc\u00B2"), false},
        {"isMashedWord", ext::isMashedWord, u16(u"GreenHouse"), true},
        {"isMashedWord", ext::isMashedWord, u16(u"Gr"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.predicate(c.string), c.expected) << c.name << " of \"" << c.string.toStdString() << '"';

    EXPECT_EQ(ext::countAlphaNumCharacters(u16(u"a1 b2!")), 4);
    EXPECT_EQ(ext::countAlphaCharacters(u16(u"a1 b2!")), 2);
    // The space and the newline both count as white.
    EXPECT_EQ(ext::countWhiteCharacters(u16(u"a1 b2\n")), 2);
    EXPECT_EQ(ext::countDigitCharacters(u16(u"a1 b2!")), 2);
    // A null set has no members, so it counts nothing and contains nothing.
    EXPECT_EQ(ext::countCharactersPartOfCharacterSetRep(u16(u"abc"), nullptr), 0);
    EXPECT_FALSE(ext::containsCharacterPartOfCharacterSetRep(u16(u"abc"), nullptr));
    EXPECT_TRUE(ext::containsCharacterPartOfCharacterSetRep(u16(u"abC"), upperCharacterSetRep()));
    // With true as the last argument an empty string passes for a real set, yet a null set still
    // fails.
    EXPECT_TRUE(charactersPartOfSet(u16(u""), digitCharacterSetRep(), true));
    EXPECT_FALSE(charactersPartOfSet(u16(u""), nullptr, true));

    // Zero stands for "no character", so the result alone can't tell an empty string from one that
    // starts with U+0000.
    EXPECT_EQ(ext::firstCharacter(u16(u"")), 0);
    EXPECT_EQ(ext::lastCharacter(u16(u"")), 0);
    EXPECT_EQ(ext::firstCharacter(u16(u"\u00E9t\u00E9!")), 0x00E9);
    EXPECT_EQ(ext::lastCharacter(u16(u"\u00E9t\u00E9!")), u'!');
}

TEST(NSStringVireoTest, SetFilteredAndTableComparisonOfStrings)
{
    const unsigned char* letters = alphaCharacterSetRep();
    // Units outside the set are skipped on both sides, so both strings reduce to "RDunit". Digits,
    // hyphen and space play no part.
    EXPECT_TRUE(equalStringsUsingCharacterSetRep(u16(u"R2-D2 unit"), u16(u"RD unit"), letters));
    EXPECT_FALSE(equalStringsUsingCharacterSetRep(u16(u"RD units"), u16(u"RD unit"), letters));
    // The text comes first and the prefix second. After filtering, "RDunits" starts with "RDuni";
    // with the arguments swapped the text runs out before the prefix does.
    EXPECT_TRUE(hasPrefixUsingCharacterSetRep(u16(u"RD units"), u16(u"R-D uni"), letters));
    EXPECT_FALSE(hasPrefixUsingCharacterSetRep(u16(u"R-D uni"), u16(u"RD units"), letters));
    // Case folding covers the umlaut too, and the exclamation mark is skipped because it is no
    // letter.
    EXPECT_TRUE(equalStringsNoCaseUsingCharacterSetRep(u16(u"\u00C4rger"), u16(u"\u00E4RGER!"), letters));
    EXPECT_TRUE(hasPrefixNoCaseUsingCharacterSetRep(u16(u"Hello World"), u16(u"hello w"), letters));
    EXPECT_TRUE(equalStringsUsingCharacterSetRep(QString(), QString(), letters));
    EXPECT_TRUE(equalStringsUsingCharacterSetRep(QString(), u16(u""), emptyCharacterSetRep()));

    EXPECT_TRUE(equalStringsUsingConversionTable(u16(u""), QString(), nullptr));
    // This table brings the u umlaut and U to the same value. The plain upper-case table keeps
    // them apart, so the next comparison fails.
    EXPECT_TRUE(equalStringsUsingConversionTable(u16(u"M\u00FCller"), u16(u"MULLER"), ext::upperUmlautsCharsTable()));
    EXPECT_FALSE(equalStringsUsingConversionTable(u16(u"M\u00FCller"), u16(u"MULLER"), ext::upperCharsTable()));
    // A null table means that units are compared as they are, so case matters.
    EXPECT_FALSE(equalStringsUsingConversionTable(u16(u"abc"), u16(u"ABC"), nullptr));
    // No normalization: a precomposed and a decomposed e acute differ.
    EXPECT_FALSE(equalStringsUsingConversionTable(u16(u"\u00E9"), u16(u"e\u0301"), nullptr));
    // Every unit of the shorter string matches, but the extra c still makes them unequal.
    EXPECT_FALSE(equalStringsUsingConversionTable(u16(u"ab"), u16(u"abc"), ext::lowerCharsTable()));
}

TEST(NSStringVireoTest, ClassLevelBufferOperations)
{
    // The buffer calls below pass the length 18 by hand, so it has to change together with this
    // text.
    const std::u16string h = u"Readme: the README";
    // The capital README starts at 12. Ignoring case, "Readme" at 0 is found first.
    EXPECT_EQ(ext::positionOfCharacters("README", 6, h.data(), 18, true), 12);
    EXPECT_EQ(ext::positionOfCharacters("README", 6, h.data(), 18, false), 0);
    EXPECT_EQ(ext::positionOfCharacters("readme", 6, h.data(), 18, true), NSNotFound);
    // An empty needle is not found, rather than matching at 0.
    EXPECT_EQ(ext::positionOfCharacters("", 0, h.data(), 18, true), NSNotFound);
    EXPECT_EQ(ext::compareCharacters(h.data(), 4, "Read", 4), 0);
    // When one buffer is the start of the other, the shorter one sorts first.
    EXPECT_LT(ext::compareCharacters(h.data(), 4, h.data(), 5), 0);
    EXPECT_EQ(ext::caseInsensitiveCompareCharacters(h.data(), 4, "rEAD", 4), 0);
    EXPECT_EQ(ext::caseInsensitiveCompareCharacters(h.data() + 12, 6, h.data(), 6), 0);

    const std::u16string white = u" \t\r\n\u00A0", notWhite = u" a ";
    EXPECT_TRUE(ext::onlyWhiteCharacters(white.data(), 5));
    // A length of zero is white even with a null pointer, in line with isWhiteString on an empty
    // string.
    EXPECT_TRUE(ext::onlyWhiteCharacters(nullptr, 0));
    EXPECT_FALSE(ext::onlyWhiteCharacters(notWhite.data(), 3));
    // Compares addresses, not contents: both calls must hand out the same table.
    EXPECT_EQ(ext::lowerCharsTable(), initLowerCharsTable());
}

} // namespace
