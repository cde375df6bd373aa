// The mark of our outputs: written by every encoder in its format's own field, read back from
// the bytes and from the file, and found in nothing else.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tiffio.h>

#include "platform/codecs/OutputMark.h"
#include "tests/platform/codecs/CodecFixtures.h"

using namespace fixtures;
using T = NSBitmapImageFileType;

namespace {

const QByteArray kFingerprint = "0123456789abcdef";

QByteArray encodedWith(const NSBitmapImageRep& bitmap, T type, const QByteArray& mark)
{
    codecs::PixelView view;
    std::shared_ptr<const NSBitmapImageRep> holder;
    return bitmap.encoderView(view, holder) ? codecs::encode(view, type, 0.8f, mark) : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray local(const QString& path) { return QFile::encodeName(path); }

// A TIFF whose ImageDescription is `text`, written by libtiff itself.
QByteArray tiffDescribedAs(const char* text)
{
    QTemporaryDir dir;
    const QByteArray path = local(dir.filePath(QStringLiteral("d.tiff")));
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, text);
    uint8_t row[2] = {10, 200};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFClose(tif);
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(OutputMark, EveryEncoderCarriesItAndThePixelsStayTheSame)
{
    const auto bitmap = gradient(24, 16);
    const QByteArray mark = codecs::markText(kFingerprint);
    ASSERT_EQ(mark, "Dropsize thumbnail 0123456789abcdef");
    QTemporaryDir dir;
    for (T type : {T::TIFF, T::GIF, T::JPEG, T::PNG, T::JPEG2000, T::BMP}) {
        SCOPED_TRACE(int(type));
        const QByteArray plain = encodedWith(*bitmap, type, {});
        const QByteArray marked = encodedWith(*bitmap, type, mark);
        ASSERT_FALSE(marked.isEmpty());
        EXPECT_FALSE(codecs::markInData(plain));
        // The same pixels come back: the mark is metadata, nothing else changes.
        const auto a = decoded(plain), b = decoded(marked);
        ASSERT_TRUE(a && b);
        for (auto [x, y] : {std::pair{0, 0}, {23, 7}, {5, 12}, {20, 15}})
            EXPECT_EQ(pixelAt(*a, x, y), pixelAt(*b, x, y)) << x << "," << y;
        // Encoding again gives the same bytes: nothing of the moment goes in.
        EXPECT_EQ(encodedWith(*bitmap, type, mark), marked);

        const QString path = dir.filePath(QStringLiteral("t%1").arg(int(type)));
        ASSERT_TRUE(writeFile(path, marked));
        if (codecs::carriesMarkInBytes(type)) {
            EXPECT_EQ(codecs::markInData(marked), kFingerprint);
            EXPECT_EQ(codecs::markOfFile(local(path)), kFingerprint);
        } else {
            EXPECT_EQ(marked, plain);
            EXPECT_FALSE(codecs::markOfFile(local(path)));
            if (::setxattr(local(path).constData(), codecs::kMarkAttribute, mark.constData(), size_t(mark.size()), 0))
                continue; // this file system keeps no attributes
            EXPECT_EQ(codecs::markOfFile(local(path)), kFingerprint);
        }
    }
    // Other readers still read the marked files.
    EXPECT_EQ(QImage::fromData(encodedWith(*bitmap, T::PNG, mark), "PNG").text(QStringLiteral("Comment")),
              QString::fromLatin1(mark));
    EXPECT_EQ(QImage::fromData(encodedWith(*bitmap, T::JPEG, mark), "JPEG").size(), QSize(24, 16));
    EXPECT_EQ(QImage::fromData(encodedWith(*bitmap, T::GIF, mark), "GIF").size(), QSize(24, 16));
}

TEST(OutputMark, FoundOnlyWhereOurEncodersPutIt)
{
    const auto bitmap = gradient(8, 8);
    const QByteArray mark = codecs::markText(kFingerprint);
    const QByteArray png = encodedWith(*bitmap, T::PNG, {});
    const QByteArray pngHead = png.first(33), pngRest = png.sliced(33);
    struct Case {
        const char* what;
        QByteArray bytes;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"another comment", pngHead + pngChunk("tEXt", QByteArray("Comment\0Made by hand", 20)) + pngRest, {}},
        {"the mark under another keyword", pngHead + pngChunk("tEXt", QByteArray("Title\0", 6) + mark) + pngRest, {}},
        {"a fingerprint with a space", pngHead + pngChunk("tEXt", QByteArray("Comment\0", 8) + mark + " x") + pngRest,
         {}},
        {"the mark after the pixels", png.chopped(12) + pngChunk("tEXt", QByteArray("Comment\0", 8) + mark) +
                                          png.last(12),
         {}},
        {"the mark as plain text", mark, {}},
        {"a TIFF described by hand", tiffDescribedAs("A harbour at dawn"), {}},
        {"a TIFF another writer marked", tiffDescribedAs(mark.constData()), kFingerprint},
        // SOI, the JFIF segment (18 bytes), then the comment: 4 bytes and the text.
        {"cut after the mark", encodedWith(*bitmap, T::JPEG, mark).first(24 + mark.size()), kFingerprint},
        {"cut inside the mark", encodedWith(*bitmap, T::JPEG, mark).first(23 + mark.size()), {}},
        {"nothing", QByteArray(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codecs::markInData(c.bytes), c.expected) << c.what;

    // A fingerprint that no mark can hold gives no text to embed.
    for (const QByteArray& bad : {QByteArray(), QByteArray("a b"), QByteArray(65, 'a'), QByteArray("x\0y", 3)})
        EXPECT_TRUE(codecs::markText(bad).isEmpty()) << bad.toStdString();
}

TEST(OutputMark, AFileIsAskedOnlyWhatItsFormatKeeps)
{
    QTemporaryDir dir;
    const QByteArray mark = codecs::markText(kFingerprint);
    // The attribute counts for a BMP only: a PNG that someone gave it is no output of ours.
    const QString png = dir.filePath(QStringLiteral("copied.png"));
    ASSERT_TRUE(writeFile(png, encodedWith(*gradient(8, 8), T::PNG, {})));
    if (::setxattr(local(png).constData(), codecs::kMarkAttribute, mark.constData(), size_t(mark.size()), 0) == 0)
        EXPECT_FALSE(codecs::markOfFile(local(png)));
    // A pipe is turned away at once, never waited on; a folder and nothing at all give nothing.
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(local(fifo).constData(), 0600), 0);
    EXPECT_FALSE(codecs::markOfFile(local(fifo)));
    EXPECT_FALSE(codecs::markOfFile(local(dir.path())));
    EXPECT_FALSE(codecs::markOfFile(local(dir.filePath(QStringLiteral("none")))));
    // A TIFF's directory lies after its pixels, far from the first bytes that are read at once.
    const auto big = gradient(300, 300);
    const QString tiff = dir.filePath(QStringLiteral("big.tiff"));
    ASSERT_TRUE(writeFile(tiff, encodedWith(*big, T::TIFF, mark)));
    ASSERT_GT(QFile(tiff).size(), 16384);
    EXPECT_EQ(codecs::markOfFile(local(tiff)), kFingerprint);
    // A JPEG whose comment follows segments that end past the first bytes, at odd places
    // around the reads that follow them.
    const QByteArray jpeg = encodedWith(*gradient(8, 8), T::JPEG, {});
    for (const int segment : {1000, 4093, 4094, 4095, 5000, 65533}) {
        const auto segmentOf = [](uint8_t marker, const QByteArray& body) {
            const int length = int(body.size()) + 2;
            return QByteArray("\xff") + char(marker) + char(length >> 8) + char(length & 0xff) + body;
        };
        QByteArray bytes = jpeg.first(2);
        for (int k = 0; k < 3; ++k)
            bytes += segmentOf(0xE1 + k, QByteArray(segment * (k + 1) % 65533, char('a' + k)));
        bytes += segmentOf(0xFE, mark) + jpeg.sliced(2);
        const QString path = dir.filePath(QStringLiteral("segments%1.jpg").arg(segment));
        ASSERT_TRUE(writeFile(path, bytes));
        // Marks are looked for in the first 64 KiB only.
        const bool withinReach = bytes.indexOf(mark) < 64 * 1024;
        EXPECT_EQ(codecs::markOfFile(local(path)), withinReach ? std::optional(kFingerprint) : std::nullopt) << segment;
        EXPECT_EQ(codecs::markOfFile(local(path)), codecs::markInData(bytes)) << segment;
    }
}
