/*
 * Packs members into an icon family and takes them out again. Family and members share one
 * framing: a four-byte type, then a big-endian length that includes this 8-byte header. Member
 * data passes through as opaque bytes, and neither direction consults the table of PNG kinds.
 */
#include "platform/foundation/Icns.h"

#include <QtEndian>

#include "platform/foundation/ByteOrder.h"

namespace Icns {

namespace {

// The array size of five is four letters and the closing NUL, so a literal of another length does
// not compile. "ic07" gives 0x69633037.
constexpr uint32_t code(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

uint32_t readBE32(const char* p) { return qFromBigEndian<quint32>(p); }

} // namespace

const std::vector<PNGMemberKind>& pngMemberKinds()
{
    static const std::vector<PNGMemberKind> kinds = {
        {code("icp4"), 16, false},   {code("icp5"), 32, false},  {code("ic11"), 32, true},
        {code("icp6"), 64, false},   {code("ic12"), 64, true},   {code("ic07"), 128, false},
        {code("ic08"), 256, true},   {code("ic13"), 256, true},  {code("ic09"), 512, true},
        {code("ic14"), 512, true},   {code("ic10"), 1024, true},
    };
    return kinds;
}

QByteArray family(const std::vector<Member>& members)
{
    // Summed in 64 bits so that a total too large for the 32-bit length field is noticed instead
    // of wrapping. Members of 10 and 20 bytes give 8 + 18 + 28 = 54.
    uint64_t total = 8;
    for (const Member& m : members)
        total += 8 + uint64_t(m.data.size());
    if (total > 0xFFFFFFFFu)
        return {};
    QByteArray out;
    out.reserve(qsizetype(total));
    appendBigEndian<uint32_t>(out, kFamilyType);
    appendBigEndian<uint32_t>(out, uint32_t(total));
    for (const Member& m : members) {
        appendBigEndian<uint32_t>(out, m.type);
        appendBigEndian<uint32_t>(out, uint32_t(8 + m.data.size()));
        out.append(m.data);
    }
    return out;
}

std::optional<std::vector<Member>> members(const QByteArray& family)
{
    if (family.size() < 8 || readBE32(family.constData()) != kFamilyType)
        return std::nullopt;
    const uint64_t total = readBE32(family.constData() + 4);
    // Bytes after the stated total are ignored, but data shorter than it is refused.
    if (total < 8 || total > uint64_t(family.size()))
        return std::nullopt;
    std::vector<Member> out;
    uint64_t at = 8;
    while (at < total) {
        if (at + 8 > total)
            return std::nullopt;
        const uint32_t type = readBE32(family.constData() + at);
        const uint64_t length = readBE32(family.constData() + at + 4);
        // A length of 8 is an empty member. Anything less must be refused, as a length of 0 would
        // leave the position unchanged and the loop would not end.
        if (length < 8 || at + length > total)
            return std::nullopt;
        out.push_back({type, family.mid(qsizetype(at + 8), qsizetype(length - 8))});
        at += length;
    }
    return out;
}

} // namespace Icns
