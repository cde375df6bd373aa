/*
 * Each entry is written twice in one pass: its header, name and data go to the output, and a
 * matching directory record goes to a second buffer. That buffer follows the last entry, and an
 * end record closes the archive.
 */
#pragma once
// Writes a zip archive of stored entries byte for byte, so that tests can make archives that
// no well-behaved tool would: names with "../", links that point anywhere.
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <vector>
#include <zlib.h>

namespace testsupport {

struct ZipEntry {
    QByteArray name;
    QByteArray data;      // for a link: its target
    bool isLink = false;
};

inline QByteArray zipArchive(const std::vector<ZipEntry>& entries)
{
    auto le16 = [](QByteArray& out, uint16_t v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    auto le32 = [](QByteArray& out, uint32_t v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    QByteArray out, central;
    for (const ZipEntry& e : entries) {
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        // Taken before the header is appended, because the directory record must point at the
        // header's first byte. After a first entry with a 5-byte name and 3 data bytes, the second
        // starts at 30 + 5 + 3 = 38.
        const uint32_t offset = uint32_t(out.size());
        le32(out, 0x04034b50); le16(out, 10); le16(out, 0); le16(out, 0); le16(out, 0); le16(out, 0x21);
        le32(out, crc); le32(out, uint32_t(e.data.size())); le32(out, uint32_t(e.data.size()));
        le16(out, uint16_t(e.name.size())); le16(out, 0);
        out += e.name + e.data;
        // A link wins over a trailing slash. The mode goes in the upper 16 bits of its field, so
        // 0120777 (0xA1FF) is stored as 0xA1FF0000.
        const uint32_t mode = e.isLink ? 0120777u : (e.name.endsWith('/') ? 040755u : 0100644u);
        le32(central, 0x02014b50); le16(central, 0x031E); le16(central, 10); le16(central, 0); le16(central, 0);
        le16(central, 0); le16(central, 0x21); le32(central, crc); le32(central, uint32_t(e.data.size()));
        le32(central, uint32_t(e.data.size())); le16(central, uint16_t(e.name.size())); le16(central, 0);
        le16(central, 0); le16(central, 0); le16(central, 0); le32(central, mode << 16); le32(central, offset);
        central += e.name;
    }
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    // Both counts are 16 bits wide, which limits the list to 65535 entries.
    le32(out, 0x06054b50); le16(out, 0); le16(out, 0); le16(out, uint16_t(entries.size()));
    le16(out, uint16_t(entries.size())); le32(out, uint32_t(central.size())); le32(out, centralOffset); le16(out, 0);
    return out;
}

} // namespace testsupport
