/*
 * Looks up the orientation tag in the first directory of a TIFF block, reading numbers in the byte
 * order the block declares. The other two entry points only strip the "Exif\0\0" prefix, and
 * whatever cannot be read comes out as 1, the upright orientation.
 */
#include "platform/codecs/Exif.h"

#include <cstring>

namespace codecs::exif {

int orientationFromTIFF(const uint8_t* p, size_t n)
{
    if (n < 8)
        return 1;
    bool little;
    if (p[0] == 'I' && p[1] == 'I')
        little = true;
    else if (p[0] == 'M' && p[1] == 'M')
        little = false;
    else
        return 1;
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? (uint32_t(p[at + 1]) << 8 | p[at]) : (uint32_t(p[at]) << 8 | p[at + 1]);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? (u16(at + 2) << 16 | u16(at)) : (u16(at) << 16 | u16(at + 2));
    };
    if (u16(2) != 42)
        return 1;
    const size_t ifd = u32(4);
    // The directory must start past the 8-byte header and leave room for its two-byte count; n is
    // at least 8 here, so the subtraction cannot wrap.
    if (ifd < 8 || ifd > n - 2)
        return 1;
    const size_t count = u16(ifd);
    for (size_t i = 0; i < count; ++i) {
        // Not n - 12: a block of fewer than 12 bytes would make that wrap around.
        const size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > n)
            return 1;
        if (u16(entry) != 0x0112)
            continue;
        // SHORT, one value, kept in the entry itself.
        if (u16(entry + 2) != 3 || u32(entry + 4) < 1)
            return 1;
        // A SHORT sits at the start of the four-byte value field in both byte orders.
        const uint32_t v = u16(entry + 8);
        return v >= 1 && v <= 8 ? int(v) : 1;
    }
    return 1;
}

int orientationFromAPP1(const uint8_t* p, size_t n)
{
    if (n < 6 || std::memcmp(p, "Exif\0\0", 6) != 0)
        return 1;
    return orientationFromTIFF(p + 6, n - 6);
}

int orientationFromChunk(const uint8_t* p, size_t n)
{
    return n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0 ? orientationFromAPP1(p, n) : orientationFromTIFF(p, n);
}

} // namespace codecs::exif
