#include "platform/codecs/PictureHeader.h"

#include <algorithm>

namespace codecs {

namespace {

constexpr int64_t kMostSide = int64_t(1) << 31;

unsigned byteAt(QByteArrayView bytes, qsizetype i) { return static_cast<unsigned char>(bytes[i]); }
uint32_t bigEndian16(QByteArrayView bytes, qsizetype i) { return byteAt(bytes, i) << 8 | byteAt(bytes, i + 1); }
uint32_t bigEndian32(QByteArrayView bytes, qsizetype i) { return bigEndian16(bytes, i) << 16 | bigEndian16(bytes, i + 2); }

std::optional<PictureHeader> pngHeader(QByteArrayView head)
{
    // The signature, then IHDR, always the first chunk and always 13 bytes long.
    if (head.size() < 29 || !head.startsWith("\x89PNG\r\n\x1a\n") || bigEndian32(head, 8) != 13 ||
        head.sliced(12, 4) != "IHDR")
        return std::nullopt;
    PictureHeader header;
    header.kind = PictureHeader::Kind::PNG;
    header.width = bigEndian32(head, 16);
    header.height = bigEndian32(head, 20);
    const unsigned depth = byteAt(head, 24), colour = byteAt(head, 25);
    int channels = 0;
    switch (colour) {
    case 0: channels = 1; break; // grey
    case 2: channels = 3; break; // RGB
    case 3: channels = 1; break; // palette indices
    case 4: channels = 2; break; // grey and alpha
    case 6: channels = 4; break; // RGBA
    default: return std::nullopt;
    }
    if (depth == 0 || depth > 16 || header.width <= 0 || header.height <= 0 || header.width >= kMostSide ||
        header.height >= kMostSide)
        return std::nullopt;
    header.bitsPerPixel = int(depth) * channels;
    header.progressive = byteAt(head, 28) == 1;
    return header;
}

std::optional<PictureHeader> jpegHeader(QByteArrayView head, const ReadAt& readAt)
{
    if (head.size() < 4 || byteAt(head, 0) != 0xff || byteAt(head, 1) != 0xd8)
        return std::nullopt;
    // The few bytes needed at `offset`, from the head when it holds them: a marker, a segment's
    // length, a frame header.
    constexpr qsizetype kNeed = 10;
    // Past the head a read takes this much, which holds the small segments that follow a
    // large one (the tables before the frame).
    constexpr qsizetype kRead = 512;
    constexpr int kMostReads = 8, kMostSegments = 256;
    int reads = 0;
    QByteArray fetched;
    int64_t fetchedAt = -1;
    const auto bytesAt = [&](int64_t offset) -> QByteArrayView {
        if (offset + kNeed <= head.size())
            return head.sliced(qsizetype(offset), kNeed);
        if (fetchedAt >= 0 && offset >= fetchedAt && offset - fetchedAt < fetched.size()) {
            const QByteArrayView rest = QByteArrayView(fetched).sliced(qsizetype(offset - fetchedAt));
            // All it holds when the file ends there; else read again from the segment.
            if (rest.size() >= kNeed || fetched.size() < kRead)
                return rest.first(std::min(rest.size(), kNeed));
        }
        if (!readAt || reads++ == kMostReads)
            return offset < head.size() ? head.sliced(qsizetype(offset)) : QByteArrayView();
        fetched = readAt(offset, kRead);
        fetchedAt = offset;
        return QByteArrayView(fetched).first(std::min(fetched.size(), kNeed));
    };
    int64_t offset = 2;
    for (int segment = 0; segment < kMostSegments; ++segment) {
        const QByteArrayView at = bytesAt(offset);
        if (at.size() < 4 || byteAt(at, 0) != 0xff)
            return std::nullopt;
        const unsigned marker = byteAt(at, 1);
        if (marker == 0xff) { // fill byte before a marker
            offset += 1;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { // markers with no segment
            offset += 2;
            continue;
        }
        // The scan or the end before any frame: no picture size to be had.
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda)
            return std::nullopt;
        const uint32_t length = bigEndian16(at, 2);
        if (length < 2)
            return std::nullopt;
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (length < 8 || at.size() < kNeed)
                return std::nullopt;
            PictureHeader header;
            header.kind = PictureHeader::Kind::JPEG;
            header.height = bigEndian16(at, 5);
            header.width = bigEndian16(at, 7);
            const unsigned precision = byteAt(at, 4), components = byteAt(at, 9);
            // A height of 0 is given later, in the scan: nothing to go by.
            if (header.width == 0 || header.height == 0 || components == 0 || precision == 0)
                return std::nullopt;
            // Progressive: SOF2, SOF6, SOF10, SOF14.
            header.progressive = (marker & 0x03) == 0x02;
            header.bitsPerPixel = int(precision * components);
            return header;
        }
        offset += 2 + int64_t(length);
    }
    return std::nullopt;
}

} // namespace

std::optional<PictureHeader> pictureHeader(QByteArrayView head, const ReadAt& readAt)
{
    if (std::optional<PictureHeader> png = pngHeader(head))
        return png;
    return jpegHeader(head, readAt);
}

} // namespace codecs
