/*
 * Builds image files in memory, runs them through the codecs' probe, decode and encode calls, and
 * checks the pixels that come back. Most inputs come from the encoders under test; local writers
 * over libjpeg, libpng, libtiff and libheif supply what those are not asked for, such as CMYK,
 * palettes, ICC profiles and orientation tags. Results are read as premultiplied RGBA through
 * pixelAt and compared with a gradient or with four flat quarters. Parameterised suites cover file
 * types, orientations and JPEG damage, while the single tests cover profiles, reduced decoding,
 * oversized headers, pages and pixel ownership.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <type_traits>
#include <QTemporaryDir>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <string>
#include <tuple>
#include <vector>
#include <webp/encode.h>

#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/platform/codecs/VariantFixtures.h"
#include "platform/codecs/Codecs.h"
#include "platform/graphics/ImageIO.h"

using namespace fixtures;

namespace {

// --- writers for fixtures the encoders under test do not make ------------------------------

struct JpegSink {
    // cinfo keeps a pointer to err, so the two live in one object that stays in place for the
    // whole compression.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // A null buffer with size 0 makes jpeg_mem_dest allocate and grow the memory itself; the
    // caller then has to release it with free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// A JPEG of interleaved samples in any input colour space (CMYK included), with an optional
// ICC profile.
QByteArray writeJpeg(int w, int h, int components, J_COLOR_SPACE space, const std::vector<uint8_t>& samples,
                     const QByteArray& icc = {}, bool progressive = false)
{
    JpegSink s;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so writeJpeg has no failure
    // return.
    s.cinfo.err = jpeg_std_error(&s.err);
    jpeg_create_compress(&s.cinfo);
    jpeg_mem_dest(&s.cinfo, &s.buffer, &s.size);
    s.cinfo.image_width = JDIMENSION(w);
    s.cinfo.image_height = JDIMENSION(h);
    s.cinfo.input_components = components;
    s.cinfo.in_color_space = space;
    // The defaults are derived from in_color_space, so that field is set first. Quality and
    // progression come afterwards because this call would reset them. For CMYK input it also
    // selects the Adobe marker.
    jpeg_set_defaults(&s.cinfo);
    jpeg_set_quality(&s.cinfo, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&s.cinfo);
    jpeg_start_compress(&s.cinfo, TRUE);
    // The profile's APP2 segments belong between jpeg_start_compress and the first scanline;
    // libjpeg rejects the call at any other time.
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&s.cinfo, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    while (s.cinfo.next_scanline < s.cinfo.image_height) {
        // Rows are tightly packed, so row y starts at y * w * components: with 48 CMYK pixels a
        // row is 192 bytes. The cast is needed because libjpeg takes non-const rows although it
        // only reads them here.
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) + size_t(s.cinfo.next_scanline) * size_t(w * components);
        jpeg_write_scanlines(&s.cinfo, &row, 1);
    }
    jpeg_finish_compress(&s.cinfo);
    // The bytes are copied into the QByteArray before the buffer is freed below.
    QByteArray out(reinterpret_cast<const char*>(s.buffer), qsizetype(s.size));
    jpeg_destroy_compress(&s.cinfo);
    free(s.buffer);
    return out;
}

struct PngLayout {
    // The tests fill this struct by position, so a new field belongs at the end or every brace
    // list has to change with it.
    int width, height, depth, colorType;
    std::vector<png_color> palette;
    // Alpha values for the first palette entries; the list may be shorter than the palette, and
    // entries beyond it are opaque.
    std::vector<png_byte> trns;
    QByteArray icc;
    // Zero leaves the chunk out, which differs from 1.0, the value that declares linear samples.
    double gamma = 0; // file gamma for a gAMA chunk
};

// A PNG of raw rows, as libpng writes it.
QByteArray writePng(const PngLayout& layout, const std::vector<std::vector<uint8_t>>& rows)
{
    // The header callback writes layout.height into the IHDR while the row count comes from
    // rows.size(), so the two have to agree. Each row must already be packed at the layout's bit
    // depth.
    return pngByRows(
        [&](const PngWriting& w) {
            auto* png = static_cast<png_structp>(w.png);
            auto* info = static_cast<png_infop>(w.info);
            png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.depth,
                         layout.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            if (!layout.palette.empty())
                png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
            // The null last argument is the single transparent colour of grey and RGB files, so
            // this writer can give transparency to palette pictures only.
            if (!layout.trns.empty())
                png_set_tRNS(png, info, layout.trns.data(), int(layout.trns.size()), nullptr);
            if (layout.gamma > 0)
                png_set_gAMA(png, info, layout.gamma);
            if (!layout.icc.isEmpty())
                png_set_iCCP(png, info, "test", 0, reinterpret_cast<png_const_bytep>(layout.icc.constData()),
                             png_uint_32(layout.icc.size()));
        },
        int(rows.size()), [&](int y, uint8_t* row) { std::copy(rows[size_t(y)].begin(), rows[size_t(y)].end(), row); });
}

// --- helpers over results --------------------------------------------------------------------

struct Errors {
    // The mean is taken over samples, not pixels: one RGB pixel that is off by 4 in red alone
    // gives 4 / 3, about 1.33, with a maximum of 4.
    double mean = 0;
    int max = 0;
};

// Colour and alpha error of `b` against the gradient over the rows [y0, y1) and columns [x0, x1).
Errors compareGradient(const NSBitmapImageRep& b, int w, int h, int x0, int x1, int y0, int y1, bool alpha)
{
    // The reference is rebuilt at the full size w × h, since the gradient's colours depend on it;
    // passing a region's size instead would compare against another picture.
    const auto reference = gradient(w, h);
    const NSBitmapImageRep& ref = *reference;
    Errors e;
    double sum = 0;
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Pixel got = pixelAt(b, x, y), want = pixelAt(ref, x, y);
            // Without alpha only the three colour samples count, so a correct alpha of 255 does
            // not dilute the mean.
            for (size_t i = 0; i < (alpha ? 4u : 3u); ++i) {
                const int d = std::abs(got[i] - want[i]);
                sum += d;
                e.max = std::max(e.max, d);
                ++count;
            }
        }
    }
    // An empty region reports zero error and would pass any upper limit, so callers have to choose
    // bounds that hold at least one pixel.
    e.mean = count ? sum / count : 0;
    return e;
}

} // namespace

// ----------------------------------------------------------------------------------------------

struct RoundTripCase {
    NSBitmapImageFileType type;
    // -1 is the value that encoded takes when no quality is given.
    float quality;
    bool keepsAlpha;      // the clear quarter stays clear and hasAlpha is reported
    bool keepsHalfAlpha;  // alpha 128 survives
    double meanTolerance; // over the opaque half
    int maxTolerance;
};

// GoogleTest finds this overload by argument lookup and prints it for a failing case; without it
// the struct would appear as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << "file type " << int(c.type); }

class CodecsRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Encodes the gradient, checks the header alone, then decodes and judges each part of the picture
// by what the format can hold.
TEST_P(CodecsRoundTrip, DecodesWhatItEncoded)
{
    const RoundTripCase c = GetParam();
    const int w = 64, h = 64;
    const QByteArray bytes = encoded(*gradient(w, h), c.type, c.quality);
    ASSERT_FALSE(bytes.isEmpty());
    const auto header = codecs::probe(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, w);
    EXPECT_EQ(header->height, h);
    EXPECT_EQ(header->hasAlpha, c.keepsAlpha);

    const auto back = decoded(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->pixelsWide(), w);
    ASSERT_EQ(back->pixelsHigh(), h);
    EXPECT_EQ(back->hasAlpha(), c.keepsAlpha);
    // Whatever the file stores, the decoder hands out one layout: format 0 with four samples. This
    // holds for JPEG as well, which has no alpha of its own.
    EXPECT_EQ(back->bitmapFormat(), 0u);
    EXPECT_EQ(back->samplesPerPixel(), 4);

    // Lossy formats are judged away from the edge where the picture meets its clear part.
    const Errors opaque = compareGradient(*back, w, h, 0, w, 0, h / 2 - 8, true);
    // With h = 64 the region is rows 0 to 23, which stops eight rows above the middle, where the
    // lower half begins.
    EXPECT_LE(opaque.mean, c.meanTolerance);
    EXPECT_LE(opaque.max, c.maxTolerance);
    if (c.keepsAlpha) {
        // In premultiplied form a clear pixel has zero colour too, so all four samples are
        // compared here.
        EXPECT_EQ(pixelAt(*back, w - 1, h - 1), (Pixel{0, 0, 0, 0}));
        EXPECT_EQ(pixelAt(*back, 3 * w / 4, 3 * h / 4)[3], 0);
    } else {
        // A format without alpha has to give full opacity even where the source was clear.
        EXPECT_EQ(pixelAt(*back, 3 * w / 4, 3 * h / 4)[3], 255);
    }
    // One step of slack covers the trip through straight alpha: 100 at alpha 128 is stored as 199,
    // and 199 * 128 / 255 rounds back to 100, but other values may land one off.
    if (c.keepsHalfAlpha) {
        EXPECT_LE(compareGradient(*back, w, h, 0, w / 2, h / 2, h, true).max, 1);
    }
}

// Zero tolerances mark the formats that must return the opaque half exactly, JPEG 2000 at quality
// 1.0 among them. GIF knows only clear or opaque pixels and at most 256 colours a frame, hence
// alpha kept but half alpha not, and the widest limits.
INSTANTIATE_TEST_SUITE_P(
    SixFileTypes, CodecsRoundTrip,
    ::testing::Values(RoundTripCase{NSBitmapImageFileType::TIFF, -1, true, true, 0, 0},
                      RoundTripCase{NSBitmapImageFileType::BMP, -1, true, true, 0, 0},
                      RoundTripCase{NSBitmapImageFileType::GIF, -1, true, false, 4, 32},
                      RoundTripCase{NSBitmapImageFileType::JPEG, 0.95f, false, false, 1.5, 10},
                      RoundTripCase{NSBitmapImageFileType::PNG, -1, true, true, 0, 0},
                      RoundTripCase{NSBitmapImageFileType::JPEG2000, 1.0f, true, true, 0, 0}));

// Checks the factor twice over: the lower one must give the smaller file and also the larger mean
// error. Size alone would not show that the picture followed.
TEST(Codecs, CompressionFactorSetsTheQuality)
{
    const auto picture = gradient(128, 128);
    for (auto type : {NSBitmapImageFileType::JPEG, NSBitmapImageFileType::JPEG2000}) {
        const QByteArray low = encoded(*picture, type, 0.1f), high = encoded(*picture, type, 0.9f);
        ASSERT_FALSE(low.isEmpty());
        ASSERT_FALSE(high.isEmpty());
        EXPECT_LT(low.size(), high.size()) << int(type);
        const auto decodedLow = decoded(low), decodedHigh = decoded(high);
        ASSERT_TRUE(decodedLow && decodedHigh);
        // Rows 0 to 55 lie in the opaque half of a 128-row gradient, again eight rows clear of its
        // edge. Alpha is left out because JPEG stores none.
        EXPECT_GT(compareGradient(*decodedLow, 128, 128, 0, 128, 0, 56, false).mean,
                  compareGradient(*decodedHigh, 128, 128, 0, 128, 0, 56, false).mean);
    }
    // JPEG 2000 below 1.0 is lossy but close.
    const auto lossy = decoded(encoded(*picture, NSBitmapImageFileType::JPEG2000, 0.8f));
    ASSERT_TRUE(lossy);
    const Errors e = compareGradient(*lossy, 128, 128, 0, 128, 0, 56, false);
    // A non-zero error shows that 0.8 really takes the lossy path; a lossless file would satisfy
    // the mean limit below just as well.
    EXPECT_GT(e.max, 0);
    EXPECT_LT(e.mean, 4);
}

// The exact BMP size shows that no fourth sample is stored: five pixels take 15 bytes, padded to
// 16, so three rows give 54 + 48 = 102 bytes. With alpha the pixels alone would need 60.
TEST(Codecs, OpaquePicturesAreWrittenWithoutAlpha)
{
    const auto opaque = quadrants(16, 16, {kRed, kGreen, kBlue, kWhite});
    for (auto type : {NSBitmapImageFileType::PNG, NSBitmapImageFileType::BMP, NSBitmapImageFileType::GIF}) {
        const auto header = codecs::probe(encoded(*opaque, type));
        ASSERT_TRUE(header) << int(type);
        EXPECT_FALSE(header->hasAlpha) << int(type);
    }
    // The 24-bit bitmap is 54 header bytes and rows padded to four bytes.
    EXPECT_EQ(encoded(*quadrants(5, 3, {kRed, kGreen, kBlue, kWhite}), NSBitmapImageFileType::BMP).size(),
              54 + 16 * 3);
}

// Bitmap layouts other than premultiplied RGBA reach the encoders through the same path.
TEST(Codecs, EncodersAcceptOtherBitmapLayouts)
{
    struct Layout {
        const char* name;
        int samples;
        bool alpha;
        const char* space;
        uint32_t format;
        std::vector<uint8_t> pixel; // stored samples of every pixel
        Pixel expected;             // premultiplied RGBA after the round trip
    };
    // Straight samples are multiplied on the way: 200 * 128 / 255 gives 100, 100 gives 50 and 50
    // gives 25. The grey+alpha entry has format 0, so its 60 is already premultiplied and has to
    // stay 60 at alpha 120.
    const std::vector<Layout> layouts = {
        {"RGB", 3, false, NSCalibratedRGBColorSpace, 0, {200, 100, 50}, {200, 100, 50, 255}},
        {"grey", 1, false, NSCalibratedWhiteColorSpace, 0, {90}, {90, 90, 90, 255}},
        {"grey+alpha", 2, true, NSCalibratedWhiteColorSpace, 0, {60, 120}, {60, 60, 60, 120}},
        {"straight RGBA", 4, true, NSCalibratedRGBColorSpace, NSAlphaNonpremultipliedBitmapFormat,
         {200, 100, 50, 128}, {100, 50, 25, 128}},
    };
    for (const Layout& l : layouts) {
        // Null planes and zero row sizes leave the storage and its stride to the bitmap, which is
        // why the fill below steps by bytesPerRow() and not by 7 * samples.
        auto b = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, 7, 5, 8, l.samples, l.alpha, false,
                                                            QString::fromLatin1(l.space), l.format, 0, 0);
        ASSERT_TRUE(b) << l.name;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                std::copy(l.pixel.begin(), l.pixel.end(), b->bitmapData() + y * b->bytesPerRow() + x * l.samples);
        // These three types keep both colour and alpha, so one expected pixel serves them all. The
        // picture is flat, so a single inner pixel stands for the rest.
        for (auto type : {NSBitmapImageFileType::PNG, NSBitmapImageFileType::TIFF, NSBitmapImageFileType::BMP}) {
            const auto back = decoded(encoded(*b, type));
            ASSERT_TRUE(back) << l.name << " " << int(type);
            EXPECT_EQ(back->pixelsWide(), 7);
            EXPECT_LE(distance(pixelAt(*back, 3, 2), l.expected), 1) << l.name << " " << int(type);
        }
    }
}

struct OrientationCase {
    int orientation;
    // Size after turning: orientations 5 to 8 swap the sides of the stored 64 × 32 picture, the
    // others keep them.
    int width, height; // upright
    std::array<Pixel, 4> quarters;
};

// A file that records an EXIF orientation for the picture it stores.
struct OrientedFile {
    const char* name;
    // A plain function pointer, so the lambdas given for it cannot capture anything and have to
    // work from their two arguments.
    QByteArray (*write)(const NSBitmapImageRep& stored, int orientation);
    // Largest difference allowed per sample: 0 for the lossless files, more for JPEG.
    int tolerance;
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << "orientation " << c.orientation; }
void PrintTo(const OrientedFile& f, std::ostream* os) { *os << f.name; }

// Combine pairs each of the four file kinds with each of the eight orientations, which makes 32
// cases.
class CodecsOrientation : public ::testing::TestWithParam<std::tuple<OrientedFile, OrientationCase>> {};

// Stored: red, green over blue, white, 64 × 32. Every format that records an orientation is
// turned upright in the one place, in full and when it is decoded small.
TEST_P(CodecsOrientation, ExifOrientationStandsThePictureUpright)
{
    const auto& [file, c] = GetParam();
    const QByteArray bytes = file.write(*quadrants(64, 32, {kRed, kGreen, kBlue, kWhite}), c.orientation);
    ASSERT_FALSE(bytes.isEmpty());
    const auto header = codecs::probe(bytes);
    ASSERT_TRUE(header);
    // The probe reports the size as stored, with the orientation beside it; a caller that wants
    // the upright size has to swap the sides itself.
    EXPECT_EQ(header->width, 64);
    EXPECT_EQ(header->height, 32);
    EXPECT_EQ(header->orientation, c.orientation);

    // The minimum is given in upright terms. For orientation 6 the upright picture is 32 × 64, so
    // this asks for at least 16 × 32.
    codecs::DecodeOptions small;
    small.minWidth = c.width / 2;
    small.minHeight = c.height / 2;
    for (const codecs::DecodeOptions& options : {codecs::DecodeOptions{}, small}) {
        const auto upright = decoded(bytes, options);
        ASSERT_TRUE(upright);
        if (options.minWidth == 0) {
            EXPECT_EQ(upright->pixelsWide(), c.width);
            EXPECT_EQ(upright->pixelsHigh(), c.height);
        } else {
            EXPECT_GE(upright->pixelsWide(), small.minWidth);
            EXPECT_GE(upright->pixelsHigh(), small.minHeight);
            // Cross-multiplying compares the aspect ratios without division: 16 × 32 against 32 ×
            // 64 gives 16 * 64 = 32 * 32 = 1024.
            EXPECT_EQ(upright->pixelsWide() * c.height, upright->pixelsHigh() * c.width);
        }
        const auto seen = quadrantColours(*upright);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_LE(distance(seen[i], c.quarters[i]), file.tolerance) << "quarter " << i;
    }

    // With turning switched off the recorded orientation must have no effect: the width stays 64
    // and red stays top left for all eight values.
    codecs::DecodeOptions stored;
    stored.applyOrientation = false;
    const auto asStored = decoded(bytes, stored);
    ASSERT_TRUE(asStored);
    EXPECT_EQ(asStored->pixelsWide(), 64);
    EXPECT_LE(distance(quadrantColours(*asStored)[0], kRed), file.tolerance);
}

// The expected quarters follow from the stored red, green over blue, white. Orientation 6 turns
// clockwise, so the left column, read from the bottom, becomes the top row: blue, red over white,
// green.
INSTANTIATE_TEST_SUITE_P(
    Files, CodecsOrientation,
    ::testing::Combine(
        ::testing::Values(
            OrientedFile{"jpeg",
                         [](const NSBitmapImageRep& b, int o) {
                             return withExifOrientation(encoded(b, NSBitmapImageFileType::JPEG, 0.95f), o);
                         },
                         12},
            OrientedFile{"webp", [](const NSBitmapImageRep& b, int o) { return webpWithExif(b, exifBlock(o)); }, 0},
            // Some writers keep the "Exif\0\0" that JPEG puts before the block.
            OrientedFile{"webpWithExifHeader",
                         [](const NSBitmapImageRep& b, int o) {
                             // The explicit length of 6 keeps the two zero bytes; built from the
                             // bare literal, the array would end after "Exif".
                             return webpWithExif(b, QByteArray("Exif\0\0", 6) + exifBlock(o));
                         },
                         0},
            OrientedFile{"png",
                         [](const NSBitmapImageRep& b, int o) {
                             return pngWithExif(encoded(b, NSBitmapImageFileType::PNG), exifBlock(o));
                         },
                         0}),
        ::testing::Values(OrientationCase{1, 64, 32, {kRed, kGreen, kBlue, kWhite}},
                          OrientationCase{2, 64, 32, {kGreen, kRed, kWhite, kBlue}},
                          OrientationCase{3, 64, 32, {kWhite, kBlue, kGreen, kRed}},
                          OrientationCase{4, 64, 32, {kBlue, kWhite, kRed, kGreen}},
                          OrientationCase{6, 32, 64, {kBlue, kRed, kWhite, kGreen}},
                          OrientationCase{8, 32, 64, {kGreen, kWhite, kRed, kBlue}},
                          OrientationCase{5, 32, 64, {kRed, kBlue, kGreen, kWhite}},
                          OrientationCase{7, 32, 64, {kWhite, kGreen, kBlue, kRed}})),
    [](const auto& info) {
        // GoogleTest wants unique names of letters, digits and underscores, so file and number are
        // joined, as in jpegOrientation6.
        return std::string(std::get<0>(info.param).name) + "Orientation" +
               std::to_string(std::get<1>(info.param).orientation);
    });

namespace {
// An uncompressed 8-bit RGB(A) TIFF as libtiff writes it, with an Orientation tag and, for
// four samples, the given ExtraSamples kind.
QByteArray writeTiff(int w, int h, int samples, uint16_t extra, int orientation, const std::vector<uint8_t>& pixels)
{
    // TIFFOpen needs a real path. The directory and its file are deleted when this object goes out
    // of scope, so the bytes are read back before the function returns.
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("t.tif").toLocal8Bit();
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The tag only labels the picture: the rows below are written in stored order and nothing is
    // turned here.
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    // As many rows per strip as the picture has puts all pixels into one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    // The extra value says whether the fourth sample is straight or premultiplied alpha. For three
    // samples there is nothing to describe and the argument is ignored.
    if (samples == 4)
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    for (int y = 0; y < h; ++y)
        TIFFWriteScanline(tif, const_cast<uint8_t*>(pixels.data()) + size_t(y * w * samples), uint32_t(y), 0);
    // Closing writes the directory with the tags, so the file is complete only from here on.
    TIFFClose(tif);
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies the three colour samples and drops alpha, so it suits opaque pictures. Going through
// pixelAt makes it independent of the bitmap's own layout and stride.
QByteArray tiffWithOrientation(const NSBitmapImageRep& b, int orientation)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < b.pixelsHigh(); ++y)
        for (int x = 0; x < b.pixelsWide(); ++x)
            for (int i = 0; i < 3; ++i)
                rgb.push_back(uint8_t(pixelAt(b, x, y)[size_t(i)]));
    return writeTiff(int(b.pixelsWide()), int(b.pixelsHigh()), 3, 0, orientation, rgb);
}
} // namespace

TEST(Codecs, TiffAlphaComesOutPremultipliedWhicheverKindTheFileStores)
{
    // The same pixel in both forms: 200, 100, 50 times 128 / 255 gives 100, 50, 25. Multiplying
    // the associated form a second time would give about 50, 25, 13 and fail.
    const std::vector<uint8_t> straight = {200, 100, 50, 128}, associated = {100, 50, 25, 128};
    for (const auto& [extra, pixel] : {std::pair{uint16_t(EXTRASAMPLE_UNASSALPHA), straight},
                                       std::pair{uint16_t(EXTRASAMPLE_ASSOCALPHA), associated}}) {
        const QByteArray tiff = writeTiff(1, 1, 4, extra, 1, pixel);
        const auto header = codecs::probe(tiff);
        ASSERT_TRUE(header) << extra;
        EXPECT_TRUE(header->hasAlpha);
        const auto b = decoded(tiff);
        ASSERT_TRUE(b) << extra;
        EXPECT_TRUE(b->hasAlpha());
        EXPECT_LE(distance(pixelAt(*b, 0, 0), Pixel{100, 50, 25, 128}), 1) << extra;
    }
}

TEST(Codecs, TiffOrientationTagStandsThePictureUpright)
{
    const auto stored = quadrants(64, 32, {kRed, kGreen, kBlue, kWhite});
    // Only the width is listed; 32 instead of 64 shows that the sides were swapped.
    const struct {
        int orientation, width;
        std::array<Pixel, 4> quarters;
    } cases[] = {{1, 64, {kRed, kGreen, kBlue, kWhite}},
                 {3, 64, {kWhite, kBlue, kGreen, kRed}},
                 {4, 64, {kBlue, kWhite, kRed, kGreen}},
                 {6, 32, {kBlue, kRed, kWhite, kGreen}},
                 {7, 32, {kWhite, kGreen, kBlue, kRed}}};
    for (const auto& c : cases) {
        const QByteArray tiff = tiffWithOrientation(*stored, c.orientation);
        const auto header = codecs::probe(tiff);
        ASSERT_TRUE(header) << c.orientation;
        EXPECT_EQ(header->orientation, c.orientation);
        EXPECT_EQ(header->width, 64);
        const auto upright = decoded(tiff);
        ASSERT_TRUE(upright) << c.orientation;
        EXPECT_EQ(upright->pixelsWide(), c.width);
        // The samples are stored uncompressed and only moved about, so the quarter colours have to
        // match exactly.
        EXPECT_EQ(quadrantColours(*upright), c.quarters) << "orientation " << c.orientation;
    }
}

TEST(Codecs, AdobeCmykJpegBecomesTheRightRGB)
{
    // Three stripes as Adobe writes CMYK (inverted: 255 is no ink): paper, full cyan, full black.
    const int w = 48, h = 16;
    std::vector<uint8_t> samples;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int stripe = x / 16;
            // In the inverted form full ink is 0, so the cyan stripe clears the first sample and
            // the black stripe the last. Read without the inversion, paper would have full ink in
            // all four and come out dark.
            const uint8_t c = stripe == 1 ? 0 : 255, k = stripe == 2 ? 0 : 255;
            samples.insert(samples.end(), {c, 255, 255, k});
        }
    }
    const QByteArray jpeg = writeJpeg(w, h, 4, JCS_CMYK, samples);
    const auto header = codecs::probe(jpeg);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->properties.value("ColorModel").toString(), "CMYK");
    const auto rgb = decoded(jpeg);
    ASSERT_TRUE(rgb);
    EXPECT_FALSE(rgb->hasAlpha());
    // The columns 8, 24 and 40 are the middles of the 16-pixel stripes, away from the edges where
    // JPEG blurs.
    const Pixel paper = pixelAt(*rgb, 8, 8), cyan = pixelAt(*rgb, 24, 8), black = pixelAt(*rgb, 40, 8);
    // The limits are wide because the exact RGB depends on the conversion used; they only pin down
    // light paper, a bluish cyan and a dark black.
    EXPECT_GE(std::min({paper[0], paper[1], paper[2]}), 235);
    EXPECT_LT(cyan[0], 90);
    EXPECT_GT(cyan[1], 120);
    EXPECT_GT(cyan[2], 180);
    EXPECT_LT(std::max({black[0], black[1], black[2]}), 80);
    EXPECT_EQ(black[3], 255);
}

TEST(Codecs, EmbeddedProfilesAndGammaAreConvertedToSRGB)
{
    // Linear light 128 is sRGB about 188: as a profile in JPEG and PNG, and as PNG's gamma 1.
    const QByteArray icc = linearSRGBProfile();
    const int w = 8, h = 8;
    std::vector<uint8_t> grey(size_t(w * h * 3), 128);
    const QByteArray jpeg = writeJpeg(w, h, 3, JCS_RGB, grey, icc);
    std::vector<std::vector<uint8_t>> rows(size_t(h), std::vector<uint8_t>(size_t(w * 3), 128));
    const QByteArray png = writePng({w, h, 8, PNG_COLOR_TYPE_RGB, {}, {}, icc}, rows);
    const QByteArray plainPng = writePng({w, h, 8, PNG_COLOR_TYPE_RGB, {}, {}, {}}, rows);
    // The trailing 1.0 fills the gamma field, so this file declares linear samples through gAMA
    // and has no profile.
    const QByteArray linearPng = writePng({w, h, 8, PNG_COLOR_TYPE_RGB, {}, {}, {}, 1.0}, rows);
    for (const QByteArray& bytes : {jpeg, png, linearPng}) {
        const auto b = decoded(bytes);
        ASSERT_TRUE(b);
        const Pixel p = pixelAt(*b, 4, 4);
        // 128 / 255 is 0.502; the sRGB curve turns that into 0.737, which times 255 is 188. The
        // slack covers JPEG loss and rounding.
        EXPECT_NEAR(p[0], 188, 4);
        EXPECT_NEAR(p[1], 188, 4);
        EXPECT_NEAR(p[2], 188, 4);
    }
    // The control case: the same rows without profile or gamma have to come back untouched, so the
    // shift above is due to the colour information alone.
    const auto plain = decoded(plainPng);
    ASSERT_TRUE(plain);
    EXPECT_EQ(pixelAt(*plain, 4, 4), (Pixel{128, 128, 128, 255}));
}

// A profile larger than one segment holds comes in several APP2 segments, and the EXIF block may
// follow another APP1 segment (XMP): the decode joins the one and finds the other, and so does
// the probe.
TEST(Codecs, JpegProfileOverSeveralSegmentsAndExifAfterXmpAreRead)
{
    // Linear light again, with a copyright text long enough to need two segments.
    const QByteArray linear = linearSRGBProfile();
    cmsHPROFILE profile = cmsOpenProfileFromMem(linear.constData(), cmsUInt32Number(linear.size()));
    ASSERT_TRUE(profile);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", std::string(70000, 'c').c_str());
    // lcms stores its own copy of the tag, so the text can be freed directly afterwards.
    cmsWriteTag(profile, cmsSigCopyrightTag, text);
    cmsMLUfree(text);
    // The first save, with a null buffer, only reports the size; the second fills the array made
    // from it.
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(profile, nullptr, &n);
    QByteArray icc(qsizetype(n), '\0');
    cmsSaveProfileToMem(profile, icc.data(), &n);
    cmsCloseProfile(profile);
    // One APP2 segment holds 65519 profile bytes: 65535, less 2 for the length field, 12 for the
    // ICC_PROFILE name with its zero and 2 for the segment numbers. A smaller profile would not
    // exercise the joining.
    ASSERT_GT(icc.size(), 65519);

    const int w = 16, h = 8;
    std::vector<uint8_t> grey(size_t(w * h * 3), 128);
    QByteArray jpeg = withExifOrientation(writeJpeg(w, h, 3, JCS_RGB, grey, icc), 6);
    // The name is 28 characters, then a zero, then 12 characters of XML: 41 bytes. The length is
    // explicit because of the zero in the middle.
    const QByteArray xmp("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41);
    // A segment's length is big-endian and counts its own two bytes, so 41 bytes of content are
    // recorded as 43.
    const QByteArray segment = QByteArray("\xFF\xE1", 2) + char((xmp.size() + 2) >> 8) + char((xmp.size() + 2) & 0xFF) + xmp;
    // The EXIF segment already sits right after SOI. Inserting this one at the same place puts XMP
    // first and EXIF second, the order being tested.
    jpeg = jpeg.left(2) + segment + jpeg.mid(2);

    const auto header = codecs::probe(jpeg);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->orientation, 6);
    const auto b = decoded(jpeg);
    ASSERT_TRUE(b);
    // Orientation 6 swaps the sides, so the stored 16 × 8 comes out as 8 × 16 and (4, 8) is its
    // middle.
    EXPECT_EQ(b->pixelsWide(), h);
    EXPECT_EQ(b->pixelsHigh(), w);
    const Pixel p = pixelAt(*b, 4, 8);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p[size_t(c)], 188, 4) << "sample " << c;
    // A segment numbered past the count: no profile, the samples as stored.
    const qsizetype second = jpeg.indexOf(QByteArray("ICC_PROFILE\0\x02", 13));
    ASSERT_GT(second, 0);
    // The name and its zero take 12 bytes, so offset 12 is the segment's own number. Changing it
    // from 2 to 9 leaves a profile that cannot be joined, and the picture must still decode.
    QByteArray gap = jpeg;
    gap[second + 12] = char(9);
    const auto plain = decoded(gap);
    ASSERT_TRUE(plain);
    EXPECT_NEAR(pixelAt(*plain, 4, 8)[0], 128, 2);
}

TEST(Codecs, SixteenBitPngIsScaledToEightBits)
{
    const int w = 4, h = 2;
    std::vector<std::vector<uint8_t>> rows;
    const uint16_t levels[4] = {0x0000, 0x1234, 0x8080, 0xFFFF};
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < w; ++x) {
            // The first row is opaque. In the second, 0x8000 scales to 127.5, which rounds to
            // alpha 128.
            const uint16_t v = levels[x], a = y == 0 ? 0xFFFF : 0x8000;
            // PNG stores sixteen-bit samples with the high byte first.
            for (uint16_t s : {v, v, v, a})
                row.insert(row.end(), {uint8_t(s >> 8), uint8_t(s & 0xFF)});
        }
        rows.push_back(row);
    }
    const auto b = decoded(writePng({w, h, 16, PNG_COLOR_TYPE_RGB_ALPHA, {}, {}, {}}, rows));
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->hasAlpha());
    for (int x = 0; x < w; ++x) {
        // Rounded scaling from 65535 to 255: 0x1234 is 4660 and gives 18, 0x8080 gives exactly
        // 128.
        const int v = (levels[x] * 255 + 32767) / 65535;
        EXPECT_LE(distance(pixelAt(*b, x, 0), Pixel{v, v, v, 255}), 1) << x;
        // The premultiplied value at alpha 128, rounded: 18 becomes (18 * 128 + 127) / 255 = 9.
        const int half = (v * 128 + 127) / 255;
        EXPECT_LE(distance(pixelAt(*b, x, 1), Pixel{half, half, half, 128}), 1) << x;
    }
}

TEST(Codecs, PalettePngWithTransparencyEntries)
{
    // Three colours but two alpha values: entry 0 is clear, entry 1 has alpha 128 and entry 2
    // stays opaque for want of a value. One such entry is enough for the probe to report alpha.
    PngLayout layout{3, 1, 8, PNG_COLOR_TYPE_PALETTE, {{10, 20, 30}, {200, 100, 50}, {0, 0, 255}}, {0, 128}, {}};
    const QByteArray png = writePng(layout, {{0, 1, 2}});
    const auto header = codecs::probe(png);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->hasAlpha);
    const auto b = decoded(png);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->hasAlpha());
    EXPECT_EQ(pixelAt(*b, 0, 0)[3], 0);
    EXPECT_LE(distance(pixelAt(*b, 1, 0), Pixel{100, 50, 25, 128}), 1);
    EXPECT_EQ(pixelAt(*b, 2, 0), kBlue);

    // Two-bit grey: levels 0..3 spread over 0..255.
    const auto grey = decoded(writePng({4, 1, 2, PNG_COLOR_TYPE_GRAY, {}, {}, {}}, {{0x1B}}));
    // 0x1B is 00 01 10 11 in binary, four pixels in one byte with levels 0, 1, 2 and 3. Level 1
    // becomes 255 / 3 = 85 and level 3 becomes 255.
    ASSERT_TRUE(grey);
    EXPECT_FALSE(grey->hasAlpha());
    EXPECT_EQ(pixelAt(*grey, 1, 0), (Pixel{85, 85, 85, 255}));
    EXPECT_EQ(pixelAt(*grey, 3, 0), kWhite);
}

TEST(Codecs, ReducedDecodeCoversTheMinimumWithFewerPixels)
{
    const auto picture = gradient(800, 600);
    std::vector<uint8_t> rgba(800 * 600 * 4);
    // The flat copy relies on the gradient's rows being 800 * 4 = 3200 bytes with no padding.
    std::copy(picture->bitmapData(), picture->bitmapData() + rgba.size(), rgba.begin());
    uint8_t* webpBytes = nullptr;
    // libwebp takes straight alpha and the gradient is premultiplied. The pixels checked below are
    // opaque or clear, and those are the same in both forms.
    const size_t webpSize = WebPEncodeRGBA(rgba.data(), 800, 600, 800 * 4, 90, &webpBytes);
    const QByteArray webp(reinterpret_cast<const char*>(webpBytes), qsizetype(webpSize));
    WebPFree(webpBytes);

    const struct {
        const char* name;
        QByteArray bytes;
        bool alpha;
    } cases[] = {{"jpeg", encoded(*picture, NSBitmapImageFileType::JPEG, 0.9f), false},
                 {"webp", webp, true},
                 {"jp2", encoded(*picture, NSBitmapImageFileType::JPEG2000, 0.9f), true}};
    for (const auto& c : cases) {
        codecs::DecodeOptions options;
        // A quarter of 800 × 600 is 200 × 150 and covers this minimum; an eighth, 100 × 75, would
        // not.
        options.minWidth = 150;
        options.minHeight = 100;
        const auto reduced = decoded(c.bytes, options);
        ASSERT_TRUE(reduced) << c.name;
        EXPECT_GE(reduced->pixelsWide(), 150) << c.name;
        EXPECT_GE(reduced->pixelsHigh(), 100) << c.name;
        // Half size would be 400 wide, so the strict limit asks for a stronger reduction than
        // that.
        EXPECT_LT(reduced->pixelsWide(), 400) << c.name;
        // Still the same picture: the top-left colour and the clear corner.
        const Pixel corner = pixelAt(*reduced, 2, 2);
        // Pixel (2, 2) of a reduced picture stands for one some way inside the full one, so its
        // colour has already moved a little from the gradient's origin; the 16 covers that and the
        // coding loss.
        EXPECT_LE(distance(corner, gradientColour(800, 600, 0, 0)), 16) << c.name;
        EXPECT_EQ(pixelAt(*reduced, reduced->pixelsWide() - 2, reduced->pixelsHigh() - 2)[3], c.alpha ? 0 : 255)
            << c.name;
        const auto full = decoded(c.bytes);
        ASSERT_TRUE(full);
        EXPECT_EQ(full->pixelsWide(), 800) << c.name;
    }
    // The minimum is that of the upright picture: a turned JPEG reduces by its other side.
    const QByteArray turned = withExifOrientation(encoded(*quadrants(800, 400, {kRed, kGreen, kBlue, kWhite}),
                                                          NSBitmapImageFileType::JPEG, 0.9f),
                                                  6);
    // The stored 800 × 400 stands upright as 400 × 800, and a quarter of it is exactly 100 × 200.
    // Measured against the stored sides, a quarter would be only 100 high, so the decode would
    // stop at half and return 200 × 400.
    codecs::DecodeOptions options;
    options.minWidth = 100;
    options.minHeight = 200;
    const auto small = decoded(turned, options);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelsWide(), 100);
    EXPECT_EQ(small->pixelsHigh(), 200);
}

TEST(Codecs, ClaimedHugeExtentIsRefusedBeforeDecoding)
{
    auto be32 = [](uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    // PNG: an IHDR of 100000 × 100000 with its CRC, and a small IDAT.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The IHDR body is 13 bytes: two big-endian sides and five bytes for depth, colour type and
    // methods. pngChunk adds a valid CRC, so the header cannot be turned down for a bad checksum.
    png += pngChunk("IHDR", be32(100000) + be32(100000) + QByteArray("\x08\x06\x00\x00\x00", 5));
    png += pngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    png += pngChunk("IEND", {});
    // JPEG: a baseline frame of 65000 × 65000 and a scan header.
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\x01');
    // FD E8 is 65000 and appears twice, for the height and then the width.
    jpeg += QByteArray("\xFF\xC0\x00\x11\x08\xFD\xE8\xFD\xE8\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 19);
    jpeg += QByteArray("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
    jpeg += QByteArray(64, '\0') + QByteArray("\xFF\xD9", 2);
    // BMP: 32-bit, 100000 × 100000, no pixels behind the header.
    QByteArray bmp = encoded(*quadrants(4, 4, {kRed, kGreen, kBlue, kWhite}), NSBitmapImageFileType::BMP);
    // Width and height are little-endian fields at offsets 18 and 22. A0 86 01 00 reads as 160 +
    // 134 * 256 + 65536 = 100000.
    for (int at : {18, 22}) {
        bmp[at] = char(0xA0);
        bmp[at + 1] = char(0x86);
        bmp[at + 2] = char(0x01);
        bmp[at + 3] = 0;
    }
    // GIF: a 65535 × 65535 screen and frame.
    QByteArray gif = encoded(*quadrants(4, 4, {kRed, kGreen, kBlue, kWhite}), NSBitmapImageFileType::GIF);
    // An opaque picture has no extension: the descriptor follows the global palette.
    const qsizetype descriptor = 13 + 3 * (qsizetype(2) << (gif[10] & 7));
    // Thirteen bytes of header come before the palette, whose size lies in the low three bits of
    // byte 10: a value of 7 means 256 colours, 768 bytes, and a descriptor at 781. The check makes
    // sure that the patches below hit the frame's fields.
    ASSERT_EQ(gif[descriptor], char(0x2C));
    // Offsets 6 and 8 hold the screen's width and height. The frame's own follow its separator
    // byte and the two-byte left and top, hence 5 and 7.
    for (qsizetype at : {qsizetype(6), qsizetype(8), descriptor + 5, descriptor + 7}) {
        gif[at] = char(0xFF);
        gif[at + 1] = char(0xFF);
    }
    for (const auto& [name, bytes, side] : {std::tuple{"png", png, 100000}, std::tuple{"jpeg", jpeg, 65000},
                                            std::tuple{"bmp", bmp, 100000}, std::tuple{"gif", gif, 65535}}) {
        const auto header = codecs::probe(bytes);
        // The header itself is well formed, so the probe has to answer; the refusal belongs to the
        // decode. At four bytes a pixel, 100000 × 100000 would need 40 GB.
        ASSERT_TRUE(header) << name;
        EXPECT_EQ(header->width, side) << name;
        EXPECT_FALSE(decoded(bytes)) << name;
        // The thumbnail call is a second way to the pixels and has to refuse the same files.
        const auto source = CGImageSourceCreateWithData(bytes, nullptr);
        EXPECT_FALSE(CGImageSourceCreateThumbnailAtIndex(source, 0, {})) << name;
    }
}

TEST(Codecs, EmptyTextTruncatedAndCorruptBytesGiveNothing)
{
    const auto picture = gradient(48, 48);
    EXPECT_FALSE(decoded(QByteArray()));
    EXPECT_FALSE(codecs::probe(QByteArray()));
    const QByteArray text("This is a plain text file that someone named photo.jpg.\n");
    EXPECT_FALSE(decoded(text));
    EXPECT_FALSE(codecs::probe(text));
    EXPECT_TRUE(decodedAll(text).empty());

    for (auto type : {NSBitmapImageFileType::TIFF, NSBitmapImageFileType::BMP, NSBitmapImageFileType::GIF,
                      NSBitmapImageFileType::JPEG, NSBitmapImageFileType::PNG, NSBitmapImageFileType::JPEG2000}) {
        const QByteArray whole = encoded(*picture, type, 0.9f);
        // The whole file has to decode first; otherwise the refusals below would prove nothing
        // about the cut.
        ASSERT_TRUE(decoded(whole)) << int(type);
        // Half a file, one that is short by just eight bytes, and one of twelve bytes. In a PNG
        // the eight bytes fall within the final 12-byte IEND chunk, so even a file with all its
        // pixel data is refused when its end is missing.
        for (qsizetype cut : {whole.size() / 2, whole.size() - 8, qsizetype(12)})
            EXPECT_FALSE(decoded(whole.left(cut))) << int(type) << " cut at " << cut;
        // A run of garbage over the middle of the data.
        QByteArray corrupt = whole;
        // The first and last thirds stay intact, so the bad bytes reach code behind the header
        // checks. The formula makes them the same in every run.
        for (qsizetype i = whole.size() / 3; i < whole.size() * 2 / 3; ++i)
            corrupt[i] = char(i * 131 + 7);
        (void)decoded(corrupt); // may or may not decode, but must not crash
    }
}

// libjpeg recovers from data between segments and from a missing end marker, and then has the
// whole picture: those files are read as peers read them. A scan whose data stops early, or a
// progressive file without its last scans, is half a picture and stays refused.
struct DamagedJpegCase {
    const char* name;
    bool progressive;
    // Takes the intact file and returns the changed bytes; it has to change something, which the
    // test asserts.
    QByteArray (*damage)(const QByteArray& jpeg);
    bool readable;
};

void PrintTo(const DamagedJpegCase& c, std::ostream* os) { *os << c.name; }

class DamagedJpeg : public ::testing::TestWithParam<DamagedJpegCase> {};

// Decodes each damaged file at full and at reduced size, and expects a picture exactly when the
// case is marked readable.
TEST_P(DamagedJpeg, RecoverableDamageIsReadAndMissingDataRefused)
{
    const DamagedJpegCase& c = GetParam();
    const int w = 64, h = 48;
    std::vector<uint8_t> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            samples.insert(samples.end(), {uint8_t(x * 4), uint8_t(y * 5), uint8_t((x ^ y) * 3)});
    const QByteArray intact = writeJpeg(w, h, 3, JCS_RGB, samples, {}, c.progressive);
    const QByteArray damaged = c.damage(intact);
    // If a damage function did nothing, the readable cases would pass without testing any
    // recovery.
    ASSERT_NE(damaged, intact);
    const auto whole = decoded(intact);
    ASSERT_TRUE(whole);
    codecs::DecodeOptions small;
    small.minWidth = w / 4;
    small.minHeight = h / 4;
    for (const codecs::DecodeOptions& options : {codecs::DecodeOptions{}, small}) {
        const auto b = decoded(damaged, options);
        ASSERT_EQ(bool(b), c.readable) << (options.minWidth ? "reduced" : "full");
        // The pixel comparison needs equal sizes, and whole was decoded in full, so a reduced
        // result is checked for its presence only.
        if (!b || options.minWidth)
            continue;
        // Steps of 7 and 5 share no factor with 8, so the samples fall on changing positions
        // within the 8 × 8 blocks. Equality is exact because both files carry the same
        // coefficients.
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; x += 5)
                ASSERT_EQ(pixelAt(*b, x, y), pixelAt(*whole, x, y)) << x << "," << y;
    }
}

// The last two bytes are the end marker FF D9, so all scan data remains.
QByteArray withoutEnd(const QByteArray& jpeg) { return jpeg.chopped(2); }
QByteArray bytesBeforeTheEnd(const QByteArray& jpeg) { return jpeg.chopped(2) + QByteArray(5, '\x33') + jpeg.right(2); }
QByteArray junkForTheEnd(const QByteArray& jpeg) { return jpeg.chopped(2) + QByteArray("junk at the end", 15); }
QByteArray bytesBeforeTheScan(const QByteArray& jpeg)
{
    // FF DA opens the scan header; the zero bytes go in front of it, between two segments, where
    // libjpeg skips ahead to the next marker.
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    return jpeg.left(sos) + QByteArray(3, '\0') + jpeg.mid(sos);
}
// Relies on the headers taking less than two thirds of the file, so that the cut falls into the
// scan data.
QByteArray cutInTheScan(const QByteArray& jpeg) { return jpeg.left(jpeg.size() * 2 / 3); }
// The same cut with a proper end marker: finding the marker must not be taken as proof that all
// the data was there.
QByteArray cutInTheScanThenEnd(const QByteArray& jpeg) { return jpeg.left(jpeg.size() * 2 / 3) + "\xFF\xD9"; }
// Cuts at the start of the last scan. The earlier scans stay complete, so the picture has full
// size and lacks only its last refinement.
QByteArray withoutTheLastScan(const QByteArray& jpeg) { return jpeg.left(jpeg.lastIndexOf("\xFF\xDA")); }

// Damage at the end marker is tried on baseline and progressive files, since a progressive one
// needs all its scans as well as an intact last one.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedJpeg,
    ::testing::Values(DamagedJpegCase{"bytesBeforeTheEndMarker", false, bytesBeforeTheEnd, true},
                      DamagedJpegCase{"junkInsteadOfTheEndMarker", false, junkForTheEnd, true},
                      DamagedJpegCase{"noEndMarker", false, withoutEnd, true},
                      DamagedJpegCase{"bytesBeforeTheScan", false, bytesBeforeTheScan, true},
                      DamagedJpegCase{"progressiveWithoutEndMarker", true, withoutEnd, true},
                      DamagedJpegCase{"progressiveJunkInsteadOfTheEndMarker", true, junkForTheEnd, true},
                      DamagedJpegCase{"cutInTheScan", false, cutInTheScan, false},
                      DamagedJpegCase{"cutInTheScanThenEndMarker", false, cutInTheScanThenEnd, false},
                      DamagedJpegCase{"progressiveCutInAScan", true, cutInTheScan, false},
                      DamagedJpegCase{"progressiveWithoutItsLastScan", true, withoutTheLastScan, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Codecs, TiffPagesAreDecodedInOrder)
{
    const auto first = quadrants(20, 10, {kRed, kRed, kRed, kRed});
    // The second page differs from the first in size and alpha, so a mixed-up order or a header
    // shared between pages would show.
    const auto second = gradient(8, 6);
    const QByteArray tiff = encodedTIFF({first.get(), second.get()}, NSTIFFCompression::LZW, 0);
    ASSERT_FALSE(tiff.isEmpty());
    const auto header = codecs::probe(tiff);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frameCount, 2);
    const auto pages = decodedAll(tiff);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->pixelsWide(), 20);
    EXPECT_FALSE(pages[0]->hasAlpha());
    EXPECT_EQ(pages[1]->pixelsWide(), 8);
    EXPECT_TRUE(pages[1]->hasAlpha());
    // LZW loses nothing and the page's alpha is kept, so even the half-transparent quarter has to
    // match exactly.
    EXPECT_EQ(compareGradient(*pages[1], 8, 6, 0, 8, 0, 6, true).max, 0);
    codecs::DecodeOptions secondPage;
    // Frame indexes start at 0, so 1 picks the 8 × 6 page.
    secondPage.frameIndex = 1;
    const auto page = decoded(tiff, secondPage);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pixelsHigh(), 6);
    // Compressions that make sense only for one-bit pictures are refused.
    EXPECT_TRUE(encodedTIFF({first.get()}, NSTIFFCompression::CCITTFAX4, 0).isEmpty());
    // The same page is accepted with other compressions, so the refusal above is due to the fax
    // compression and not to the picture.
    EXPECT_FALSE(encodedTIFF({first.get()}, NSTIFFCompression::None, 0).isEmpty());
    EXPECT_FALSE(encodedTIFF({first.get()}, NSTIFFCompression::PackBits, 0).isEmpty());
}

TEST(Codecs, HeifTransformsAreApplied)
{
    // Initialising loads the codec plugins, so it comes before asking which encoders are
    // available.
    heif_init(nullptr);
    // Encoders are optional in a libheif build; with neither HEVC nor AV1 the fixture cannot be
    // made and the test is skipped, not failed.
    if (!heif_have_encoder_for_format(heif_compression_HEVC) && !heif_have_encoder_for_format(heif_compression_AV1))
        GTEST_SKIP() << "no HEIF encoder";
    const auto format = heif_have_encoder_for_format(heif_compression_HEVC) ? heif_compression_HEVC
                                                                            : heif_compression_AV1;
    const auto stored = quadrants(64, 32, {kRed, kGreen, kBlue, kWhite});
    heif_image* image = nullptr;
    ASSERT_EQ(heif_image_create(64, 32, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code, heif_error_Ok);
    heif_image_add_plane(image, heif_channel_interleaved, 64, 32, 8);
    int stride = 0;
    // libheif may pad its rows beyond 64 * 3 = 192 bytes, so the fill goes by the stride it
    // reports.
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            for (int i = 0; i < 3; ++i)
                plane[y * stride + x * 3 + i] = uint8_t(pixelAt(*stored, x, y)[size_t(i)]);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(ctx, format, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The pixels are encoded as stored, 64 × 32, and the turn is recorded as a transform in the
    // file.
    options->image_orientation = heif_orientation_rotate_90_cw;
    ASSERT_EQ(heif_context_encode_image(ctx, image, encoder, options, nullptr).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    QByteArray bytes;
    // The first member is the writer's version. libheif hands the finished bytes to the callback
    // together with the last argument of heif_context_write, here the QByteArray that collects
    // them.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           static_cast<QByteArray*>(user)->append(static_cast<const char*>(data), qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    ASSERT_EQ(heif_context_write(ctx, &writer, &bytes).code, heif_error_Ok);
    heif_context_free(ctx);
    heif_image_release(image);

    const auto header = codecs::probe(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->format, "heif");
    // Unlike for JPEG, the probe gives the size after the transform, and orientation 1 with it, so
    // that nobody turns the picture a second time.
    EXPECT_EQ(header->width, 32);
    EXPECT_EQ(header->orientation, 1);
    const auto b = decoded(bytes);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->pixelsWide(), 32);
    EXPECT_EQ(b->pixelsHigh(), 64);
    const auto seen = quadrantColours(*b);
    // A clockwise quarter turn, the same quarters that EXIF orientation 6 gives.
    const std::array<Pixel, 4> turned = {kBlue, kRed, kWhite, kGreen};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LE(distance(seen[i], turned[i]), 24) << i;
    EXPECT_FALSE(decoded(bytes.left(bytes.size() / 2)));
}

// Follows one pixel address from the decoder through a moved raster into a bitmap; a copy at
// either step would change it.
TEST(Codecs, DecodedPixelsChangeOwnersWithoutACopy)
{
    // A copyable raster would allow a silent duplicate, or two owners of one buffer; this stops
    // the build if that becomes possible.
    static_assert(!std::is_copy_constructible_v<codecs::Raster>);
    const QByteArray png = encoded(*gradient(40, 20), NSBitmapImageFileType::PNG);
    std::optional<codecs::Raster> raster = codecs::decode(png);
    ASSERT_TRUE(raster);
    // Kept only to compare addresses; the raster still owns the memory.
    const uint8_t* pixels = raster->data;
    EXPECT_EQ(raster->stride, 40 * 4);
    codecs::Raster moved = std::move(*raster);
    EXPECT_EQ(moved.data, pixels);
    // Reads the source after the move on purpose: it has to be empty, so that the buffer has a
    // single owner.
    EXPECT_TRUE(raster->isEmpty());
    const auto bitmap = NSBitmapImageRep::initWithRaster(std::move(moved));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->bitmapData(), pixels);
    EXPECT_EQ(bitmap->pixelsWide(), 40);
    EXPECT_TRUE(bitmap->hasAlpha());
    EXPECT_TRUE(bitmap->isDrawableLayout());
    // An empty raster must give a null bitmap and not one of zero size.
    EXPECT_FALSE(NSBitmapImageRep::initWithRaster(codecs::Raster()));
}

TEST(Codecs, PNGCarriesTextChunks)
{
    const auto bitmap = gradient(8, 8);
    codecs::PixelView view;
    // Lives until the end of the test, so whatever bitmap it is given outlasts the view that
    // encodePNG reads.
    std::shared_ptr<const NSBitmapImageRep> holder;
    ASSERT_TRUE(bitmap->encoderView(view, holder));
    const QByteArray png = codecs::encodePNG(view, {{"Thumb::URI", "file:///tmp/caf%E9.png"}, {"Thumb::Size", "11"}});
    // The 37 bytes are 4 for the chunk type, 10 for the key, the separating zero and 22 for the
    // value. Searching for them raw shows that the text is stored uncompressed and %E9 is left as
    // it is.
    EXPECT_TRUE(png.contains(QByteArray("tEXtThumb::URI\0file:///tmp/caf%E9.png", 37)));
    const QImage back = QImage::fromData(png, "PNG"); // a bad checksum would drop the chunk
    EXPECT_EQ(back.text(QStringLiteral("Thumb::URI")), QStringLiteral("file:///tmp/caf%E9.png"));
    EXPECT_EQ(back.text(QStringLiteral("Thumb::Size")), QStringLiteral("11"));
    EXPECT_EQ(decoded(png)->pixelsWide(), 8);
}
