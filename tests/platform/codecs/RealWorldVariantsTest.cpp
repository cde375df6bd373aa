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

// A luma plane only, in limited range (16 for black, 235 for white): the grey levels come out
// as written, not brighter.
TEST(AvifMonochrome, LimitedRangeLumaIsExpanded)
{
    const int levels[] = {0, 64, 128, 200, 255};
    const QByteArray avif = encodeMonochromeAvif(80, 16, levels, /*fullRange=*/false);
    if (avif.isEmpty())
        GTEST_SKIP() << "no AV1 encoder";
    const auto b = decoded(avif);
    ASSERT_TRUE(b);
    for (int i = 0; i < 5; ++i) {
        const Pixel p = pixelAt(*b, i * 16 + 8, 8);
        EXPECT_NEAR(p[0], levels[i], 4) << "level " << levels[i];
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
    }
    // Full range stays as it is.
    const auto full = decoded(encodeMonochromeAvif(80, 16, levels, true));
    ASSERT_TRUE(full);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(pixelAt(*full, i * 16 + 8, 8)[0], levels[i], 4) << "level " << levels[i];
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
