/*
 * Maps encoding numbers to ICU converter names and converts between bytes and UTF-16 with them.
 * Each conversion looks its number up in one constant table, opens a converter of its own through
 * strictConverter, and closes it on return, so calls share no converter state. Lengths are checked
 * before they are narrowed to the 32-bit counts that ICU takes. Failure is reported by the return
 * value, and partial text is not returned by the functions that build a string or byte array.
 */
#include "platform/foundation/NSStringEncoding.h"

#include <unicode/ucnv.h>

#include <climits>
#include <iterator>
#include <memory>

namespace {

// Sets the high bit on a Core Foundation code, so 0x0006 becomes 0x80000006.
constexpr NSStringEncoding cf(uint32_t code)
{
    return NSStringEncodingFromCFStringEncoding(code);
}

// The lookup takes the first row whose number matches, so a second row with the same number would
// have no effect. NSUTF16StringEncoding has the same value as NSUnicodeStringEncoding and is
// covered by that row.
const NSStringEncodingConverter kConverters[] = {
    {NSASCIIStringEncoding, "US-ASCII"},
    {NSJapaneseEUCStringEncoding, "EUC-JP"},
    {NSUTF8StringEncoding, "UTF-8"},
    {NSISOLatin1StringEncoding, "ISO-8859-1"},
    {NSShiftJISStringEncoding, "Shift_JIS"},
    {NSISOLatin2StringEncoding, "ISO-8859-2"},
    // Honours a byte-order mark; big-endian without one.
    {NSUnicodeStringEncoding, "UTF-16"},
    {NSWindowsCP1251StringEncoding, "windows-1251"},
    {NSWindowsCP1252StringEncoding, "windows-1252"},
    {NSWindowsCP1253StringEncoding, "windows-1253"},
    {NSWindowsCP1254StringEncoding, "windows-1254"},
    {NSWindowsCP1250StringEncoding, "windows-1250"},
    {NSISO2022JPStringEncoding, "ISO-2022-JP"},
    {NSMacOSRomanStringEncoding, "macintosh"},
    {NSUTF16BigEndianStringEncoding, "UTF-16BE"},
    {NSUTF16LittleEndianStringEncoding, "UTF-16LE"},
    {NSUTF32StringEncoding, "UTF-32"},
    {NSUTF32BigEndianStringEncoding, "UTF-32BE"},
    {NSUTF32LittleEndianStringEncoding, "UTF-32LE"},
    // Core Foundation encodings by their codes.
    {cf(0x0006), "x-mac-greek"},
    {cf(0x0007), "x-mac-cyrillic"},
    {cf(0x001D), "x-mac-centraleurroman"},
    {cf(0x0023), "x-mac-turkish"},
    {cf(0x0203), "ISO-8859-3"},
    {cf(0x0204), "ISO-8859-4"},
    {cf(0x0205), "ISO-8859-5"},
    {cf(0x0206), "ISO-8859-6"},
    {cf(0x0207), "ISO-8859-7"},
    {cf(0x0208), "ISO-8859-8"},
    {cf(0x0209), "ISO-8859-9"},
    {cf(0x020A), "ISO-8859-10"},
    {cf(0x020B), "ISO-8859-11"},
    {cf(0x020D), "ISO-8859-13"},
    {cf(0x020E), "ISO-8859-14"},
    {cf(0x020F), "ISO-8859-15"},
    {cf(0x0400), "ibm-437"},
    {cf(0x0410), "ibm-850"},
    {cf(0x041D), "windows-874"},
    {cf(0x0505), "windows-1255"},
    {cf(0x0506), "windows-1256"},
    {cf(0x0507), "windows-1257"},
    {cf(0x0508), "windows-1258"},
    {cf(0x0632), "GB18030"},
    {cf(0x0840), "ISO-2022-KR"},
    {cf(0x0930), "GB2312"},
    {cf(0x0940), "EUC-KR"},
    {cf(0x0A02), "KOI8-R"},
    {cf(0x0A03), "Big5"},
    {cf(0x0A06), "Big5-HKSCS"},
    {cf(0x0A08), "KOI8-U"},
};

// Lets unique_ptr close the converter on each return path, including the early ones after a failed
// step.
struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// A converter for the encoding that stops at the first thing it cannot convert.
std::unique_ptr<UConverter, ConverterCloser> strictConverter(NSStringEncoding encoding)
{
    const char* name = NSStringEncodingConverterName(encoding);
    if (!name)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    // ICU's default callbacks put a substitute character in place of what they cannot map. The
    // stop callbacks turn that into an error status, which the callers report as a failed
    // conversion.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

} // namespace

std::span<const NSStringEncodingConverter> NSStringEncodingConverters()
{
    // The span points at the constant table, so it stays valid for the life of the program.
    return kConverters;
}

const char* NSStringEncodingConverterName(NSStringEncoding encoding)
{
    for (const auto& row : kConverters)
        if (row.encoding == encoding)
            return row.icuName;
    return nullptr;
}

bool NSStringEncodingConvertToUTF16(const char* src, int64_t srcBytes, NSStringEncoding encoding,
                                    char16_t* dst, int64_t dstUnits, int64_t* outUnits)
{
    if (outUnits)
        *outUnits = 0;
    // A negative length must not reach ICU, which reads -1 as "up to the terminating zero". A null
    // pointer is accepted together with a length of 0, for either buffer.
    if (srcBytes < 0 || (srcBytes > 0 && !src) || dstUnits < 0 || (dstUnits > 0 && !dst) || srcBytes > INT32_MAX)
        return false;
    auto converter = strictConverter(encoding);
    if (!converter)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // Capping a larger buffer loses nothing except room beyond what a 32-bit count can describe.
    const int32_t capacity = dstUnits > INT32_MAX ? INT32_MAX : int32_t(dstUnits);
    // When the buffer is too small ICU sets an overflow error, so the call fails, but dst may
    // already hold the first part of the text.
    const int32_t written = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(dst), capacity,
                                          src, int32_t(srcBytes), &status);
    // A full buffer without room for a terminator is still a complete conversion.
    if (status == U_STRING_NOT_TERMINATED_WARNING)
        status = U_ZERO_ERROR;
    if (U_FAILURE(status))
        return false;
    if (outUnits)
        *outUnits = written;
    return true;
}

std::optional<QString> NSStringEncodingDecode(const char* bytes, int64_t length, NSStringEncoding encoding)
{
    // The upper limit keeps length + 1, the size of the first buffer, well within a 32-bit count.
    if (length < 0 || (length > 0 && !bytes) || length >= INT32_MAX / 2)
        return std::nullopt;
    auto converter = strictConverter(encoding);
    if (!converter)
        return std::nullopt;
    // Most encodings give at most one unit per byte; the few that give more are converted
    // again at the size the first pass reported.
    QString text(qsizetype(length) + 1, Qt::Uninitialized);
    for (int pass = 0; pass < 2; ++pass) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t written = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()),
                                              int32_t(text.size()), bytes, int32_t(length), &status);
        // On overflow ICU still returns the full length the text needs. A second overflow is not
        // retried and falls through to the failure check below.
        if (status == U_BUFFER_OVERFLOW_ERROR && pass == 0) {
            // The second pass reads the bytes again from the start, so the converter has to be
            // back in its initial state.
            ucnv_reset(converter.get());
            text.resize(qsizetype(written) + 1);
            continue;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        // Cuts off the terminator and the unused room: the two UTF-8 bytes of "é" start with a
        // buffer of 3 units and end with 1.
        text.truncate(written);
        return text;
    }
    return std::nullopt;
}

std::optional<QByteArray> NSStringEncodingEncode(QStringView text, NSStringEncoding encoding)
{
    // Bounds the size before it is multiplied. A wide converter can still push the product past 32
    // bits, which the check on room catches.
    if (text.size() >= INT32_MAX / 8)
        return std::nullopt;
    auto converter = strictConverter(encoding);
    if (!converter)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Room for every unit at the converter's widest, and for a byte-order mark.
    const int64_t room = (int64_t(text.size()) + 10) * ucnv_getMaxCharSize(converter.get()) + 8;
    if (room > INT32_MAX)
        return std::nullopt;
    // With a widest size of 3 bytes, a text of one unit gets (1 + 10) * 3 + 8 = 41 bytes.
    const int32_t capacity = int32_t(room);
    QByteArray bytes(capacity, Qt::Uninitialized);
    const int32_t written = ucnv_fromUChars(converter.get(), bytes.data(), capacity,
                                            reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                                            &status);
    // Filling the array to its last byte is still success, since a QByteArray carries its own
    // length.
    if (status == U_STRING_NOT_TERMINATED_WARNING)
        status = U_ZERO_ERROR;
    if (U_FAILURE(status))
        return std::nullopt;
    bytes.truncate(written);
    return bytes;
}
