/*
 * Converts bytes to Base64 text and back, working directly on the UTF-16 units of a QString. Both
 * directions rest on one alphabet: encoding indexes it, while decoding looks units up in a
 * 128-entry table derived from it at compile time. Strings pass through UTF-8 bytes before
 * encoding, and decoded bytes pass through a character encoding to become text again. Failure
 * travels as an empty optional, which callers must keep apart from an empty result.
 */
#include "Classes/NSString+Vireo.h"

#include <array>
#include <limits>

namespace {

constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// All markers are negative, so OR-ing several table entries gives a negative number as soon as one
// of them is no data value.
enum : signed char { kForeign = -1, kSpace = -2, kPadding = -3 };

constexpr std::array<signed char, 128> decodingTable()
{
    std::array<signed char, 128> table{};
    for (auto& v : table)
        v = kForeign;
    for (int k = 0; k < 64; ++k)
        table[kAlphabet[k]] = static_cast<signed char>(k);
    for (char c : {' ', '\t', '\n', '\r', '\f', '\v'})
        table[static_cast<unsigned char>(c)] = kSpace;
    table['='] = kPadding;
    return table;
}

constexpr std::array<signed char, 128> kDecoding = decodingTable();

} // namespace

std::optional<QString> encodeBase64Bytes(const char* bytes, qint64 length, char16_t padding)
{
    // A group of three bytes becomes four units of two bytes each, so limiting the groups to an
    // eighth of the maximum keeps the size arithmetic from overflowing. Empty input yields
    // nothing, not an empty string.
    if (!bytes || length <= 0 || length / 3 >= std::numeric_limits<qsizetype>::max() / 8)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    const qint64 whole = length / 3;
    const int rest = int(length % 3);
    // Four bytes are one whole group and one byte over: 8 units with padding, 6 without.
    const qsizetype units = whole * 4 + (rest == 0 ? 0 : padding ? 4 : rest + 1);
    QString text(units, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qint64 g = 0; g < whole; ++g, in += 3, out += 4) {
        const uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = kAlphabet[(v >> 6) & 63];
        out[3] = kAlphabet[v & 63];
    }
    if (rest) {
        // in[1] is read only when it exists; absent bytes count as zero bits. The single byte 0x4D
        // gives the indices 19 and 16, hence "TQ" before any padding.
        const uint32_t v = uint32_t(in[0]) << 16 | (rest == 2 ? uint32_t(in[1]) << 8 : 0);
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        if (rest == 2)
            *out++ = kAlphabet[(v >> 6) & 63];
        if (padding)
            for (int k = rest; k < 3; ++k)
                *out++ = padding;
    }
    return text;
}

namespace VireoBase64Extensions {

std::optional<QString> encodedBase64Data(const QByteArray& self)
{
    return encodeBase64Bytes(self.constData(), self.size(), u'=');
}

} // namespace VireoBase64Extensions

namespace NSStringVireoPathExtensions {

std::optional<QString> encodebase64(const QString& self)
{
    const std::optional<QByteArray> bytes = NSStringEncodingEncode(self, NSUTF8StringEncoding);
    return bytes ? encodeBase64Bytes(bytes->constData(), bytes->size(), 0) : std::nullopt;
}

std::optional<QByteArray> decodedBase64Data(const QString& self)
{
    const char16_t* in = reinterpret_cast<const char16_t*>(self.utf16());
    const qsizetype n = self.size();
    // Four units give three bytes; the extra three bytes leave room for an incomplete last group.
    QByteArray data(n / 4 * 3 + 3, Qt::Uninitialized);
    char* out = data.data();
    uint32_t bits = 0;
    int bitCount = 0;
    bool padded = false;
    for (qsizetype i = 0; i < n;) {
        // Whole groups of four data units, the common case, without the per-unit bookkeeping.
        if (bitCount == 0 && !padded && i + 4 <= n) {
            const char16_t a = in[i], b = in[i + 1], c = in[i + 2], d = in[i + 3];
            if ((a | b | c | d) < 128) {
                const int va = kDecoding[a], vb = kDecoding[b], vc = kDecoding[c], vd = kDecoding[d];
                if ((va | vb | vc | vd) >= 0) {
                    const uint32_t v = uint32_t(va) << 18 | uint32_t(vb) << 12 | uint32_t(vc) << 6 | uint32_t(vd);
                    out[0] = char(v >> 16);
                    out[1] = char(v >> 8);
                    out[2] = char(v);
                    out += 3;
                    i += 4;
                    continue;
                }
            }
        }
        const char16_t u = in[i++];
        const int v = u < 128 ? kDecoding[u] : int(kForeign);
        if (v >= 0) {
            if (padded)
                return std::nullopt;
            // A byte leaves as soon as eight bits have gathered. "QQ" brings 12 bits: 0x41 is
            // written and the four remaining bits are dropped at the end, so absent padding is
            // accepted.
            bits = (bits << 6 | uint32_t(v)) & 0xFFFFFF;
            bitCount += 6;
            if (bitCount >= 8) {
                bitCount -= 8;
                *out++ = char(bits >> bitCount);
            }
        } else if (v == kPadding) {
            // From here on only white space and further padding may follow; a data unit makes the
            // whole decoding fail.
            padded = true;
        } else if (v == kForeign) {
            return std::nullopt;
        }
    }
    data.truncate(out - data.constData());
    return data;
}

std::optional<QString> decodebase64UsingEncoding(const QString& self, NSStringEncoding encoding)
{
    if (self.isEmpty())
        return self;
    const std::optional<QByteArray> bytes = decodedBase64Data(self);
    // Text without any data, such as a lone "=", decodes to no bytes and counts as a failure here,
    // whereas an empty receiver is returned as it is.
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return NSStringEncodingDecode(bytes->constData(), bytes->size(), encoding);
}

std::optional<QString> decodebase64(const QString& self)
{
    return decodebase64UsingEncoding(self, NSUTF8StringEncoding);
}

} // namespace NSStringVireoPathExtensions
