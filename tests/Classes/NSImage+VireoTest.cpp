// Recognizing, loading, measuring, sizing, rendering, encoding and squaring pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>

#include "Classes/NSImage+Vireo.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/Pixels.h"

using namespace NSImageVireoExtensions;
using NSBitmapImageRepVireoExtensions::pathExtensionForBitmapImageFileType;
using namespace testpixels;

namespace {

// Accepts both shapes an image takes in these tests: a cached representation left by drawing,
// whose bitmap is unwrapped, and a plain bitmap added by hand. The result is null for an image
// without representations or with one of another class, so a test that dereferences it directly
// relies on the image having been rendered.
NSBitmapImageRepPtr onlyBitmap(const NSImage& image)
{
    // EXPECT and not ASSERT, because a fatal gtest assertion returns void and cannot stand in a
    // function with a result. The function therefore goes on after a wrong count, and the empty
    // case needs its own exit before front().
    EXPECT_EQ(image.representations().size(), 1u);
    if (image.representations().empty())
        return nullptr;
    const auto& rep = image.representations().front();
    if (rep->kind() == NSImageRepKind::CachedImage)
        return std::static_pointer_cast<NSCachedImageRep>(rep)->bitmap();
    // The dynamic cast matters because kind() alone proves nothing about the class: a SizedRep
    // reports Bitmap yet is no NSBitmapImageRep, and comes out as null here.
    return std::dynamic_pointer_cast<NSBitmapImageRep>(rep);
}

// An image holding one bitmap: the left half opaque red, the right half transparent.
NSImagePtr halfTransparent(int64_t w, int64_t h)
{
    auto rep = NSBitmapImageRep::rgba8(w, h, true);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w / 2; ++x) {
            // Only the left half is written, and there only red and alpha; the rest counts on the
            // new bitmap starting out zeroed. With an odd width the middle column stays
            // transparent, since w / 2 rounds down.
            unsigned char* p = rep->bitmapData() + y * rep->bytesPerRow() + x * 4;
            p[0] = 255, p[3] = 255;
        }
    auto image = NSImage::initWithSize(NSMakeSize(double(w), double(h)));
    image->addRepresentation(rep);
    return image;
}

// A picture of one colour, so that scaling cannot change its pixels and tests can compare exactly.
// The alpha of the colour passed in is ignored: 255 is always written.
NSImagePtr opaque(int64_t w, int64_t h, Px colour)
{
    auto rep = NSBitmapImageRep::rgba8(w, h, false);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            // Rows are found through bytesPerRow, not w * 4, because a bitmap's rows may be longer
            // than its pixels need.
            unsigned char* p = rep->bitmapData() + y * rep->bytesPerRow() + x * 4;
            p[0] = uint8_t(colour.r), p[1] = uint8_t(colour.g), p[2] = uint8_t(colour.b), p[3] = 255;
        }
    auto image = NSImage::initWithSize(NSMakeSize(double(w), double(h)));
    image->addRepresentation(rep);
    return image;
}

// Claims pixel dimensions and a kind without owning any pixels, which lets the measuring tests set
// up sizes such as 120 × 0 cheaply. It has nothing to draw, as pixelsForDrawing returns null, so
// it suits only functions that read sizes and kinds.
class SizedRep : public NSImageRep {
public:
    SizedRep(int64_t w, int64_t h, NSImageRepKind k = NSImageRepKind::Bitmap) : kind_(k)
    {
        pixelsWide_ = w;
        pixelsHigh_ = h;
    }
    NSImageRepKind kind() const override { return kind_; }
    QString className() const override { return QStringLiteral("SizedRep"); }
    std::shared_ptr<const NSBitmapImageRep> pixelsForDrawing(double, double, double) override { return nullptr; }
    std::shared_ptr<NSImageRep> copy() const override { return std::make_shared<SizedRep>(*this); }

private:
    NSImageRepKind kind_;
};

} // namespace

TEST(ImageClassification, ExtensionsIgnoreCaseAndTypeCodesKeepIt)
{
    EXPECT_TRUE(isImageExtension(QStringLiteral("JPG"), std::nullopt));
    EXPECT_TRUE(isImageExtension(QStringLiteral("Jpe"), std::nullopt));
    EXPECT_TRUE(isImageExtension(QStringLiteral("eps"), std::nullopt));
    EXPECT_FALSE(isImageExtension(QStringLiteral("jp"), std::nullopt));
    EXPECT_FALSE(isImageExtension(std::nullopt, std::nullopt));
    // Type codes arrive as four characters within single quotes and are compared exactly, unlike
    // the extensions above.
    EXPECT_TRUE(isImageExtension(std::nullopt, QStringLiteral("'JPEG'")));
    EXPECT_FALSE(isImageExtension(std::nullopt, QStringLiteral("'jpeg'")));
    EXPECT_FALSE(isImageExtension(QStringLiteral(""), QStringLiteral("")));

    struct Case {
        const char* path;
        bool pdf, realPdf, image, postScript;
    };
    // The columns after the path are pdf, realPdf, image and postScript. PostScript files such as
    // eps and ai count as PDF but not as real PDF, while a true PDF is also an image; a name
    // without an extension matches nothing.
    const Case cases[] = {
        {"/p/photo.JPG", false, false, true, false},   {"/p/figure.eps", true, false, true, true},
        {"/p/doc.Pdf", true, true, true, false},      {"/p/art.AI", true, false, true, true},
        {"/p/notes.txt", false, false, false, false},  {"/p/Beach", false, false, false, false},
        {"/p/favicon.ICO", false, false, true, false}, {"/p/pointer.cur", false, false, true, false},
    };
    for (const Case& c : cases) {
        const QString p = QString::fromLatin1(c.path);
        EXPECT_EQ(isPDFFile(p), c.pdf) << c.path;
        EXPECT_EQ(isRealPDFFile(p), c.realPdf) << c.path;
        EXPECT_EQ(isImageFile(p), c.image) << c.path;
        EXPECT_EQ(isPostScriptFile(p), c.postScript) << c.path;
    }
    // The blank belongs to the code: a type code has four characters, so "PDF" is padded at the
    // end.
    EXPECT_TRUE(isPDFExtension(std::nullopt, QStringLiteral("'PDF '")));
    EXPECT_FALSE(isPDFExtension(std::nullopt, QStringLiteral("'pdf '")));
    EXPECT_TRUE(isWebImageExtension(QStringLiteral("JPEG")));
    EXPECT_FALSE(isWebImageExtension(QStringLiteral("tiff")));
    // Each extension is listed in lower case and then in upper case, so the last eight entries are
    // the last four extensions. Appending a type to the list shifts this window.
    EXPECT_EQ(ImageFileTypes().mid(ImageFileTypes().size() - 8),
              (QStringList{"jpe", "JPE", "ps", "PS", "eps", "EPS", "ai", "AI"}));
}

// The steps build on one another: the directory is first empty, then holds one PDF, then two, and
// the expected answer changes each time.
TEST(ImageClassification, PDFBundlesResolveToTheirDocument)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("Report.pdfd"));
    ASSERT_TRUE(QDir().mkpath(bundle));
    EXPECT_FALSE(isPDFBundle(std::nullopt));
    EXPECT_TRUE(isPDFBundle(bundle));
    EXPECT_EQ(pathToPDF(bundle), bundle); // empty bundle: the bundle itself
    // The temporary QFile closes at the end of the statement and leaves an empty file behind. That
    // is enough, since the lookup goes by name; the upper-case extension must be found too.
    QFile(bundle + QStringLiteral("/scan.PDF")).open(QIODevice::WriteOnly);
    EXPECT_EQ(pathToPDF(bundle), bundle + QStringLiteral("/scan.PDF"));
    // With both files present, the one that shares the bundle's base name is the answer, although
    // scan.PDF was there first.
    QFile(bundle + QStringLiteral("/Report.pdf")).open(QIODevice::WriteOnly);
    EXPECT_EQ(pathToPDF(bundle), bundle + QStringLiteral("/Report.pdf"));
    EXPECT_EQ(pathToPDF(QStringLiteral("/x/a.pdf")), QStringLiteral("/x/a.pdf"));
}

TEST(ImageMeasures, PixelSizeValidityAlphaAndAspect)
{
    auto image = NSImage::initWithSize(NSMakeSize(50, 40));
    EXPECT_FALSE(isReallyValid(*image)); // no representation
    // Without representations there are no pixels to count, so the image's own size stands in.
    EXPECT_EQ(pixelSize(*image), NSMakeSize(50, 40));
    image->addRepresentation(std::make_shared<SizedRep>(100, 80));
    image->addRepresentation(std::make_shared<SizedRep>(100, 90));
    EXPECT_TRUE(isReallyValid(*image));
    EXPECT_EQ(pixelSize(*image), NSMakeSize(100, 80)); // the first of the widest
    // Width alone decides: 120 beats 100 even though this representation has no height.
    image->addRepresentation(std::make_shared<SizedRep>(120, 0));
    EXPECT_EQ(pixelSize(*image), NSMakeSize(120, 0));
    EXPECT_FALSE(hasAlpha(*image));
    image->addRepresentation(std::make_shared<SizedRep>(1, 1, NSImageRepKind::PDF));
    EXPECT_TRUE(hasAlpha(*image)); // vector kinds count as transparent
    // The ratio comes from the image's size, 50 / 40 = 1.25, and not from the widest
    // representation, whose height of 0 would give no ratio.
    EXPECT_DOUBLE_EQ(aspectRatio(*image), 1.25);
    // A height of zero yields 0 instead of an infinite ratio.
    EXPECT_EQ(aspectRatio(*NSImage::initWithSize(NSMakeSize(5, 0))), 0);
    EXPECT_FALSE(isReallyValid(*NSImage::initWithSize(NSMakeSize(0, 10))));
    removeAllRepresentations(*image);
    EXPECT_TRUE(image->representations().empty());
}

TEST(ThumbnailSizing, FitsIntoTheBoxOrScales)
{
    struct Case {
        NSSize picture, expected;
    };
    // The longer side is brought to 128 and the other follows: 130 × 129 gives 129 × 128 / 130 =
    // 127.02, so 127. For 4000 × 3 the height would be 0.096 and is raised to 1. Pictures that
    // already fit, such as 100 × 50, keep their size.
    const Case fits[] = {{{1000, 500}, {128, 64}}, {{500, 1000}, {64, 128}}, {{100, 50}, {100, 50}},
                         {{4000, 3}, {128, 1}},    {{130, 129}, {128, 127}}, {{129, 128}, {128, 127}},
                         {{128, 128}, {128, 128}}};
    for (const Case& c : fits)
        EXPECT_EQ(thumb(NSMakeSize(128, 128), c.picture), c.expected) << c.picture.width << "x" << c.picture.height;

    auto picture = NSImage::initWithSize(NSMakeSize(301, 201));
    picture->addRepresentation(std::make_shared<SizedRep>(301, 201));
    // Half of 301 × 201 is 150.5 × 100.5, and the fractions are dropped. The next two checks show
    // that a factor of zero or below leaves the size alone.
    EXPECT_EQ(scaledSize(*picture, 0.5), NSMakeSize(150, 100));
    EXPECT_EQ(scaledSize(*picture, 0), NSMakeSize(301, 201));
    EXPECT_EQ(scaledSize(*picture, -2), NSMakeSize(301, 201));
    EXPECT_EQ(thumbSize(*picture, NSMakeSize(128, 128)), NSMakeSize(128, 85));
    auto square = opaque(500, 500, {1, 2, 3, 255});
    // 500 × 0.001 is 0.5, which drops to 0; unlike thumb, scaledSize has no minimum of 1. The
    // renderer must therefore refuse an empty size, as checked next.
    EXPECT_EQ(scaledSize(*square, 0.001), NSMakeSize(0, 0));
    EXPECT_FALSE(bitmapImageWithPixelSize(*square, NSMakeSize(0, 0), true, 3));
}

TEST(ThumbnailRendering, TheRenderedBitmapHasTheThumbnailLayout)
{
    auto picture = opaque(301, 201, {10, 200, 30, 255});
    auto thumbnail = bitmapImageWithPixelSize(*picture, NSMakeSize(150, 100), true, 3);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), NSMakeSize(150, 100));
    auto bitmap = onlyBitmap(*thumbnail);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixelsWide(), 150);
    EXPECT_EQ(bitmap->pixelsHigh(), 100);
    EXPECT_EQ(bitmap->bytesPerRow(), 600);
    EXPECT_EQ(bitmap->bitsPerSample(), 8);
    EXPECT_EQ(bitmap->samplesPerPixel(), 4);
    EXPECT_EQ(bitmap->bitsPerPixel(), 32);
    EXPECT_TRUE(bitmap->hasAlpha());
    EXPECT_EQ(bitmap->bitmapFormat(), 0u);
    EXPECT_EQ(bitmap->colorSpaceName(), QStringLiteral("NSCalibratedRGBColorSpace"));
    // Two opposite corners and the middle are sampled. Since 301 × 201 does not shrink to 150 ×
    // 100 by a whole factor, a picture that missed the edges or blended with the clear canvas
    // would show at the corners.
    for (auto [x, y] : {std::pair{0, 0}, {149, 99}, {75, 50}})
        EXPECT_EQ(pixel(*bitmap, x, y), (Px{10, 200, 30, 255}));
    // A fractional width keeps its pixels whole and its rows at the integer part of 4 × width.
    auto fractional = bitmapImageWithPixelSize(*picture, NSMakeSize(150.7, 100), true, 3);
    ASSERT_TRUE(fractional);
    EXPECT_EQ(onlyBitmap(*fractional)->pixelsWide(), 150);
    // 4 × 150.7 is 602.8, cut to 602: two bytes more than the 150 pixels take. Code that walks
    // such a bitmap must step by bytesPerRow.
    EXPECT_EQ(onlyBitmap(*fractional)->bytesPerRow(), 602);
    // NaN needs a check of its own kind, because every ordered comparison with it is false and a
    // test like "width <= 0" lets it through.
    EXPECT_FALSE(bitmapImageWithPixelSize(*picture, NSMakeSize(std::nan(""), 10), true, 3));
}

TEST(ThumbnailRendering, TransparencyLiesOnTheBackgroundColour)
{
    auto forPNG = halfTransparent(40, 20);
    auto kept = bitmapImageWithPixelSize(*forPNG, NSMakeSize(20, 10), true, 3);
    ASSERT_TRUE(kept);
    // Columns 2 and 17 lie well away from the seam at column 10, where interpolation may mix the
    // two halves.
    EXPECT_EQ(pixel(*onlyBitmap(*kept), 2, 5), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*onlyBitmap(*kept), 17, 5), (Px{0, 0, 0, 0}));

    auto forJPEG = halfTransparent(40, 20);
    // The colour has to be set on the source before rendering; the renderer then lays it under the
    // transparent half, and the result is fully opaque.
    forJPEG->setBackgroundColor(NSColor::whiteColor());
    auto white = bitmapImageWithPixelSize(*forJPEG, NSMakeSize(20, 10), true, 3);
    ASSERT_TRUE(white);
    EXPECT_EQ(pixel(*onlyBitmap(*white), 2, 5), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*onlyBitmap(*white), 17, 5), (Px{255, 255, 255, 255}));
    EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr); // the renderer restored the state
}

TEST(ThumbnailRendering, EveryInterpolationCodeRendersAndKeepsColours)
{
    auto picture = opaque(64, 64, {90, 91, 92, 255});
    // Code 9 lies outside the run from 0 to 3 and must still render. The flag before it is off for
    // code 1 only, so both of its values are covered.
    for (int64_t code : {0, 1, 2, 3, 9}) {
        auto t = bitmapImageWithPixelSize(*picture, NSMakeSize(17, 17), code != 1, code);
        ASSERT_TRUE(t) << code;
        EXPECT_EQ(pixel(*onlyBitmap(*t), 8, 8), (Px{90, 91, 92, 255})) << code;
    }
}

TEST(ThumbnailEncoding, FileTypeExtensions)
{
    const std::pair<int64_t, const char*> table[] = {{0, "tiff"}, {1, "bmp"}, {2, "gif"},
                                                     {3, "jpg"},  {4, "png"}, {5, "jp2"}};
    for (auto [code, ext] : table)
        EXPECT_EQ(pathExtensionForBitmapImageFileType(code), QString::fromLatin1(ext));
    EXPECT_FALSE(pathExtensionForBitmapImageFileType(6));
    EXPECT_FALSE(pathExtensionForBitmapImageFileType(-1));
}

TEST(ThumbnailEncoding, RenderedThumbnailsEncodeAndDecodeBack)
{
    auto picture = opaque(40, 30, {200, 100, 50, 255});
    auto t = bitmapImageWithPixelSize(*picture, NSMakeSize(20, 15), true, 3);
    ASSERT_TRUE(t);
    const QByteArray png = representationUsingType(*t, 4, 0.8f);
    ASSERT_FALSE(png.isEmpty());
    auto back = NSBitmapImageRep::initWithData(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelsWide(), 20);
    EXPECT_EQ(back->pixelsHigh(), 15);
    // Code 9 is not in the file type table, and the next image has no representation to encode;
    // both yield empty data.
    EXPECT_TRUE(representationUsingType(*t, 9, 0.8f).isEmpty());
    EXPECT_TRUE(representationUsingType(*NSImage::initWithSize(NSMakeSize(5, 5)), 4, 0.8f).isEmpty());
    const auto raw = NSBitmapImageRepVireoExtensions::data(*onlyBitmap(*t));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), 20 * 15 * 4);
}

TEST(SquareImages, CentredAtTheirOwnSizeWithTransparentBands)
{
    // 200 × 100: the picture fills the middle band (0, 50, 200, 100).
    auto wide = opaque(200, 100, {0, 0, 255, 255});
    auto square = squareImage(*wide);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->size(), NSMakeSize(200, 200));
    auto px = onlyBitmap(*square);
    // Rows count from the top. The side is the longer edge, 200, so the picture covers rows 50 to
    // 149, and rows 10 and 190 fall into the bands.
    EXPECT_EQ(pixel(*px, 100, 10), (Px{0, 0, 0, 0}));      // band above
    EXPECT_EQ(pixel(*px, 100, 100), (Px{0, 0, 255, 255})); // picture
    EXPECT_EQ(pixel(*px, 100, 190), (Px{0, 0, 0, 0}));     // band below

    auto tall = opaque(100, 200, {0, 255, 0, 255});
    auto px2 = onlyBitmap(*squareImage(*tall));
    EXPECT_EQ(pixel(*px2, 10, 100), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(*px2, 100, 100), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*px2, 190, 100), (Px{0, 0, 0, 0}));

    // 300 × 1: a one-point band at height 149.5, half in each of the two middle rows.
    auto line = opaque(300, 1, {255, 0, 0, 255});
    auto px3 = onlyBitmap(*squareImage(*line));
    ASSERT_TRUE(px3);
    EXPECT_EQ(px3->pixelsHigh(), 300);
    // The band's half-covered rows each get about half the alpha, and rounding may differ. Hence
    // the sum is compared: over the whole column it must make one full row, and the two middle
    // rows must hold all of it.
    int covered = 0;
    for (int64_t row = 0; row < 300; ++row)
        covered += pixel(*px3, 150, row).a;
    EXPECT_NEAR(covered, 255, 2);
    EXPECT_NEAR(pixel(*px3, 150, 149).a + pixel(*px3, 150, 150).a, 255, 2);

    EXPECT_FALSE(squareImage(*NSImage::initWithSize(NSMakeSize(0, 0))));
    // A header that reads but pixels that do not: no square, rather than an empty one.
    QByteArray cut = apptest::encodedPicture(40, 30, "PNG");
    // A PNG keeps its dimensions at the front, so half the data still yields a size while the
    // pixel data breaks off.
    cut.truncate(cut.size() / 2);
    const NSImagePtr broken = imageWithCGImageRef(
        CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(cut, nullptr), 0, nullptr));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(squareImage(*broken));
}

TEST(SquareImages, ResizedCopiesNeverEnlargePicturesThatFit)
{
    auto small = opaque(100, 50, {1, 1, 1, 255});
    auto copy = thumbForSize(*small, NSMakeSize(128, 128));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->size(), NSMakeSize(100, 50));
    auto big = opaque(256, 64, {1, 1, 1, 255});
    // This must come before scaleToThumbSize, which resizes the image it is given: big is 64 × 16
    // afterwards, whereas thumbForSize returns a separate image.
    EXPECT_EQ(thumbForSize(*big, NSMakeSize(128, 128))->size(), NSMakeSize(128, 32));
    EXPECT_EQ(scaleToThumbSize(*big, NSMakeSize(64, 64)), NSMakeSize(64, 16));
    EXPECT_EQ(big->size(), NSMakeSize(64, 16));
    // A crop of the right half: blue only.
    auto halves = opaque(20, 10, {255, 0, 0, 255});
    // Drawing between lockFocus and unlockFocus goes into the image itself, and the pair must be
    // closed before the crop reads it.
    halves->lockFocus();
    NSColor(0, 0, 1, 1).set();
    NSRectFill(NSMakeRect(10, 0, 10, 10));
    halves->unlockFocus();
    auto crop = initWithImage(halves, NSMakeRect(10, 0, 10, 10));
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->size(), NSMakeSize(10, 10));
    // Column 0 of the crop is column 10 of the source, the first blue one, so a crop starting too
    // far left would show red.
    EXPECT_EQ(pixel(*onlyBitmap(*crop), 0, 5), (Px{0, 0, 255, 255}));
}

TEST(ImageLoading, ThumbnailDecodeOfFilesAndBadInput)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pic.png"));
    QImage q(30, 20, QImage::Format_RGB32);
    q.fill(QColor(10, 20, 30));
    ASSERT_TRUE(q.save(path));
    // The stale key tells whether the caller's map is really replaced: it must be gone after a
    // success, and the map must be empty after each failure.
    QVariantMap props{{"stale", 1}};
    auto image = thumbnailForFile(path, 32767, true, true, &props);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), NSMakeSize(30, 20));
    EXPECT_EQ(pixelSize(*image), NSMakeSize(30, 20));
    EXPECT_FALSE(props.contains("stale"));

    const QString text = dir.filePath(QStringLiteral("fake.jpg"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no picture\n");
    f.close();
    // A null path, a file that does not exist, and a file whose extension says JPEG but whose
    // contents are text: the contents decide, not the name.
    for (const QString& bad : {QString(), dir.filePath(QStringLiteral("missing.png")), text}) {
        QVariantMap p{{"stale", 1}};
        EXPECT_FALSE(thumbnailForFile(bad, 32767, true, true, &p)) << bad.toStdString();
        EXPECT_TRUE(p.isEmpty());
    }
}

TEST(ImageLoading, BundleImagesAreCachedPerBundleOrLoadedAnew)
{
    QTemporaryDir dir;
    // Lays out a bundle directory with one 4 × 3 picture. Info.plist is written only when an
    // identifier is given, and the bundle is opened last, once its files are in place.
    auto makeBundle = [&](const QString& name, const char* identifier) {
        const QString resources = dir.filePath(name + QStringLiteral("/Resources"));
        QDir().mkpath(resources);
        QImage dot(4, 3, QImage::Format_RGB32);
        dot.fill(Qt::red);
        dot.save(resources + QStringLiteral("/dot.png"));
        if (identifier) {
            QFile plist(resources + QStringLiteral("/Info.plist"));
            plist.open(QIODevice::WriteOnly);
            plist.write(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                   "<key>CFBundleIdentifier</key><string>") +
                        identifier + "</string></dict></plist>\n");
        }
        return NSBundle::bundleWithPath(dir.filePath(name));
    };
    auto bundle = makeBundle(QStringLiteral("One.bundle"), "org.example.one");
    auto anonymous = makeBundle(QStringLiteral("Two.bundle"), nullptr);
    ASSERT_TRUE(bundle && anonymous);

    auto cached = cachedImageNamed(QStringLiteral("dot"), bundle.get());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), NSMakeSize(4, 3));
    // Pointers are compared, not pictures: a second request must return the very same object,
    // while imageNamed below must return another one even though the name is already cached.
    EXPECT_EQ(cachedImageNamed(QStringLiteral("dot"), bundle.get()), cached);
    auto fresh = imageNamed(QStringLiteral("dot"), bundle.get());
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, cached);
    EXPECT_FALSE(cachedImageNamed(QStringLiteral("missing"), bundle.get()));
    // Without an identifier there is no table to cache in; loading still works.
    EXPECT_FALSE(cachedImageNamed(QStringLiteral("dot"), anonymous.get()));
    EXPECT_TRUE(imageNamed(QStringLiteral("dot"), anonymous.get()));
    EXPECT_FALSE(imageNamed(QStringLiteral("dot"), nullptr));
}
