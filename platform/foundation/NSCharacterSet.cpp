/*
 * Builds each set as a bitmap over the 65,536 UTF-16 units. The category sets come from
 * withCategories, which asks ICU for the general category of every unit and so scans the whole
 * range on each call; the factories differ in the mask they pass. The two white space sets then
 * add control characters, whose category Cc lies outside the separator masks.
 */
#include "platform/foundation/NSCharacterSet.h"

#include <unicode/uchar.h>

NSCharacterSet NSCharacterSet::withCategories(uint32_t categoryMask)
{
    NSCharacterSet set;
    // A 16-bit counter would wrap from 0xFFFF to 0 and the loop would never end.
    for (uint32_t c = 0; c < 0x10000; ++c)
        if (U_MASK(u_charType(UChar32(c))) & categoryMask)
            set.add(char16_t(c));
    return set;
}

NSCharacterSet NSCharacterSet::whitespaceCharacterSet()
{
    NSCharacterSet set = withCategories(U_GC_ZS_MASK);
    set.add(u'\t');
    return set;
}

NSCharacterSet NSCharacterSet::whitespaceAndNewlineCharacterSet()
{
    NSCharacterSet set = withCategories(U_GC_Z_MASK);
    for (char16_t c = 0x0A; c <= 0x0D; ++c)
        set.add(c);
    set.add(0x85);
    return set;
}

NSCharacterSet NSCharacterSet::letterCharacterSet()
{
    return withCategories(U_GC_L_MASK | U_GC_M_MASK);
}

NSCharacterSet NSCharacterSet::alphanumericCharacterSet()
{
    return withCategories(U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK);
}

NSCharacterSet NSCharacterSet::decimalDigitCharacterSet()
{
    return withCategories(U_GC_ND_MASK);
}

NSCharacterSet NSCharacterSet::lowercaseLetterCharacterSet()
{
    return withCategories(U_GC_LL_MASK);
}

NSCharacterSet NSCharacterSet::uppercaseLetterCharacterSet()
{
    return withCategories(U_GC_LU_MASK | U_GC_LT_MASK);
}

NSCharacterSet NSCharacterSet::punctuationCharacterSet()
{
    return withCategories(U_GC_P_MASK);
}

NSCharacterSet NSCharacterSet::symbolCharacterSet()
{
    return withCategories(U_GC_S_MASK);
}

NSCharacterSet NSCharacterSet::controlCharacterSet()
{
    return withCategories(U_GC_CC_MASK | U_GC_CF_MASK);
}

NSCharacterSet NSCharacterSet::illegalCharacterSet()
{
    return withCategories(U_GC_CN_MASK);
}

NSCharacterSet NSCharacterSet::characterSetWithCharactersInString(const QString& characters)
{
    NSCharacterSet set;
    // A character beyond U+FFFF adds its two surrogates as separate members.
    for (QChar c : characters)
        set.add(c.unicode());
    return set;
}

QByteArray NSCharacterSet::bitmapRepresentation() const
{
    // The bytes are copied, so the result stays valid after the set is gone.
    return QByteArray(reinterpret_cast<const char*>(_bits.data()), qsizetype(_bits.size()));
}
