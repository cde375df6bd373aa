#pragma once
/// @file
/// The platform's character sets over the 65,536 UTF-16 units, each defined by Unicode general
/// categories (ICU's character database) plus the units the platform adds. Surrogates are
/// ordinary units: they are in no letter, digit or space set.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

class NSCharacterSet {
public:
    // Zs and U+0009.
    static NSCharacterSet whitespaceCharacterSet();
    // Z*, U+000A to U+000D and U+0085.
    static NSCharacterSet whitespaceAndNewlineCharacterSet();
    // L* and M*.
    static NSCharacterSet letterCharacterSet();
    // L*, M* and N*.
    static NSCharacterSet alphanumericCharacterSet();
    // Nd.
    static NSCharacterSet decimalDigitCharacterSet();
    // Ll.
    static NSCharacterSet lowercaseLetterCharacterSet();
    // Lu and Lt.
    static NSCharacterSet uppercaseLetterCharacterSet();
    // P*.
    static NSCharacterSet punctuationCharacterSet();
    // S*.
    static NSCharacterSet symbolCharacterSet();
    // Cc and Cf.
    static NSCharacterSet controlCharacterSet();
    // Cn: the code points Unicode has not assigned (the non-characters among them).
    static NSCharacterSet illegalCharacterSet();
    // Exactly the units of the string.
    static NSCharacterSet characterSetWithCharactersInString(const QString& characters);

    bool characterIsMember(char16_t c) const { return (_bits[c >> 3] >> (c & 7)) & 1; }
    // 8192 bytes: unit c is a member when bit (c & 7) of byte (c >> 3) is set.
    QByteArray bitmapRepresentation() const;

private:
    // uint32_t mask of U_GC_*_MASK values from ICU.
    static NSCharacterSet withCategories(uint32_t categoryMask);
    void add(char16_t c) { _bits[c >> 3] |= uint8_t(1u << (c & 7)); }

    std::array<uint8_t, 8192> _bits{};
};
