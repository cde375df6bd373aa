#include <gtest/gtest.h>

#include "Classes/NSString+Vireo.h"

namespace ext = NSStringVireoExtensions;

namespace {

QString S(const char16_t* s)
{
    return QString(reinterpret_cast<const QChar*>(s), qsizetype(std::char_traits<char16_t>::length(s)));
}

TEST(NSStringVireoTest, SetPredicatesOfStrings)
{
    const struct {
        const char* name;
        bool (*predicate)(const QString&);
        QString string;
        bool expected;
    } cases[] = {
        {"isSpaceString", ext::isSpaceString, S(u""), true},
        {"isSpaceString", ext::isSpaceString, S(u" \t\u3000"), true},
        {"isSpaceString", ext::isSpaceString, S(u" \n"), false},
        {"isWhiteString", ext::isWhiteString, S(u""), true},
        {"isWhiteString", ext::isWhiteString, S(u" \r\n\u00A0\uFEFF\uFFFC\u0003"), true},
        {"isWhiteString", ext::isWhiteString, S(u" x "), false},
        {"isDigitString", ext::isDigitString, S(u""), false},
        {"isDigitString", ext::isDigitString, S(u"0123\u0663"), true},
        {"isDigitString", ext::isDigitString, S(u"12.5"), false},
        {"isAlphaString", ext::isAlphaString, S(u""), false},
        {"isAlphaString", ext::isAlphaString, S(u"Stra\u00DFe\u0301"), true},
        {"isAlphaString", ext::isAlphaString, S(u"abc1"), false},
        {"isAlphaNumString", ext::isAlphaNumString, S(u""), false},
        {"isAlphaNumString", ext::isAlphaNumString, S(u"abc1\u00B2"), true},
        {"isAlphaNumString", ext::isAlphaNumString, S(u"a_b"), false},
        {"containsAlphaNumCharacter", ext::containsAlphaNumCharacter, S(u"-- 7 --"), true},
        {"containsAlphaNumCharacter", ext::containsAlphaNumCharacter, S(u""), false},
        {"containsAlphaCharacter", ext::containsAlphaCharacter, S(u"123"), false},
        {"containsWhiteCharacter", ext::containsWhiteCharacter, S(u"a\u2028b"), true},
        {"containsDigitCharacter", ext::containsDigitCharacter, S(u"abc\u00B2"), false},
        {"isMashedWord", ext::isMashedWord, S(u"GreenHouse"), true},
        {"isMashedWord", ext::isMashedWord, S(u"Gr"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.predicate(c.string), c.expected) << c.name << " of \"" << c.string.toStdString() << '"';

    EXPECT_EQ(ext::countAlphaNumCharacters(S(u"a1 b2!")), 4);
    EXPECT_EQ(ext::countAlphaCharacters(S(u"a1 b2!")), 2);
    EXPECT_EQ(ext::countWhiteCharacters(S(u"a1 b2\n")), 2);
    EXPECT_EQ(ext::countDigitCharacters(S(u"a1 b2!")), 2);
    EXPECT_EQ(ext::countCharactersPartOfCharacterSetRep(S(u"abc"), nullptr), 0);
    EXPECT_FALSE(ext::containsCharacterPartOfCharacterSetRep(S(u"abc"), nullptr));
    EXPECT_TRUE(ext::containsCharacterPartOfCharacterSetRep(S(u"abC"), upperCharacterSetRep()));
    EXPECT_TRUE(charactersPartOfSet(S(u""), digitCharacterSetRep(), true));
    EXPECT_FALSE(charactersPartOfSet(S(u""), nullptr, true));

    EXPECT_EQ(ext::firstCharacter(S(u"")), 0);
    EXPECT_EQ(ext::lastCharacter(S(u"")), 0);
    EXPECT_EQ(ext::firstCharacter(S(u"\u00E9t\u00E9!")), 0x00E9);
    EXPECT_EQ(ext::lastCharacter(S(u"\u00E9t\u00E9!")), u'!');
}

TEST(NSStringVireoTest, SetFilteredAndTableComparisonOfStrings)
{
    const unsigned char* letters = alphaCharacterSetRep();
    EXPECT_TRUE(equalStringsUsingCharacterSetRep(S(u"R2-D2 unit"), S(u"RD unit"), letters));
    EXPECT_FALSE(equalStringsUsingCharacterSetRep(S(u"RD units"), S(u"RD unit"), letters));
    EXPECT_TRUE(hasPrefixUsingCharacterSetRep(S(u"RD units"), S(u"R-D uni"), letters));
    EXPECT_FALSE(hasPrefixUsingCharacterSetRep(S(u"R-D uni"), S(u"RD units"), letters));
    EXPECT_TRUE(equalStringsNoCaseUsingCharacterSetRep(S(u"\u00C4rger"), S(u"\u00E4RGER!"), letters));
    EXPECT_TRUE(hasPrefixNoCaseUsingCharacterSetRep(S(u"Hello World"), S(u"hello w"), letters));
    EXPECT_TRUE(equalStringsUsingCharacterSetRep(QString(), QString(), letters));
    EXPECT_TRUE(equalStringsUsingCharacterSetRep(QString(), S(u""), emptyCharacterSetRep()));

    EXPECT_TRUE(equalStringsUsingConversionTable(S(u""), QString(), nullptr));
    EXPECT_TRUE(equalStringsUsingConversionTable(S(u"M\u00FCller"), S(u"MULLER"), ext::upperUmlautsCharsTable()));
    EXPECT_FALSE(equalStringsUsingConversionTable(S(u"M\u00FCller"), S(u"MULLER"), ext::upperCharsTable()));
    EXPECT_FALSE(equalStringsUsingConversionTable(S(u"abc"), S(u"ABC"), nullptr));
    // No normalization: a precomposed and a decomposed e acute differ.
    EXPECT_FALSE(equalStringsUsingConversionTable(S(u"\u00E9"), S(u"e\u0301"), nullptr));
    EXPECT_FALSE(equalStringsUsingConversionTable(S(u"ab"), S(u"abc"), ext::lowerCharsTable()));
}

TEST(NSStringVireoTest, ClassLevelBufferOperations)
{
    const std::u16string h = u"Readme: the README";
    EXPECT_EQ(ext::positionOfCharacters("README", 6, h.data(), 18, true), 12);
    EXPECT_EQ(ext::positionOfCharacters("README", 6, h.data(), 18, false), 0);
    EXPECT_EQ(ext::positionOfCharacters("readme", 6, h.data(), 18, true), NSNotFound);
    EXPECT_EQ(ext::positionOfCharacters("", 0, h.data(), 18, true), NSNotFound);
    EXPECT_EQ(ext::compareCharacters(h.data(), 4, "Read", 4), 0);
    EXPECT_LT(ext::compareCharacters(h.data(), 4, h.data(), 5), 0);
    EXPECT_EQ(ext::caseInsensitiveCompareCharacters(h.data(), 4, "rEAD", 4), 0);
    EXPECT_EQ(ext::caseInsensitiveCompareCharacters(h.data() + 12, 6, h.data(), 6), 0);

    const std::u16string white = u" \t\r\n\u00A0", notWhite = u" a ";
    EXPECT_TRUE(ext::onlyWhiteCharacters(white.data(), 5));
    EXPECT_TRUE(ext::onlyWhiteCharacters(nullptr, 0));
    EXPECT_FALSE(ext::onlyWhiteCharacters(notWhite.data(), 3));
    EXPECT_EQ(ext::lowerCharsTable(), initLowerCharsTable());
}

} // namespace
