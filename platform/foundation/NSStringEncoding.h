#pragma once
/// @file
/// The platform's text-encoding numbers and the ICU converters that stand in for them.
/// Conversions stop at the first byte sequence or unit they cannot map: nothing is substituted.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>

using NSStringEncoding = uint64_t;

enum : NSStringEncoding {
    NSASCIIStringEncoding = 1,
    NSJapaneseEUCStringEncoding = 3,
    NSUTF8StringEncoding = 4,
    NSISOLatin1StringEncoding = 5,
    NSShiftJISStringEncoding = 8,
    NSISOLatin2StringEncoding = 9,
    NSUnicodeStringEncoding = 10,
    NSUTF16StringEncoding = NSUnicodeStringEncoding,
    NSWindowsCP1251StringEncoding = 11,
    NSWindowsCP1252StringEncoding = 12,
    NSWindowsCP1253StringEncoding = 13,
    NSWindowsCP1254StringEncoding = 14,
    NSWindowsCP1250StringEncoding = 15,
    NSISO2022JPStringEncoding = 21,
    NSMacOSRomanStringEncoding = 30,
    NSUTF16BigEndianStringEncoding = 0x90000100,
    NSUTF16LittleEndianStringEncoding = 0x94000100,
    NSUTF32StringEncoding = 0x8c000100,
    NSUTF32BigEndianStringEncoding = 0x98000100,
    NSUTF32LittleEndianStringEncoding = 0x9c000100,
};

// The platform numbers its other encodings as 0x80000000 | the Core Foundation code.
constexpr NSStringEncoding NSStringEncodingFromCFStringEncoding(uint32_t cfEncoding)
{
    return 0x80000000u | cfEncoding;
}

struct NSStringEncodingConverter {
    NSStringEncoding encoding;
    const char* icuName;
};

// Every encoding number we can convert, with its ICU converter name.
std::span<const NSStringEncodingConverter> NSStringEncodingConverters();

// The ICU converter name of an encoding number; null when we have no converter for it.
const char* NSStringEncodingConverterName(NSStringEncoding encoding);

// Converts srcBytes bytes in the encoding into at most dstUnits UTF-16 units with a converter
// made for this call. True when every byte was converted and the result fit; *outUnits (if
// given) is then the number of units written, and 0 on every failure.
bool NSStringEncodingConvertToUTF16(const char* src, int64_t srcBytes, NSStringEncoding encoding,
                                    char16_t* dst, int64_t dstUnits, int64_t* outUnits);

// The text of the bytes in the encoding; absent when no converter exists or a byte sequence
// is not valid in it. A byte-order mark is read as a mark only by the UTF-16 and UTF-32
// converters without a stated byte order.
std::optional<QString> NSStringEncodingDecode(const char* bytes, int64_t length, NSStringEncoding encoding);
// The bytes of the text in the encoding; absent when no converter exists or a unit cannot be
// encoded (a lone surrogate, "é" in ASCII).
std::optional<QByteArray> NSStringEncodingEncode(QStringView text, NSStringEncoding encoding);
