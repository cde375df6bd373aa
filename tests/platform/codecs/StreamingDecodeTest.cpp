// A PNG, TIFF or GIF drawn small is reduced while its pixels stream in (interlaced PNGs pass by
// pass, TIFFs a band of strips or tiles at a time, GIFs a row of the frame at a time): the result is the full decode averaged in
// whole blocks, and a huge picture never needs memory for all of its pixels.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <array>
#include <QtEndian>
#include <functional>
#include <QTemporaryDir>
#include <png.h>
#include <zlib.h>
#include <tiffio.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ThumbnailJob.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/MappedFile.h"
#include "platform/codecs/PNGCodec.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/platform/codecs/VariantFixtures.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/Sanitizers.h"

namespace {

// The sample of a synthetic picture: structure in every channel, and alpha when asked; noise
// on top when asked, so that the compressed file stays nearly as large as its pixels.
uint8_t sampleAt(int x, int y, int channel, bool alpha, bool noisy = false)
{
    uint8_t v = 0;
    switch (channel) {
    case 0: v = uint8_t((x * 7 + y) & 0xFF); break;
    case 1: v = uint8_t((x ^ y) & 0xFF); break;
    case 2: v = uint8_t((x / 3 + y * 5) & 0xFF); break;
    default: return alpha ? uint8_t(((x + y) / 4) & 0xFF) : 255;
    }
    if (!noisy)
        return v;
    uint32_t hash = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ uint32_t(channel) * 0xC2B2AE3Du;
    hash ^= hash >> 15;
    hash *= 0x2C1B3C6Du;
    return uint8_t(v ^ (hash >> 24));
}

struct Synthetic {
    int w, h;
    bool alpha, interlaced, noisy = false;
    int filters = PNG_ALL_FILTERS;

    void header(const fixtures::PngWriting& p) const
    {
        auto* png = static_cast<png_structp>(p.png);
        png_set_IHDR(png, static_cast<png_infop>(p.info), png_uint_32(w), png_uint_32(h), 8,
                     alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    }
    void fill(int y, uint8_t* row) const
    {
        const int channels = alpha ? 4 : 3;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                row[size_t(x) * channels + c] = sampleAt(x, y, c, alpha, noisy);
    }
};

// Written row by row, so that even a huge fixture takes one row of memory.
QByteArray syntheticPNG(const Synthetic& s)
{
    return fixtures::pngByRows([&](const fixtures::PngWriting& p) { s.header(p); }, s.h,
                               [&](int y, uint8_t* row) { s.fill(y, row); });
}

// A PNG of the scanlines as given (each its filter byte and the row), deflated by zlib, its
// pixel data split into IDAT chunks of `idatSize` bytes.
QByteArray pngOfScanlines(int w, int h, int colorType, const QByteArray& scanlines, qsizetype idatSize,
                          const std::function<void(QByteArray&)>& editStream = {})
{
    uLongf size = compressBound(uLong(scanlines.size()));
    QByteArray deflated(qsizetype(size), '\0');
    if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                  reinterpret_cast<const Bytef*>(scanlines.constData()), uLong(scanlines.size()), 6) != Z_OK)
        return {};
    deflated.truncate(qsizetype(size));
    if (editStream)
        editStream(deflated);
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(quint32(w), ihdr.data());
    qToBigEndian<quint32>(quint32(h), ihdr.data() + 4);
    ihdr[8] = 8;
    ihdr[9] = char(colorType);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += fixtures::pngChunk("IHDR", ihdr);
    for (qsizetype at = 0; at < deflated.size(); at += idatSize)
        png += fixtures::pngChunk("IDAT", deflated.mid(at, idatSize));
    return png + fixtures::pngChunk("IEND", {});
}

bool syntheticPNGFile(const QString& path, const Synthetic& s)
{
    return fixtures::pngFileByRows(path, [&](const fixtures::PngWriting& p) { s.header(p); }, s.h,
                                   [&](int y, uint8_t* row) { s.fill(y, row); });
}

// The synthetic picture as a TIFF file, in strips or in 256 × 256 tiles, written by libtiff.
bool syntheticTIFF(const QString& path, int w, int h, bool tiled, bool noisy = false)
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
    bool ok = true;
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 256);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 256);
        std::vector<uint8_t> tile(256 * 256 * 4);
        for (int ty = 0; ty < h; ty += 256)
            for (int tx = 0; tx < w; tx += 256) {
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x)
                        for (int c = 0; c < 4; ++c)
                            tile[size_t(y * 256 + x) * 4 + c] = sampleAt(tx + x, ty + y, c, true, noisy);
                ok = ok && TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<uint8_t> row(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    row[size_t(x) * 4 + c] = sampleAt(x, y, c, true, noisy);
            ok = ok && TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
        }
    }
    TIFFClose(tif);
    return ok;
}

// The largest difference between the reduced decode and the full one averaged in blocks.
int blockMeanError(const codecs::Raster& full, const codecs::Raster& reduced, int block)
{
    int worst = 0;
    for (int64_t by = 0; by < reduced.height; ++by)
        for (int64_t bx = 0; bx < reduced.width; ++bx)
            for (int k = 0; k < 4; ++k) {
                int64_t sum = 0, n = 0;
                for (int64_t y = by * block; y < std::min<int64_t>(full.height, by * block + block); ++y)
                    for (int64_t x = bx * block; x < std::min<int64_t>(full.width, bx * block + block); ++x, ++n)
                        sum += full.row(y)[x * 4 + k];
                worst = std::max<int>(worst, std::abs(int(reduced.row(by)[bx * 4 + k]) - int((sum + n / 2) / n)));
            }
    return worst;
}

codecs::DecodeOptions atLeast(int64_t w, int64_t h)
{
    codecs::DecodeOptions o;
    o.minWidth = w;
    o.minHeight = h;
    return o;
}

// The bytes of every row, for comparing two decodes exactly.
QByteArray pixelBytes(const codecs::Raster& r)
{
    return QByteArray(reinterpret_cast<const char*>(r.data), qsizetype(r.stride * r.height));
}

// A PNG drawn at least w × h by one road of its plain rows.
std::optional<codecs::Raster> pngByRoad(const QByteArray& png, int64_t w, int64_t h, codecs::png::PlainRoad road)
{
    codecs::DecodeRequest request;
    request.minWidth = w;
    request.minHeight = h;
    codecs::Raster out;
    if (!codecs::png::decode(png, request, out, road))
        return std::nullopt;
    return out;
}

// The GIF with its screen made w × h and its one frame moved to (left, top).
QByteArray onScreen(QByteArray gif, int w, int h, int left, int top)
{
    auto put16 = [&](qsizetype at, int v) {
        gif[at] = char(v & 0xFF);
        gif[at + 1] = char(v >> 8);
    };
    put16(6, w);
    put16(8, h);
    const auto packed = uint8_t(gif[10]);
    qsizetype at = 13 + ((packed & 0x80) ? 3 << ((packed & 7) + 1) : 0);
    while (at < gif.size() && gif[at] == '!') { // extensions: label, then sub-blocks
        at += 2;
        while (at < gif.size() && gif[at] != 0)
            at += 1 + uint8_t(gif[at]);
        ++at;
    }
    if (at >= gif.size() || gif[at] != ',')
        return {};
    put16(at + 1, left);
    put16(at + 3, top);
    return gif;
}

} // namespace

TEST(StreamingTIFF, StripsAndTilesReduceToTheFullDecodeAveragedInBlocks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int w = 1203, h = 905;
    std::optional<codecs::Raster> first;
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiles" : "strips");
        const QString path = dir.filePath(tiled ? "tiles.tif" : "strips.tif");
        ASSERT_TRUE(syntheticTIFF(path, w, h, tiled));
        const QByteArray tiff = apptest::readFile(path);
        ASSERT_FALSE(tiff.isEmpty());
        const std::optional<codecs::Raster> full = codecs::decode(tiff);
        std::optional<codecs::Raster> reduced = codecs::decode(tiff, atLeast(100, 75));
        ASSERT_TRUE(full && reduced);
        ASSERT_EQ(reduced->width, (w + 11) / 12);
        ASSERT_EQ(reduced->height, (h + 11) / 12);
        EXPECT_TRUE(reduced->hasAlpha);
        EXPECT_LE(blockMeanError(*full, *reduced, 12), 1);
        if (!first) {
            first = std::move(reduced);
            continue;
        }
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first->data), qsizetype(first->stride * first->height)),
                  QByteArray(reinterpret_cast<const char*>(reduced->data), qsizetype(reduced->stride * reduced->height)));
    }
}

// Signed, deeper and other samples have a reader of their own; it streams in the same way.
TEST(StreamingTIFF, DeepSamplesReduceToTheFullDecodeAveragedInBlocks)
{
    fixtures::SampleTIFF rgb;
    rgb.width = 1203;
    rgb.height = 905;
    rgb.bits = 16;
    rgb.format = SAMPLEFORMAT_INT;
    rgb.rowsPerStrip = 16;
    rgb.sample = [](int x, int y, int c) { return double(sampleAt(x, y, c, false) * 257 - 32768); };
    fixtures::SampleTIFF gray = rgb;
    gray.bits = 12;
    gray.format = SAMPLEFORMAT_UINT;
    gray.photometric = PHOTOMETRIC_MINISBLACK;
    gray.extraSample = EXTRASAMPLE_UNASSALPHA;
    gray.tiled = true;
    gray.sample = [](int x, int y, int c) { return double(sampleAt(x, y, c == 1 ? 3 : 0, true) * 16); };
    for (const auto& [name, spec] : {std::pair{"signed 16-bit RGB in strips", rgb}, std::pair{"12-bit grey and alpha in tiles", gray}}) {
        SCOPED_TRACE(name);
        const QByteArray tiff = fixtures::writeSampleTIFF(spec);
        ASSERT_FALSE(tiff.isEmpty());
        const std::optional<codecs::Raster> full = codecs::decode(tiff);
        const std::optional<codecs::Raster> reduced = codecs::decode(tiff, atLeast(100, 75));
        ASSERT_TRUE(full && reduced);
        ASSERT_EQ(reduced->width, (spec.width + 11) / 12);
        ASSERT_EQ(reduced->height, (spec.height + 11) / 12);
        EXPECT_EQ(reduced->hasAlpha, spec.extraSample >= 0);
        EXPECT_LE(blockMeanError(*full, *reduced, 12), 1);
    }
}

// Plain 8-bit RGB and RGBA rows, not interlaced, are read without libpng: each row filter alone
// on noise (so that Paeth picks each of its three neighbours) and mixed by libpng's choice.
TEST(StreamingPNG, AReducedDecodeIsTheFullDecodeAveragedInBlocks)
{
    struct Case {
        bool alpha, interlaced;
        int filters = PNG_ALL_FILTERS;
        bool noisy = false;
    };
    std::vector<Case> cases{{false, false}, {false, true}, {true, false}, {true, true}};
    for (const bool alpha : {false, true})
        for (const int filter : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH})
            cases.push_back({alpha, false, filter, true});
    const int w = 1203, h = 905; // partial blocks at the right and bottom edges
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << ", interlaced " << c.interlaced << ", filters "
                                        << c.filters << ", noisy " << c.noisy);
        Synthetic synthetic{w, h, c.alpha, c.interlaced, c.noisy};
        synthetic.filters = c.filters;
        const QByteArray png = syntheticPNG(synthetic);
        ASSERT_FALSE(png.isEmpty());
        const std::optional<codecs::Raster> full = codecs::decode(png);
        const std::optional<codecs::Raster> reduced = codecs::decode(png, atLeast(100, 75));
        ASSERT_TRUE(full && reduced);
        // Blocks of 12: 1203 / 100 and 905 / 75 both allow 12, and the result stays as large
        // as asked.
        ASSERT_EQ(reduced->width, (w + 11) / 12);
        ASSERT_EQ(reduced->height, (h + 11) / 12);
        EXPECT_EQ(reduced->hasAlpha, c.alpha);
        EXPECT_LE(blockMeanError(*full, *reduced, 12), 1);
        // Inflated by ISA-L or by zlib and unfiltered here, the rows give libpng's blocks exactly.
        using Road = codecs::png::PlainRoad;
        const std::optional<codecs::Raster> library = pngByRoad(png, 100, 75, Road::Library);
        ASSERT_TRUE(library);
        for (const Road road : {Road::Isal, Road::Zlib}) {
            const std::optional<codecs::Raster> own = pngByRoad(png, 100, 75, road);
            ASSERT_TRUE(own) << int(road);
            EXPECT_EQ(pixelBytes(*own), pixelBytes(*library)) << int(road);
        }
    }
}

// What libpng refuses in pixel data, the plain rows' roads refuse too: a chunk whose CRC does
// not match, a filter the format does not have, rows missing at the end, a zlib header of
// another method. Pixel data split into chunks of a few bytes, the zlib header across two,
// reads as one stream.
TEST(StreamingPNG, PlainRowsRefuseWhatLibpngRefusesAndReadAcrossSmallChunks)
{
    const int w = 40, h = 30;
    QByteArray scanlines;
    for (int y = 0; y < h; ++y) {
        scanlines += char(y % 5);
        for (int x = 0; x < w * 3; ++x)
            scanlines += char((x * 13 + y * 7) & 0xFF);
    }
    // Whole, reduced, and reduced by ISA-L alone and by zlib alone.
    using Road = codecs::png::PlainRoad;
    using Reads = std::array<bool, 4>;
    const auto decodes = [](const QByteArray& png) {
        return Reads{codecs::decode(png).has_value(), codecs::decode(png, atLeast(10, 10)).has_value(),
                     pngByRoad(png, 10, 10, Road::Isal).has_value(), pngByRoad(png, 10, 10, Road::Zlib).has_value()};
    };
    EXPECT_EQ(decodes(pngOfScanlines(w, h, PNG_COLOR_TYPE_RGB, scanlines, 1 << 16)), Reads({true, true, true, true}));
    EXPECT_EQ(decodes(pngOfScanlines(w, h, PNG_COLOR_TYPE_RGB, scanlines, 1)), Reads({true, true, true, true}));
    const std::optional<codecs::Raster> whole = codecs::decode(pngOfScanlines(w, h, PNG_COLOR_TYPE_RGB, scanlines, 1 << 16), atLeast(10, 10));
    const std::optional<codecs::Raster> pieces = codecs::decode(pngOfScanlines(w, h, PNG_COLOR_TYPE_RGB, scanlines, 7), atLeast(10, 10));
    ASSERT_TRUE(whole && pieces);
    EXPECT_EQ(pixelBytes(*whole), pixelBytes(*pieces));

    QByteArray badCRC = pngOfScanlines(w, h, PNG_COLOR_TYPE_RGB, scanlines, 1 << 16);
    const qsizetype idat = badCRC.indexOf("IDAT");
    badCRC[idat + 10] = char(badCRC[idat + 10] ^ 0x40);
    QByteArray badFilter = scanlines;
    badFilter[(w * 3 + 1) * 12] = 5;
    // A method of 7 in the header, its check bits made right for it.
    const QByteArray otherMethod = pngOfScanlines(w, h, PNG_COLOR_TYPE_RGB, scanlines, 1 << 16, [](QByteArray& z) {
        z[0] = char((uint8_t(z[0]) & 0xF0) | 7);
        z[1] = char((31 - (uint8_t(z[0]) << 8) % 31) % 31);
    });
    const struct {
        const char* name;
        QByteArray png;
    } damaged[] = {{"CRC", badCRC},
                   {"filter", pngOfScanlines(w, h, PNG_COLOR_TYPE_RGB, badFilter, 1 << 16)},
                   {"rows missing", pngOfScanlines(w, h, PNG_COLOR_TYPE_RGB, scanlines.left(scanlines.size() - 50), 1 << 16)},
                   {"zlib method", otherMethod}};
    for (const auto& d : damaged)
        EXPECT_EQ(decodes(d.png), Reads({false, false, false, false})) << d.name;
}

// A GIF's screen may be larger than its one frame: drawn small, the screen is reduced while the
// frame is read, and what the frame leaves clear costs nothing.
TEST(StreamingGIF, AFrameOnALargerScreenReducesToTheFullDecodeAveragedInBlocks)
{
    const QByteArray small = fixtures::encoded(*fixtures::gradient(200, 150), NSBitmapImageFileType::GIF);
    const QByteArray gif = onScreen(small, 1203, 905, 300, 200);
    ASSERT_FALSE(gif.isEmpty());
    const std::optional<codecs::Raster> full = codecs::decode(gif);
    const std::optional<codecs::Raster> reduced = codecs::decode(gif, atLeast(100, 75));
    ASSERT_TRUE(full && reduced);
    ASSERT_EQ(reduced->width, (1203 + 11) / 12);
    ASSERT_EQ(reduced->height, (905 + 11) / 12);
    EXPECT_TRUE(reduced->hasAlpha);
    EXPECT_LE(blockMeanError(*full, *reduced, 12), 1);
    // The blocks the frame does not reach are clear; one it covers is not.
    EXPECT_EQ(reduced->row(0)[3], 0);
    EXPECT_EQ(reduced->row(18)[27 * 4 + 3], 255);
}

// The job maps the file and hands back its pages as the decoder passes them, so neither the
// pixels nor the file (well over 100 MB here: noise barely compresses) is ever held whole: the peak
// is the process itself, a few rows, and the reduced picture. Each case runs in a process of
// its own, its fixture written to disk without passing through memory.
void expectThumbnailUnderCeiling(const QString& path)
{
    NSUserDefaults::resetStandardUserDefaults();
    const ThumbnailJob::Prepared prepared =
        ThumbnailJob::prepare(path, ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults()));
    EXPECT_FALSE(prepared.failure);
    EXPECT_FALSE(prepared.data.isEmpty());
    rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    // Under AddressSanitizer freed memory waits in quarantine and every byte has its shadow:
    // the peak says nothing there, the decode is still checked for what the sanitizer finds.
    if (!testsupport::kAddressSanitizer)
        EXPECT_LT(usage.ru_maxrss, 72 * 1024) << "peak KiB";
}

TEST(StreamingPNG, AHundredMegapixelThumbnailStaysUnderAMemoryCeiling)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_TRUE(syntheticPNGFile(path, Synthetic{10000, 10000, false, true, true}));
    ASSERT_GT(QFileInfo(path).size(), 120 << 20);
    expectThumbnailUnderCeiling(path);
}

TEST(StreamingTIFF, HugeStripsAndTilesStayUnderAMemoryCeiling)
{
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiles" : "strips");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("huge.tif"));
        ASSERT_TRUE(syntheticTIFF(path, 6000, 6000, tiled, true));
        ASSERT_GT(QFileInfo(path).size(), 120 << 20);
        expectThumbnailUnderCeiling(path);
    }
}

TEST(StreamingTIFF, HugeDeepSamplesStayUnderAMemoryCeiling)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge.tif"));
    fixtures::SampleTIFF spec;
    spec.width = 12000;
    spec.height = 6000;
    spec.bits = 16;
    spec.format = SAMPLEFORMAT_INT;
    spec.photometric = PHOTOMETRIC_MINISBLACK;
    spec.compression = COMPRESSION_NONE;
    spec.rowsPerStrip = 16;
    spec.sample = [](int x, int y, int) { return double(sampleAt(x, y, 0, false) * 257 - 32768); };
    ASSERT_TRUE(fixtures::writeSampleTIFFFile(path, spec));
    ASSERT_GT(QFileInfo(path).size(), 120 << 20);
    expectThumbnailUnderCeiling(path);
}

namespace {

// An uncompressed grey TIFF whose directory and strip or tile tables come before its pixels,
// written by hand: read as zeros, its missing part would be a valid picture of black pixels.
bool plainTIFFFile(const QString& path, uint32_t w, uint32_t h, bool tiled)
{
    const uint32_t unit = tiled ? 256 : 16;
    const uint32_t across = tiled ? (w + unit - 1) / unit : 1, down = (h + unit - 1) / unit;
    const uint32_t count = across * down;
    const uint32_t bytesPer = tiled ? unit * unit : w * unit;
    const uint16_t entries = 10;
    const uint32_t offsets = 8 + 2 + entries * 12 + 4, counts = offsets + 4 * count, pixels = counts + 4 * count;
    QByteArray head;
    const auto put16 = [&](uint16_t v) { head.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto put32 = [&](uint32_t v) { put16(uint16_t(v & 0xFFFF)); put16(uint16_t(v >> 16)); };
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
        put16(tag);
        put16(type);
        put32(n);
        type == 3 && n == 1 ? (put16(uint16_t(value)), put16(0)) : put32(value);
    };
    head.append("II*", 3).append('\0');
    put32(8);
    put16(entries);
    entry(256, 4, 1, w);
    entry(257, 4, 1, h);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1); // no compression
    entry(262, 3, 1, 1); // black is zero
    entry(277, 3, 1, 1);
    if (tiled) {
        entry(322, 4, 1, unit);
        entry(323, 4, 1, unit);
        entry(324, 4, count, offsets);
        entry(325, 4, count, counts);
    } else {
        entry(273, 4, count, offsets);
        entry(278, 4, 1, unit);
        entry(279, 4, count, counts);
        entry(284, 3, 1, 1); // contiguous planes
    }
    put32(0);
    for (uint32_t i = 0; i < count; ++i)
        put32(pixels + i * bytesPer);
    for (uint32_t i = 0; i < count; ++i)
        put32(bytesPer);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size())
        return false;
    const QByteArray grey(qsizetype(bytesPer), char(200));
    for (uint32_t i = 0; i < count; ++i)
        if (f.write(grey) != grey.size())
            return false;
    return true;
}

} // namespace

// A file another program shortens after the picture was opened and before its pixels are read:
// the pages past the new end read as zeros, and the decode fails rather than passing off a
// picture of them as the file's. The files are large enough to be mapped.
TEST(StreamingDecode, AFileShortenedBeforeItsPixelsAreReadFailsRatherThanGivingZeros)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        std::function<bool(const QString&)> write;
    };
    const Case cases[] = {
        {"picture.png", [](const QString& path) { return syntheticPNGFile(path, Synthetic{3500, 3500, false, false, true}); }},
        {"strips.tif", [](const QString& path) { return plainTIFFFile(path, 6000, 6000, false); }},
        {"tiles.tif", [](const QString& path) { return plainTIFFFile(path, 6000, 6000, true); }},
    };
    NSUserDefaults::resetStandardUserDefaults();
    const ThumbnailJob::Settings settings = ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.write(path));
        const qint64 size = QFileInfo(path).size();
        ASSERT_GE(uint64_t(size), codecs::kMapThreshold);
        const QByteArray local = QFile::encodeName(path);
        // Whole, the file gives a thumbnail.
        const ThumbnailJob::Prepared whole = ThumbnailJob::prepare(path, settings);
        ASSERT_FALSE(whole.failure) << qPrintable(*whole.failure);
        ASSERT_FALSE(whole.data.isEmpty());

        // The picture decoded whole, from a source opened before the file was cut in half.
        {
            const CGImageSourceRef source = CGImageSourceCreateWithFile(path, nullptr);
            ASSERT_TRUE(source && source->file && source->file->isMapped());
            const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
            ASSERT_TRUE(image && image->bitmap);
            ASSERT_EQ(::truncate(local.constData(), size / 2), 0);
            EXPECT_TRUE(image->bitmap->representationUsingType(NSBitmapImageFileType::PNG, {}).isEmpty());
            EXPECT_TRUE(source->file->damaged());
        }

        // The job, with the file cut once its picture is open: it names the file unreadable.
        ASSERT_TRUE(c.write(path));
        const ThumbnailJob::Prepared cut = ThumbnailJob::prepare(path, settings, [&](int64_t) {
            ::truncate(local.constData(), size / 2);
        });
        EXPECT_TRUE(cut.data.isEmpty());
        ASSERT_TRUE(cut.failure);
        EXPECT_EQ(*cut.failure, QStringLiteral("damaged or truncated"));
        EXPECT_EQ(QFileInfo(path).size(), size / 2);
        // Asked for the source's icon instead: no icon of nothing either.
        ASSERT_TRUE(c.write(path));
        ThumbnailJob::Settings iconOnly = settings;
        iconOnly.create = ThumbnailJob::kIconOnSource;
        const ThumbnailJob::Prepared icon = ThumbnailJob::prepare(path, iconOnly, [&](int64_t) {
            ::truncate(local.constData(), size / 2);
        });
        EXPECT_FALSE(icon.icon);
        ASSERT_TRUE(icon.failure);
        EXPECT_EQ(*icon.failure, QStringLiteral("damaged or truncated"));
    }
}
