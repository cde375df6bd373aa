// The picture size and layout read from a file's first bytes, to guess what decoding it costs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "platform/codecs/PictureHeader.h"

using codecs::PictureHeader;
using codecs::pictureHeader;

namespace {

QByteArray jpeg(int w, int h, bool progressive)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return out;
}

// The signature and an IHDR chunk (its CRC is not looked at).
QByteArray pngHead(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, uint8_t interlace)
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    const auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char(v >> shift));
    };
    be32(13);
    bytes.append("IHDR");
    be32(w);
    be32(h);
    bytes.append(char(depth)).append(char(colour)).append('\0').append('\0').append(char(interlace));
    be32(0);
    return bytes;
}

// A metadata segment after the start marker, as large photographs carry (EXIF and its preview).
QByteArray withSegmentAhead(const QByteArray& jpegBytes, int length)
{
    QByteArray segment("\xff\xe1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xff));
    segment.append(QByteArray(length - 2, 'm'));
    return jpegBytes.left(2) + segment + jpegBytes.mid(2);
}

codecs::ReadAt readerOf(const QByteArray& bytes, int* reads = nullptr)
{
    return [bytes, reads](int64_t offset, qsizetype length) {
        if (reads)
            ++*reads;
        return offset >= bytes.size() ? QByteArray() : bytes.mid(qsizetype(offset), length);
    };
}

} // namespace

TEST(PictureHeader, JPEGSizeAndScanLayout)
{
    for (const bool progressive : {false, true}) {
        const std::optional<PictureHeader> header = pictureHeader(jpeg(321, 123, progressive));
        ASSERT_TRUE(header) << progressive;
        EXPECT_EQ(header->kind, PictureHeader::Kind::JPEG);
        EXPECT_EQ(header->width, 321);
        EXPECT_EQ(header->height, 123);
        EXPECT_EQ(header->progressive, progressive);
        EXPECT_EQ(header->bitsPerPixel, 24);
    }
}

TEST(PictureHeader, AJPEGFrameBehindLargeMetadataIsReachedWithSmallReads)
{
    const QByteArray bytes = withSegmentAhead(jpeg(64, 40, true), 60000);
    const QByteArray head = bytes.left(4096);
    // From the head alone the frame is out of reach; the segment's length says where it is.
    EXPECT_FALSE(pictureHeader(head));
    int reads = 0;
    const std::optional<PictureHeader> header = pictureHeader(head, readerOf(bytes, &reads));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 64);
    EXPECT_TRUE(header->progressive);
    EXPECT_LE(reads, 3);

    // A chain of segments longer than the reads allowed: given up, not read to the end.
    QByteArray chained = jpeg(8, 8, false);
    for (int i = 0; i < 20; ++i)
        chained = withSegmentAhead(chained, 5000);
    reads = 0;
    EXPECT_FALSE(pictureHeader(chained.left(4096), readerOf(chained, &reads)));
    EXPECT_LE(reads, 8);
    EXPECT_TRUE(pictureHeader(chained)); // all of it at hand
}

TEST(PictureHeader, PNGHeaderTable)
{
    struct Case {
        QByteArray bytes;
        bool valid;
        int64_t width, height;
        int bits;
        bool interlaced;
    };
    const Case cases[] = {
        {pngHead(5120, 2880, 8, 6, 0), true, 5120, 2880, 32, false},
        {pngHead(7, 9, 8, 2, 1), true, 7, 9, 24, true},
        {pngHead(7, 9, 16, 0, 0), true, 7, 9, 16, false},
        {pngHead(7, 9, 4, 3, 0), true, 7, 9, 4, false},
        {pngHead(7, 9, 8, 5, 0), false},          // no such colour type
        {pngHead(0, 9, 8, 2, 0), false},          // no pixels
        {pngHead(0x80000000u, 9, 8, 2, 0), false}, // past the format's bound
        {pngHead(7, 9, 8, 2, 0).left(28), false},  // cut before the interlace byte
    };
    for (const Case& c : cases) {
        const std::optional<PictureHeader> header = pictureHeader(c.bytes);
        ASSERT_EQ(bool(header), c.valid) << c.bytes.toHex().toStdString();
        if (!header)
            continue;
        EXPECT_EQ(header->kind, PictureHeader::Kind::PNG);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        EXPECT_EQ(header->bitsPerPixel, c.bits);
        EXPECT_EQ(header->progressive, c.interlaced);
    }
}

TEST(PictureHeader, DamagedOrForeignBytesGiveNothing)
{
    const QByteArray good = jpeg(16, 16, false);
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("GIF89a\x10\0\x10\0", 10),
        good.left(2),
        good.left(30),                                    // cut inside the segments before the frame
        QByteArray("\xff\xd8\xff\xda\0\x08", 6),          // a scan before any frame
        QByteArray("\xff\xd8\xff\xe0\0\x01", 6),          // a segment length too short to hold itself
        QByteArray("\xff\xd8\xff\xc0\0\x11\x08\0\0\0\x10\x03", 12), // height given later: unknown
    };
    for (const QByteArray& bytes : cases)
        EXPECT_FALSE(pictureHeader(bytes, readerOf(bytes))) << bytes.toHex().toStdString();
}
