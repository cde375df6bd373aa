#pragma once
// The NAL units of one H.264 access unit, walked only as far as their one-byte headers: enough
// to tell a picture that no other picture refers to. Plain C++, no FFmpeg, so that the walk can
// be fuzzed on its own.
#include <cstddef>
#include <cstdint>

namespace h264 {

// How an access unit's units are framed: `lengthSize` bytes of big-endian length before each
// (1, 2 or 4, as the avcC record of MP4 and Matroska says), or 0 for start codes (00 00 01).
// The size of the lengths from an avcC record, or 0 when `extradata` is none (start codes).
inline int lengthSizeFromExtradata(const uint8_t* extradata, size_t size)
{
    if (!extradata || size < 7 || extradata[0] != 1)
        return 0;
    return (extradata[4] & 3) + 1;
}

// True when every unit of the access unit is a slice of a picture nobody refers to
// (nal_ref_idc 0), an access unit delimiter or filler, and there is at least one such slice.
// Anything else (a parameter set, an SEI message, a unit of a kind the walk does not know, a
// framing that does not tile the bytes exactly) answers false: the decoder then sees the unit,
// and its own rules decide.
inline bool onlyUnreferencedSlices(const uint8_t* data, size_t size, int lengthSize)
{
    if (!data || size == 0 || lengthSize == 3 || lengthSize < 0 || lengthSize > 4)
        return false;
    bool slice = false;
    // One unit's header byte: a slice that no picture refers to, a delimiter or filler.
    const auto judge = [&slice](uint8_t header) {
        if (header & 0x80) // forbidden_zero_bit
            return false;
        const int refIdc = (header >> 5) & 3;
        const int type = header & 0x1f;
        if (type == 1) { // a slice (an IDR slice is always referred to; partitions are left to the decoder)
            if (refIdc != 0)
                return false;
            slice = true;
            return true;
        }
        return type == 9 || type == 12; // access unit delimiter, filler data
    };
    if (lengthSize > 0) {
        size_t at = 0;
        while (at < size) {
            if (size - at < size_t(lengthSize))
                return false;
            size_t length = 0;
            for (int i = 0; i < lengthSize; ++i)
                length = (length << 8) | data[at + i];
            at += size_t(lengthSize);
            if (length == 0 || length > size - at || !judge(data[at]))
                return false;
            at += length;
        }
        return slice;
    }
    // Start codes: the bytes must begin with one (after any zero bytes), and every unit follows one.
    size_t at = 0;
    while (at < size && data[at] == 0)
        ++at;
    if (at < 2 || at >= size || data[at] != 1)
        return false;
    ++at;
    for (;;) {
        if (at >= size || !judge(data[at]))
            return false;
        // The next start code, if any: 00 00 01 (a 00 00 00 01 is the same with a zero before it).
        size_t next = at + 1;
        while (next + 2 < size && !(data[next] == 0 && data[next + 1] == 0 && data[next + 2] == 1))
            ++next;
        if (next + 2 >= size)
            return slice;
        at = next + 3;
    }
}

} // namespace h264
