// Variants of the formats that real files and common tools write: HEIF/AVIF pictures with
// their own transformations, monochrome AVIF, HEIF files branded as image sequences,
// floating-point TIFF and run-length BMP.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <functional>
#include <libheif/heif.h>
#include <lcms2.h>
#include <tiffio.h>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "platform/codecs/HEIFCodec.h"
#include "platform/graphics/ImageIO.h"
#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/platform/codecs/VariantFixtures.h"

using namespace fixtures;

namespace {

// Every pixel of `got` whose reference neighbourhood (5 × 5) is one flat colour must be that
// colour within `tolerance`; edges, where lossy coding and resampling blur, are passed over.
void expectMatches(const NSBitmapImageRep& got, const RGBPicture& want, int tolerance)
{
    ASSERT_EQ(got.pixelsWide(), want.width);
    ASSERT_EQ(got.pixelsHigh(), want.height);
    int checked = 0, wrong = 0;
    for (int y = 2; y + 2 < want.height; ++y) {
        for (int x = 2; x + 2 < want.width; ++x) {
            bool flat = true;
            for (int dy = -2; dy <= 2 && flat; ++dy)
                for (int dx = -2; dx <= 2 && flat; ++dx)
                    flat = want.at(x + dx, y + dy) == want.at(x, y);
            if (!flat)
                continue;
            ++checked;
            const Pixel p = pixelAt(got, x, y);
            const auto w = want.at(x, y);
            if (distance(p, {w[0], w[1], w[2], 255}) > tolerance && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << p[0] << " " << p[1] << " " << p[2]
                              << " for " << w[0] << " " << w[1] << " " << w[2];
        }
    }
    EXPECT_GT(checked, want.width * want.height / 4);
    EXPECT_EQ(wrong, 0);
}

// The job's road: the header's extent, and the thumbnail decoded through the image source.
std::shared_ptr<const NSBitmapImageRep> thumbnailOf(const QByteArray& bytes)
{
    const auto source = CGImageSourceCreateWithData(bytes, nullptr);
    if (!source || CGImageSourceGetCount(source) == 0)
        return nullptr;
    const QVariantMap options{{QString::fromLatin1(kCGImageSourceThumbnailMaxPixelSize), qint64(32767)},
                              {QString::fromLatin1(kCGImageSourceCreateThumbnailFromImageIfAbsent), true},
                              {QString::fromLatin1(kCGImageSourceCreateThumbnailWithTransform), true},
                              {QString::fromLatin1(kCGImageSourceCreateThumbnailFromImageAlways), true}};
    const CGImageRef image = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
    return image ? image->bitmap->toRGBA8() : nullptr;
}

// ---- HEIF and AVIF -----------------------------------------------------------------------

// Four flat colours in unequal quarters, so that any turn, flip or crop shows.
RGBPicture stored()
{
    RGBPicture p(64, 40);
    p.fill([](int x, int y) -> RGB {
        if (y < 16)
            return x < 24 ? RGB{230, 30, 30} : RGB{30, 200, 40};
        return x < 24 ? RGB{40, 40, 220} : RGB{240, 240, 240};
    });
    return p;
}

struct TransformCase {
    const char* name;
    std::vector<HeifTransform> transforms; // in the order the file associates them
};

void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

class HeifTransforms : public ::testing::TestWithParam<TransformCase> {};

// The file stores the picture as it is and marks it to be shown transformed: the thumbnail is
// that of the transformed picture stored plainly, in extent and in pixels.
TEST_P(HeifTransforms, ShowThePictureAsTheFileMarksIt)
{
    for (const heif_compression_format format : {heif_compression_HEVC, heif_compression_AV1}) {
        const QByteArray plain = encodeHeif(stored(), format);
        if (plain.isEmpty())
            continue; // no encoder for this coding here
        const QByteArray marked = withTransforms(plain, GetParam().transforms);
        ASSERT_NE(marked, plain);
        RGBPicture want = stored();
        for (const HeifTransform& t : GetParam().transforms)
            want = t.applied(want);

        const auto header = codecs::probe(marked);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, want.width);
        EXPECT_EQ(header->height, want.height);
        EXPECT_EQ(header->orientation, 1);
        const auto full = decoded(marked);
        ASSERT_TRUE(full);
        expectMatches(*full, want, 28);
        const auto thumbnail = thumbnailOf(marked);
        ASSERT_TRUE(thumbnail);
        expectMatches(*thumbnail, want, 28);
        // The same picture stored plainly gives the same thumbnail.
        const auto reference = thumbnailOf(encodeHeif(want, format));
        ASSERT_TRUE(reference);
        expectMatches(*reference, want, 28);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HeifTransforms,
    ::testing::Values(TransformCase{"rotated90", {HeifTransform::rotation(90)}},
                      TransformCase{"rotated270", {HeifTransform::rotation(270)}},
                      TransformCase{"mirroredLeftRight", {HeifTransform::mirror(1)}},
                      TransformCase{"mirroredTopBottom", {HeifTransform::mirror(0)}},
                      TransformCase{"cropped", {HeifTransform::crop(40, 28, 8, 6)}},
                      TransformCase{"croppedRotatedMirrored",
                                    {HeifTransform::crop(48, 30, 4, 4), HeifTransform::rotation(90),
                                     HeifTransform::mirror(1)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Phones write bursts and animations with an image-sequence major brand; the still picture the
// file names as primary is still there to be shown.
TEST(HeifBrands, SequenceBrandedFilesWithAStillBrandGiveTheirPrimaryPicture)
{
    const QByteArray plain = encodeHeif(stored(), heif_compression_HEVC);
    if (plain.isEmpty())
        GTEST_SKIP() << "no HEVC encoder";
    for (const auto& compatible : {QByteArrayList{"msf1", "heic", "hevc"}, QByteArrayList{"msf1", "mif1"}}) {
        const QByteArray burst = withBrands(plain, "msf1", compatible);
        ASSERT_TRUE(burst.contains("msf1"));
        const auto header = codecs::probe(burst);
        ASSERT_TRUE(header) << compatible.join(',').constData();
        EXPECT_EQ(header->width, 64);
        const auto b = decoded(burst);
        ASSERT_TRUE(b);
        expectMatches(*b, stored(), 28);
    }
    // Only sequence brands: nothing says a still picture is meant.
    EXPECT_FALSE(codecs::probe(withBrands(plain, "msf1", {"msf1", "iso8"})));
}

// The file-type test is our own, so that a movie of the same container never loads libheif; it
// takes every major brand libheif takes (or calls possibly its own), and no other.
TEST(HeifBrands, MajorBrandsAreTakenAsLibheifTakesThem)
{
    heif_init(nullptr);
    const char* brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "mif2",
                            "msf1", "miaf", "avif", "avis", "avio", "MA1A", "MA1B", "vvic", "vvis", "evbi",
                            "evbs", "jpeg", "j2ki", "j2is", "isom", "iso8", "mp41", "mp42", "qt  ", "M4V ",
                            "3gp4", "crx ", "HEIC", "Avif", "mif ", "abcd"};
    int taken = 0;
    for (const char* major : brands) {
        for (const QByteArray& compatible : {QByteArray(), QByteArray("iso8mp41")}) {
            QByteArray box = QByteArray::fromHex("00000000") + "ftyp" + major + QByteArray(4, '\0') + compatible;
            qToBigEndian<quint32>(quint32(box.size()), box.data());
            const auto libheif = heif_check_filetype(reinterpret_cast<const uint8_t*>(box.constData()), int(box.size()));
            const bool theirs = libheif == heif_filetype_yes_supported || libheif == heif_filetype_maybe;
            EXPECT_EQ(codecs::heif::matches(box), theirs) << major << " " << compatible.constData();
            taken += theirs;
        }
    }
    EXPECT_EQ(taken, 8); // heic, heix, avif, mif1: libheif's own in this generation
}

// A luma plane only, of 8, 10 or 12 bits, in full or in limited range (16 for black, 235 for
// white at 8 bits, and as much more per extra bit): the grey levels come out as written, not
// brighter, and never wrapped round. libheif's AV1 encoder of this generation writes no 10-bit
// picture at all; HEVC (whose writer keeps no range, so full range only) stands in there.
TEST(HeifMonochrome, LumaOfEveryDepthAndRangeKeepsItsLevels)
{
    const int levels[] = {0, 64, 128, 200, 255};
    int decodedFiles = 0;
    for (const heif_compression_format format : {heif_compression_AV1, heif_compression_HEVC})
        for (const int bits : {8, 10, 12})
            for (const bool fullRange : {false, true}) {
                if (format == heif_compression_HEVC && !fullRange)
                    continue;
                SCOPED_TRACE(testing::Message() << (format == heif_compression_AV1 ? "AV1 " : "HEVC ") << bits
                                                << " bits, " << (fullRange ? "full" : "limited") << " range");
                const QByteArray file = encodeMonochrome(format, 80, 16, levels, fullRange, bits);
                if (file.isEmpty())
                    continue;
                const auto b = decoded(file);
                ASSERT_TRUE(b);
                ++decodedFiles;
                for (int i = 0; i < 5; ++i) {
                    const Pixel p = pixelAt(*b, i * 16 + 8, 8);
                    EXPECT_NEAR(p[0], levels[i], 4) << "level " << levels[i];
                    EXPECT_EQ(p[0], p[1]);
                    EXPECT_EQ(p[1], p[2]);
                    EXPECT_EQ(p[3], 255);
                }
            }
    if (decodedFiles == 0)
        GTEST_SKIP() << "no AV1 or HEVC encoder";
}

} // namespace

namespace {

// ---- run-length BMP ------------------------------------------------------------------------

// The decoded picture as palette indices, top row first; -1 where it is transparent.
std::vector<std::vector<int>> indicesOf(const NSBitmapImageRep& b)
{
    std::vector<std::vector<int>> rows;
    for (int64_t y = 0; y < b.pixelsHigh(); ++y) {
        std::vector<int> row;
        for (int64_t x = 0; x < b.pixelsWide(); ++x) {
            const Pixel p = pixelAt(b, x, y);
            int found = p[3] == 0 ? -1 : -2;
            for (size_t i = 0; i < kPaletteColours.size() && p[3] == 255; ++i)
                if (p[0] == kPaletteColours[i][0] && p[1] == kPaletteColours[i][1] && p[2] == kPaletteColours[i][2])
                    found = int(i);
            row.push_back(found);
        }
        rows.push_back(row);
    }
    return rows;
}

struct RunCase {
    const char* name;
    int bits, width, height;
    QByteArray runs;
    std::vector<std::vector<int>> indices; // top row first, -1 for what the runs leave unset
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunLengthBMP : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunLengthBMP, DecodesRunsAndEscapesWithinTheBitmap)
{
    const RunCase& c = GetParam();
    const QByteArray bmp = runLengthBMP(c.bits, c.width, c.height, c.runs);
    const auto header = codecs::probe(bmp);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    bool unset = false;
    for (const auto& row : c.indices)
        unset = unset || std::find(row.begin(), row.end(), -1) != row.end();
    EXPECT_EQ(header->hasAlpha, unset);
    const auto b = decoded(bmp);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->hasAlpha(), unset);
    EXPECT_EQ(indicesOf(*b), c.indices);
    // The job's road agrees (it takes the header's word on alpha).
    const auto thumbnail = thumbnailOf(bmp);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(indicesOf(*thumbnail), c.indices);
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

// A few bytes of runs cannot stand for a vast picture: it is refused before anything is
// allocated for it.
TEST(RunLengthBMPExtent, AVastExtentOfFewRunsIsRefused)
{
    const QByteArray runs = bytes({255, 1, 255, 1, 0, 0, 0, 1});
    const QByteArray vast = runLengthBMP(8, 16000, 16000, runs);
    EXPECT_FALSE(codecs::probe(vast));
    EXPECT_FALSE(codecs::decode(vast));
    // As many pixels as the runs can set are still read.
    const auto fits = decoded(runLengthBMP(8, 510, 4, runs));
    ASSERT_TRUE(fits);
    EXPECT_EQ(pixelAt(*fits, 509, 3), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*fits, 0, 0)[3], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RunLengthBMP,
    ::testing::Values(
        // Bottom row: a run; middle: three indices as they stand (padded), then a run; top: a
        // move two to the right, a run, the end of the bitmap.
        RunCase{"rle8",
                8, 4, 3,
                bytes({4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 1, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1}),
                {{-1, -1, 3, 3}, {2, 3, 2, 1}, {1, 1, 1, 1}}},
        // Runs alternate the two nibbles of their byte; five nibbles as they stand take three
        // bytes and one of padding.
        RunCase{"rle4", 4, 5, 2, bytes({5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1}),
                {{3, 4, 5, 6, 7}, {1, 2, 1, 2, 1}}},
        // A run longer than the row keeps the pixels inside it and ends the picture.
        RunCase{"runOvershootsTheRow", 8, 4, 2, bytes({6, 1, 2, 2, 0, 1}), {{-1, -1, -1, -1}, {1, 1, 1, 1}}},
        RunCase{"literalOvershootsTheRow", 4, 3, 2, bytes({0, 4, 0x12, 0x34, 2, 0x33}), {{-1, -1, -1}, {1, 2, 3}}},
        // Moves past the right edge or the top end the picture with what was set.
        RunCase{"deltaLeavesTheRow", 8, 4, 2, bytes({2, 1, 0, 2, 3, 0, 1, 2}), {{-1, -1, -1, -1}, {1, 1, -1, -1}}},
        RunCase{"deltaLeavesTheTop", 8, 4, 2, bytes({4, 2, 0, 2, 0, 5, 1, 3}), {{-1, -1, -1, -1}, {2, 2, 2, 2}}},
        // Data that stops short, in a run of literal indices and without an end code.
        RunCase{"dataEndsInALiteralRun", 8, 4, 1, bytes({0, 4, 1, 2}), {{1, 2, -1, -1}}},
        RunCase{"noEndOfBitmap", 8, 2, 2, bytes({2, 3, 0, 0, 2, 1}), {{1, 1}, {3, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---- floating-point TIFF -------------------------------------------------------------------

// The levels across the picture, in bands of four columns: out of range and not a number too.
float level(int x)
{
    static const float kLevels[] = {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f, std::nanf(""), 0.75f};
    return kLevels[(x / 4) % 8];
}

// What a level comes out as: clamped to 0…1 (not a number: 0), through the sRGB curve when
// the file says its samples are linear.
int expected(float v, bool linear)
{
    v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    if (linear)
        v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return int(std::lround(v * 255.0f));
}

struct FloatCase {
    const char* name;
    SampleTIFF spec;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class FloatTIFFs : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatTIFFs, SamplesAreClampedAndMappedToEightBits)
{
    SampleTIFF spec = GetParam().spec;
    const bool gray = spec.photometric == PHOTOMETRIC_MINISBLACK;
    const bool alpha = spec.extraSample >= 0;
    const bool associated = spec.extraSample == EXTRASAMPLE_ASSOCALPHA;
    // Red follows the level, green its complement, blue stays at a quarter; alpha is a half.
    spec.sample = [&](int x, int, int c) -> float {
        const float colour[3] = {level(x), 1.0f - level(x), 0.25f};
        if (c == (gray ? 1 : 3))
            return 0.5f;
        const float v = colour[c];
        return associated ? v * 0.5f : v;
    };
    const QByteArray tiff = writeSampleTIFF(spec);
    ASSERT_FALSE(tiff.isEmpty());
    const auto header = codecs::probe(tiff);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->hasAlpha, alpha);
    const auto b = decoded(tiff);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->pixelsWide(), spec.width);
    ASSERT_EQ(b->pixelsHigh(), spec.height);
    const bool linear = !spec.icc.isEmpty();
    // Half floats and associated alpha round on the way; the profile's curve is a table.
    const int tolerance = linear ? 2 : (spec.bits == 16 || associated) ? 1 : 0;
    for (int y : {0, spec.height - 1}) {
        for (int x = 1; x < spec.width; x += 4) {
            const float v = level(x);
            const float complement = std::isnan(v) ? v : 1.0f - v;
            const int a = alpha ? 128 : 255;
            auto premultiplied = [&](int c) { return (c * a + 127) / 255; };
            const Pixel want = gray ? Pixel{premultiplied(expected(v, linear)), premultiplied(expected(v, linear)),
                                                 premultiplied(expected(v, linear)), a}
                                         : Pixel{premultiplied(expected(v, linear)),
                                                 premultiplied(expected(complement, linear)),
                                                 premultiplied(expected(0.25f, linear)), a};
            EXPECT_LE(distance(pixelAt(*b, x, y), want), tolerance + (alpha ? 1 : 0))
                << "x " << x << " y " << y << ": " << pixelAt(*b, x, y)[0] << " " << pixelAt(*b, x, y)[1] << " "
                << pixelAt(*b, x, y)[2] << " " << pixelAt(*b, x, y)[3];
        }
    }
}

SampleTIFF floatSpec(int bits, bool gray, int extra, bool tiled, bool separate, QByteArray icc = {})
{
    SampleTIFF s;
    s.bits = bits;
    s.photometric = gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    s.extraSample = extra;
    s.tiled = tiled;
    s.separate = separate;
    s.icc = std::move(icc);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FloatTIFFs,
    ::testing::Values(FloatCase{"rgb32Strips", floatSpec(32, false, -1, false, false)},
                      FloatCase{"rgb16Tiles", floatSpec(16, false, -1, true, false)},
                      FloatCase{"gray32PlanesWithAlpha", floatSpec(32, true, EXTRASAMPLE_UNASSALPHA, false, true)},
                      FloatCase{"gray16TiledPlanesWithAlpha", floatSpec(16, true, EXTRASAMPLE_UNASSALPHA, true, true)},
                      FloatCase{"rgba32Associated", floatSpec(32, false, EXTRASAMPLE_ASSOCALPHA, false, false)},
                      FloatCase{"linearRgb32", floatSpec(32, false, -1, false, false, linearSRGBProfile())}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
