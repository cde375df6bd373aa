/*
 * Checks Unicode normalization and case mapping against strings spelled out in code points,
 * including mappings that change the length of the text. It also holds normalization to returning
 * its input, sharing the same data, when there is nothing to change.
 */
#include <gtest/gtest.h>

#include "platform/foundation/UnicodeTransform.h"

TEST(UnicodeTransform, NormalizesToEachForm)
{
    const QString decomposed = QString::fromUtf16(u"e\u0301");
    const QString composed = QString::fromUtf16(u"\u00E9");
    const QString ligature = QString::fromUtf16(u"\uFB01");
    EXPECT_EQ(normalizeUnicode(decomposed, kCFStringNormalizationFormC), composed);
    EXPECT_EQ(normalizeUnicode(composed, kCFStringNormalizationFormD), decomposed);
    // The fi ligature has only a compatibility decomposition, so form C leaves it alone and form
    // KC splits it into two letters.
    EXPECT_EQ(normalizeUnicode(ligature, kCFStringNormalizationFormC), ligature);
    EXPECT_EQ(normalizeUnicode(ligature, kCFStringNormalizationFormKC), QStringLiteral("fi"));
    EXPECT_EQ(normalizeUnicode(ligature + decomposed, kCFStringNormalizationFormKD),
              QStringLiteral("fi") + decomposed);
    // Only the part after the normal prefix changes.
    EXPECT_EQ(normalizeUnicode(QStringLiteral("caf") + decomposed + "!", kCFStringNormalizationFormC),
              QStringLiteral("caf") + composed + "!");
    EXPECT_TRUE(isUnicodeNormalized(composed, kCFStringNormalizationFormC));
    EXPECT_FALSE(isUnicodeNormalized(decomposed, kCFStringNormalizationFormC));
    EXPECT_FALSE(isUnicodeNormalized(composed, kCFStringNormalizationFormD));
    // An unknown form number counts as not normalized, while normalizeUnicode hands the text back
    // unchanged for one.
    EXPECT_FALSE(isUnicodeNormalized(composed, 7));
}

TEST(UnicodeTransform, NormalTextComesBackWithoutACopy)
{
    // The last group contains a combining sign, U+094D, yet is already in form C, so the mere
    // presence of a mark must not force a copy.
    const QString normal = QString::fromUtf16(u"Gr\u00FC\u00DFe, \u03B1\u03B2\u03B3 \u0915\u094D\u0937");
    for (int form : {kCFStringNormalizationFormC, kCFStringNormalizationFormKC}) {
        const QString result = normalizeUnicode(normal, form);
        EXPECT_TRUE(result.isSharedWith(normal)) << form;
    }
    const QString unknownForm = normalizeUnicode(normal, -1);
    EXPECT_TRUE(unknownForm.isSharedWith(normal));
    // A lone surrogate is left as it is, and the string with it.
    const char16_t loneUnits[] = {u'a', 0xDC80, u'b'};
    // The length is passed because the array has no terminating zero.
    const QString lone = QString::fromUtf16(loneUnits, 3);
    EXPECT_TRUE(normalizeUnicode(lone, kCFStringNormalizationFormC).isSharedWith(lone));
}

TEST(UnicodeTransform, MapsCaseWithFullMappings)
{
    EXPECT_EQ(uppercaseUnicode(u"stra\u00DFe"), QStringLiteral("STRASSE"));
    EXPECT_EQ(lowercaseUnicode(u"\u0130"), QString::fromUtf16(u"i\u0307"));
    EXPECT_EQ(lowercaseUnicode(u"\u00C4BC"), QString::fromUtf16(u"\u00E4bc"));
    EXPECT_EQ(uppercaseUnicode(u"\u00E4"), QString::fromUtf16(u"\u00C4"));
    EXPECT_EQ(uppercaseUnicode(u""), QString());
    // The root locale: no Turkish dotless i.
    EXPECT_EQ(uppercaseUnicode(u"i"), QStringLiteral("I"));
}

TEST(UnicodeTransform, TitleCasesAWordAsAWhole)
{
    EXPECT_EQ(titlecaseUnicodeWord(u"hELLO"), QStringLiteral("Hello"));
    EXPECT_EQ(titlecaseUnicodeWord(u"jean-luc"), QStringLiteral("Jean-luc"));
    // The capital goes to the first letter, not the first character; as the case above shows, a
    // hyphen starts no new word.
    EXPECT_EQ(titlecaseUnicodeWord(u"(quote)"), QStringLiteral("(Quote)"));
    EXPECT_EQ(titlecaseUnicodeWord(u"\u01C6emal"), QString::fromUtf16(u"\u01C5emal")); // dž → Dž
    // ß has no single title-case letter and becomes "Ss", one character longer.
    EXPECT_EQ(titlecaseUnicodeWord(u"\u00DFtreet"), QStringLiteral("Sstreet"));
}
