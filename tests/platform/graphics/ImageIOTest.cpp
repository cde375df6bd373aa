/*
 * Encodes small pictures in memory and reads them back through the image source calls, checking
 * thumbnails, properties, pages and failures. Much of it rests on one JPEG stored as 800 × 400
 * with orientation 6, so swapped extents and moved quadrants tell whether the turn was applied.
 * Images answer for their size before their pixels are decoded; bitmapData() then decodes them in
 * place, so a check that a bitmap is still deferred has to come before that call.
 */
#include <gtest/gtest.h>

#include "tests/platform/codecs/CodecFixtures.h"
#include "platform/codecs/Codecs.h"
#include "platform/graphics/ImageIO.h"

using namespace fixtures;

namespace {

QVariantMap thumbnailOptions(qint64 maxPixelSize, bool transform)
{
    // Always makes the picture itself the source of the thumbnail, even where the file carries a
    // ready-made one, so the sizes tested depend on the maximum and the transform alone.
    return {{kCGImageSourceThumbnailMaxPixelSize, maxPixelSize},
            {kCGImageSourceCreateThumbnailFromImageIfAbsent, true},
            {kCGImageSourceCreateThumbnailWithTransform, transform},
            {kCGImageSourceCreateThumbnailFromImageAlways, true}};
}

// 800 × 400 stored, recorded as turned a quarter clockwise.
QByteArray turnedPhoto()
{
    const auto stored = quadrants(800, 400, {kRed, kGreen, kBlue, kWhite});
    return withExifOrientation(encoded(*stored, NSBitmapImageFileType::JPEG, 0.9f), 6);
}

} // namespace

TEST(ImageIO, ThumbnailIsUprightWithinTheMaximumAndDecodedOnDemand)
{
    const auto source = CGImageSourceCreateWithData(turnedPhoto(), nullptr);
    ASSERT_TRUE(source);
    EXPECT_EQ(CGImageSourceGetCount(source), 1u);

    const CGImageRef image = CGImageSourceCreateThumbnailAtIndex(source, 0, thumbnailOptions(100, true));
    ASSERT_TRUE(image);
    // The turn makes 800 × 400 into 400 × 800, and the longer side is then brought to 100: a
    // factor of 1/8 gives 50 × 100.
    EXPECT_EQ(CGImageGetWidth(image), 50);
    EXPECT_EQ(CGImageGetHeight(image), 100);
    EXPECT_TRUE(image->bitmap->isDeferred());
    EXPECT_FALSE(image->bitmap->hasAlpha());

    ASSERT_TRUE(image->bitmap->bitmapData());
    EXPECT_FALSE(image->bitmap->isDeferred());
    const auto seen = quadrantColours(*image->bitmap);
    // Quadrants are listed top-left, top-right, bottom-left, bottom-right. A quarter turn
    // clockwise brings the stored bottom-left blue to the top left and the stored top-left red to
    // the top right.
    const std::array<Pixel, 4> upright = {kBlue, kRed, kWhite, kGreen};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LE(distance(seen[i], upright[i]), 16) << i;

    // Without the transform the stored frame is kept; without a maximum, the full size.
    const CGImageRef stored = CGImageSourceCreateThumbnailAtIndex(source, 0, thumbnailOptions(100, false));
    ASSERT_TRUE(stored);
    EXPECT_EQ(CGImageGetWidth(stored), 100);
    EXPECT_EQ(CGImageGetHeight(stored), 50);
    const CGImageRef full = CGImageSourceCreateThumbnailAtIndex(source, 0, {});
    ASSERT_TRUE(full);
    EXPECT_EQ(CGImageGetWidth(full), 800);
    // A maximum beyond the longer side does not enlarge, so the upright picture keeps its 400 ×
    // 800.
    const CGImageRef big = CGImageSourceCreateThumbnailAtIndex(source, 0, thumbnailOptions(32767, true));
    ASSERT_TRUE(big);
    EXPECT_EQ(CGImageGetWidth(big), 400);
    EXPECT_EQ(CGImageGetHeight(big), 800);
}

TEST(ImageIO, ThumbnailExtentIsFlooredButNeverZero)
{
    const auto source = CGImageSourceCreateWithData(
        encoded(*quadrants(1000, 3, {kRed, kGreen, kBlue, kWhite}), NSBitmapImageFileType::PNG, -1), nullptr);
    // The factor is 333/1000, so the height comes to 3 × 0.333 = 0.999, which floors to 0 and is
    // raised to 1.
    const CGImageRef image = CGImageSourceCreateThumbnailAtIndex(source, 0, thumbnailOptions(333, true));
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image), 333);
    EXPECT_EQ(CGImageGetHeight(image), 1);
    ASSERT_TRUE(image->bitmap->bitmapData());
    EXPECT_EQ(image->bitmap->pixelsWide(), 333);
}

TEST(ImageIO, DrawingSmallDecodesAtAReducedScale)
{
    const auto source = CGImageSourceCreateWithData(turnedPhoto(), nullptr);
    const CGImageRef image = CGImageSourceCreateThumbnailAtIndex(source, 0, thumbnailOptions(32767, true));
    ASSERT_TRUE(image);
    const auto pixels = image->bitmap->pixelsForDrawing(60, 120, 1.0);
    ASSERT_TRUE(pixels);
    // The reduced decode may be larger than asked but not smaller, as enlarging it again would
    // lose detail. An eighth of 400 × 800 would give 50 × 100, too small for 60 × 120.
    EXPECT_GE(pixels->pixelsWide(), 60);
    EXPECT_GE(pixels->pixelsHigh(), 120);
    EXPECT_LT(pixels->pixelsWide(), 400);
    EXPECT_LE(distance(quadrantColours(*pixels)[1], kRed), 16);
    // The bitmap itself is still to be decoded in full.
    EXPECT_TRUE(image->bitmap->isDeferred());
}

TEST(ImageIO, PropertiesDescribeTheStoredPicture)
{
    const auto source = CGImageSourceCreateWithData(turnedPhoto(), nullptr);
    const QVariantMap p = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    // The extents are those before the turn; the orientation is reported beside them for the
    // caller to apply.
    EXPECT_EQ(p.value("PixelWidth").toLongLong(), 800);
    EXPECT_EQ(p.value("PixelHeight").toLongLong(), 400);
    EXPECT_EQ(p.value("Orientation").toInt(), 6);
    EXPECT_EQ(p.value("HasAlpha").toBool(), false);
    EXPECT_EQ(p.value("ColorModel").toString(), "RGB");
    EXPECT_TRUE(CGImageSourceCopyPropertiesAtIndex(source, 1, nullptr).isEmpty());

    const auto png = CGImageSourceCreateWithData(encoded(*gradient(8, 8), NSBitmapImageFileType::PNG, -1), nullptr);
    EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(png, 0, nullptr).value("HasAlpha").toBool(), true);
}

TEST(ImageIO, SourcesOfNoPictureHoldNothing)
{
    for (const QByteArray& bytes : {QByteArray(), QByteArray("plain text, not a picture"),
                                    QByteArray("\x89PNG\r\n\x1a\n", 8), QByteArray("GIF89a")}) {
        const auto source = CGImageSourceCreateWithData(bytes, nullptr);
        // The source is null here, and the calls below must still take it and answer with zero,
        // null or an empty map.
        EXPECT_FALSE(source);
        EXPECT_EQ(CGImageSourceGetCount(source), 0u);
        EXPECT_FALSE(CGImageSourceCreateThumbnailAtIndex(source, 0, thumbnailOptions(100, true)));
        EXPECT_TRUE(CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr).isEmpty());
    }
    // A header that reads but pixels that do not: the deferred bitmap fails when drawn.
    QByteArray cut = turnedPhoto();
    // The JPEG header sits at the front, so half the bytes still give the extents and only the
    // pixel data ends early.
    cut.truncate(cut.size() / 2);
    const auto source = CGImageSourceCreateWithData(cut, nullptr);
    ASSERT_TRUE(source);
    const CGImageRef image = CGImageSourceCreateThumbnailAtIndex(source, 0, thumbnailOptions(100, true));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->bitmap->bitmapData());
    EXPECT_FALSE(image->bitmap->pixelsForDrawing(10, 20, 1.0));
}

TEST(ImageIO, TiffPagesAreSeparateImages)
{
    // The pages differ in size and colour, so taking page 0 for page 1 would fail both checks.
    const auto first = quadrants(20, 10, {kRed, kRed, kRed, kRed});
    const auto second = quadrants(6, 12, {kBlue, kBlue, kBlue, kBlue});
    const auto source = CGImageSourceCreateWithData(
        encodedTIFF({first.get(), second.get()}, NSTIFFCompression::LZW, 0), nullptr);
    ASSERT_EQ(CGImageSourceGetCount(source), 2u);
    const CGImageRef page = CGImageSourceCreateImageAtIndex(source, 1, nullptr);
    ASSERT_TRUE(page);
    EXPECT_EQ(CGImageGetWidth(page), 6);
    EXPECT_EQ(CGImageGetHeight(page), 12);
    EXPECT_EQ(pixelAt(*page->bitmap, 3, 3), kBlue);
    EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(source, 1, nullptr).value("PixelWidth").toInt(), 6);
    EXPECT_FALSE(CGImageSourceCreateImageAtIndex(source, 2, nullptr));
}
