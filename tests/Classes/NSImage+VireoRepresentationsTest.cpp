// What an image consists of, its best native data, its bounds, and extensions for type
// strings and first bytes; the PICT and icon-family kinds it may hold.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <QTemporaryFile>

#include "Classes/NSImage+Vireo.h"
#include "platform/documents/Documents.h"
#include "platform/documents/NSEPSImageRep.h"
#include "platform/documents/NSPDFImageRep.h"
#include "platform/foundation/Icns.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/NSIconRefBitmapImageRep.h"
#include "platform/graphics/NSPICTImageRep.h"
#include "tests/support/TestPDF.h"

using namespace NSImageVireoExtensions;

namespace {

// The MediaBox starts at 0, 0, so width and height are the page size that the bounds tests expect
// back.
QByteArray pagePDF(int width, int height)
{
    const QByteArray box = QByteArray::number(width) + " " + QByteArray::number(height);
    return testpdf::document({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + "] >>"});
}

// At 200 by 100 the page differs from the 8 by 4 of the image and the bitmaps, so a result shows
// where it came from.
NSImageRepPtr pdfRep() { return NSPDFImageRep::imageRepWithData(pagePDF(200, 100)); }

// Made on the first call and then shared by all tests, so no test may change it. A failure is kept
// as well: the result stays null, and callers must check for that and skip their EPS part.
NSImageRepPtr epsRep()
{
    static const auto rep = NSEPSImageRep::imageRepWithData("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 30\n"
                                                            "0 0 1 setrgbcolor 0 0 30 30 rectfill showpage\n");
    return rep;
}

// The default size equals the size imageOf gives its images.
NSImageRepPtr bitmapRep(int64_t w = 8, int64_t h = 4) { return NSBitmapImageRep::rgba8(w, h, false); }
NSImageRepPtr cacheRep() { return NSCachedImageRep::initWithSize(NSMakeSize(8, 4), 8, 4); }

// A version 2 picture of 40 × 30 (a frame from (10, 20)), behind a file header when asked.
QByteArray pict(bool fileHeader)
{
    // The byte strings contain zeros, so their lengths are passed explicitly; without them each
    // would end at its first zero. The picture is 16 + 24 + 2 = 42 bytes long, or 554 with the 512
    // zero bytes of the file header in front.
    QByteArray p(fileHeader ? 512 : 0, '\0');
    p += QByteArray("\x00\x00" "\x00\x14\x00\x0A\x00\x32\x00\x32" "\x00\x11\x02\xFF" "\x0C\x00", 16);
    p += QByteArray(24, '\0') + QByteArray("\x00\xFF", 2);
    return p;
}

// Built with the file header, while the exports are compared with pict(false), so these tests also
// cover the removal of the header.
NSImageRepPtr pictRep() { return NSPICTImageRep::imageRepWithData(pict(true)); }

// The pixels are never painted; callers depend only on the dimensions and the file format.
QByteArray encoded(int64_t w, int64_t h, NSBitmapImageFileType type)
{
    auto rep = NSBitmapImageRep::rgba8(w, h, true);
    return rep->representationUsingType(type, {});
}

NSImageRepPtr iconRep()
{
    return NSIconRefBitmapImageRep::imageRepWithIconFamily(
        Icns::family({{0x69637034, encoded(16, 16, NSBitmapImageFileType::PNG)}}));
}

// The image is always 8 by 4, whatever its representations measure, and keeps them in the given
// order, which matters to the lookups and bounds that take the first match. The check on each
// pointer reports a factory that failed to make its representation.
NSImagePtr imageOf(std::vector<NSImageRepPtr> reps)
{
    auto image = NSImage::initWithSize(NSMakeSize(8, 4));
    for (auto& r : reps) {
        EXPECT_TRUE(r);
        image->addRepresentation(r);
    }
    return image;
}

} // namespace

TEST(ImageKinds, AnImageIsOfAKindWhenItConsistsOfIt)
{
    // The table below builds EPS images in its initialisers, so the whole test is skipped rather
    // than single rows.
    if (!epsRep())
        GTEST_SKIP() << "Ghostscript is needed for EPS";
    // Cached representations do not count: beside a bitmap or a PDF they change nothing, and alone
    // they make no kind. Otherwise a mixture usually belongs to no kind, as with bitmap and PDF.
    // EPS is the exception, since it counts as PDF even with a bitmap beside it, but as EPS only
    // when alone. An icon is also a bitmap, yet a plain bitmap beside it ends its being an icon
    // image.
    struct Case {
        const char* what;
        std::vector<NSImageRepPtr> reps;
        bool bitmap, pdf, eps, pict, icon, scalable;
    } cases[] = {
        {"bitmap and cache", {bitmapRep(), cacheRep()}, true, false, false, false, false, false},
        {"cache and bitmap", {cacheRep(), bitmapRep()}, true, false, false, false, false, false},
        {"bitmap and PDF", {bitmapRep(), pdfRep()}, false, false, false, false, false, false},
        {"PDF and cache", {pdfRep(), cacheRep()}, false, true, false, false, false, true},
        {"EPS and bitmap", {epsRep(), bitmapRep()}, false, true, false, false, false, true},
        {"EPS alone", {epsRep()}, false, true, true, false, false, true},
        {"PICT", {pictRep()}, false, false, false, true, false, true},
        {"icon bitmap", {iconRep()}, true, false, false, false, true, false},
        {"icon and plain bitmap", {iconRep(), bitmapRep()}, true, false, false, false, false, false},
        {"caches only", {cacheRep()}, false, false, false, false, false, false},
        {"nothing", {}, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = imageOf(c.reps);
        EXPECT_EQ(isBitmapImage(*image), c.bitmap);
        EXPECT_EQ(isPDFImage(*image), c.pdf);
        EXPECT_EQ(isEPSImage(*image), c.eps);
        EXPECT_EQ(isPICTImage(*image), c.pict);
        EXPECT_EQ(isIconRefBitmapImage(*image), c.icon);
        EXPECT_EQ(isScalableImage(*image), c.scalable);
    }
}

TEST(ImageKinds, AccessorsFindTheFirstOfAKind)
{
    // The representations are held in variables because the accessors are checked for returning
    // the very same object, not an equal one.
    auto cache = cacheRep(), icon = iconRep(), bitmap = bitmapRep(), pict = pictRep();
    auto image = imageOf({cache, icon, bitmap, pict});
    EXPECT_EQ(cachedImageRep(*image), cache);
    EXPECT_EQ(iconRefBitmapImageRep(*image), icon);
    EXPECT_EQ(bitmapImageRep(*image), icon); // an icon's bitmap is a bitmap
    EXPECT_EQ(PICTImageRep(*image), pict);
    // Every representation matches the base class, so the first in the list is returned, here the
    // cache.
    EXPECT_EQ(imageRepOfClass(*image, QStringLiteral("NSImageRep")), cache);
    EXPECT_FALSE(EPSImageRep(*image));
    EXPECT_FALSE(PDFImageRep(*image));
    if (auto eps = epsRep()) {
        auto withEPS = imageOf({bitmap, eps});
        ASSERT_TRUE(PDFImageRep(*withEPS));
        // Both sides must give the same object, so the PDF made from an EPS has to be kept and
        // handed out again, not converted anew on each call.
        EXPECT_EQ(PDFImageRep(*withEPS), PDF::PDFImageRep(*std::static_pointer_cast<NSEPSImageRep>(eps)));
        EXPECT_TRUE(PDF::PDFRepresentation(*std::static_pointer_cast<NSEPSImageRep>(eps))->startsWith("%PDF"));
    }
}

TEST(ImageExport, TheBestNativeFormComesWithItsExtension)
{
    QString ext;
    auto pdf = pdfRep();
    // The bitmap stands first, so the PDF is chosen for its kind and not for its position; the
    // PICT and EPS images below are built the same way.
    auto withPDF = imageOf({bitmapRep(), pdf});
    EXPECT_EQ(bestRepresentationAndFileExtension(*withPDF, &ext),
              std::static_pointer_cast<NSPDFImageRep>(pdf)->PDFRepresentation());
    EXPECT_EQ(ext, "pdf");
    EXPECT_EQ(pathExtensionForBestRepresentation(*withPDF), "pdf");

    auto withPICT = imageOf({bitmapRep(), pictRep()});
    // The exported bytes lack the 512-byte file header that pictRep was given.
    EXPECT_EQ(bestRepresentationAndFileExtension(*withPICT, &ext), pict(false));
    EXPECT_EQ(ext, "pict");

    if (auto eps = epsRep()) {
        auto withEPS = imageOf({bitmapRep(), eps});
        EXPECT_EQ(bestRepresentation(*withEPS), std::static_pointer_cast<NSEPSImageRep>(eps)->EPSRepresentation());
        EXPECT_EQ(pathExtensionForBestRepresentation(*withEPS), "eps");
    }

    // A bitmap image goes out as LZW-compressed TIFF.
    auto bitmapOnly = imageOf({bitmapRep(8, 4)});
    const QByteArray tiff = bestRepresentationAndFileExtension(*bitmapOnly, &ext);
    EXPECT_EQ(ext, "tiff");
    EXPECT_EQ(pathExtensionForBestRepresentation(*bitmapOnly), "tiff");
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(tiff);
    // Closing writes the bytes out for libtiff, which opens the file by name. The file itself
    // remains until the QTemporaryFile is destroyed.
    file.close();
    TIFF* t = TIFFOpen(file.fileName().toLocal8Bit().constData(), "r");
    ASSERT_TRUE(t);
    // The two variables need the widths libtiff writes for these tags, 16 bits for the compression
    // and 32 for the image width, since the call cannot check them.
    uint16_t compression = 0;
    uint32_t width = 0;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(t);
    EXPECT_EQ(compression, COMPRESSION_LZW);
    EXPECT_EQ(width, 8u);
}

TEST(ImageExport, PicturesAreKeptButNotDrawn)
{
    // With or without the file header the result must be the same: one PICT representation, the
    // size taken from the picture's frame, and an export without the header.
    for (bool header : {true, false}) {
        auto image = NSImage::initWithData(pict(header));
        ASSERT_TRUE(image) << header;
        ASSERT_EQ(image->representations().size(), 1u);
        EXPECT_TRUE(isPICTImage(*image));
        EXPECT_EQ(image->size(), NSMakeSize(40, 30));
        EXPECT_EQ(bestRepresentation(*image), pict(false));
        auto dest = NSBitmapImageRep::rgba8(40, 30, true);
        // A real destination is made current so that the false from drawing comes from the picture
        // and not from a missing context. The saved state is restored in each round, which keeps
        // the context from leaking into later tests.
        NSGraphicsContext::saveGraphicsState();
        NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithBitmapImageRep(dest));
        EXPECT_FALSE(drawBestRepresentationInRect(*image, NSMakeRect(0, 0, 40, 30)));
        NSGraphicsContext::restoreGraphicsState();
    }
    // A frame without extent, or no version opcode, is no picture.
    QByteArray flat = pict(false);
    // The frame begins at y 20, and 0x0014 is 20 as well, so its height becomes 20 - 20 = 0.
    flat[6] = 0x00, flat[7] = 0x14; // bottom = top
    EXPECT_FALSE(NSPICTImageRep::imageRepWithData(flat));
    // 600 bytes are more than the 512 of a file header, so there is still content to look at
    // behind one.
    EXPECT_FALSE(NSPICTImageRep::imageRepWithData(QByteArray(600, '\0')));
}

TEST(ImageBounds, DocumentsGiveTheirPageOthersTheWidestBitmap)
{
    // The page wins over both the bitmap and the image's own 8 by 4.
    EXPECT_EQ(bounds(*imageOf({bitmapRep(8, 4), pdfRep()})), NSMakeRect(0, 0, 200, 100));
    // Two bitmaps are 20 wide; the first of them decides, so the height is 3 and not 9.
    EXPECT_EQ(bounds(*imageOf({bitmapRep(8, 4), bitmapRep(20, 3), bitmapRep(20, 9)})), NSMakeRect(0, 0, 20, 3));
    // Without representations the image's own size is the answer.
    EXPECT_EQ(bounds(*NSImage::initWithSize(NSMakeSize(7, 5))), NSMakeRect(0, 0, 7, 5));
    // With both documents present the EPS, listed first, gives its bounding box of 60 by 30
    // instead of the 200 by 100 page.
    if (auto eps = epsRep())
        EXPECT_EQ(bounds(*imageOf({eps, pdfRep()})), NSMakeRect(0, 0, 60, 30));
}

TEST(TypeExtensions, TypeCodesAndMIMETypes)
{
    // Three forms of type are covered: codes in single quotes, which match by exact case; MIME
    // types, whose subtype is matched regardless of case and after prefixes such as x- or vnd.;
    // and other strings, which come back unchanged if they can serve as an extension. Subtypes too
    // short to identify a format, such as "p" or "x-a", give nothing.
    struct Case {
        std::optional<QString> type;
        std::optional<QString> extension;
    } cases[] = {
        {"'JPEG'", "jpeg"},
        {"'jp2 '", "jp2"},
        {"'jpeg'", std::nullopt}, // case counts
        {"'XYZW'", std::nullopt},
        {"image/x-portable-pixmap", "ppm"},
        {"image/vnd.adobe.photoshop", "psd"},
        {"application/postscript", "ps"},
        {"image/SVG-XML", "svg"},
        {"image/x-xbitmapish", "xbm"}, // a word within the subtype
        {"image/jpeg", "jpeg"},
        {"image/x-", std::nullopt},
        {"image/x-a", std::nullopt},
        {"image/p", std::nullopt},
        {"image/", std::nullopt},
        {"public.jpeg", "public.jpeg"},
        {"jpg", "jpg"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        // An answer never leaves the caller's folder.
        {"a/../../x", std::nullopt},
        {"..", std::nullopt},
        {"image/vnd.", std::nullopt},
        {"image/..", std::nullopt},
        {QStringLiteral("image/png") + QChar(0) + "x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathExtensionForType(c.type), c.extension) << c.type.value_or("(absent)").toStdString();
}

TEST(TypeExtensions, FirstBytesAreSearchedForSignatures)
{
    // Puts the signature into filler of 'x' bytes. It replaces as many bytes as it has, so the
    // total length stays as asked, provided the signature fits before the end.
    auto at = [](qsizetype offset, const QByteArray& signature, qsizetype total = 2000) {
        QByteArray b(total, 'x');
        b.replace(offset, signature.size(), signature);
        return b;
    };
    // A signature must lie wholly within the first 1024 bytes: at 1020 its four bytes end at 1024
    // and it is found, at 1022 they would end at 1026 and it is not. When two are present the kind
    // decides, not the position, so %PDF at 900 beats JFIF at 10.
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes;
        std::optional<QString> extension;
    } cases[] = {
        {"PDF at 500", at(500, "%PDF"), "pdf"},
        {"GIF89", QByteArray("GIF89a\x01\x00\x01\x00", 10), "gif"},
        {"PNG", encoded(2, 2, NSBitmapImageFileType::PNG), "png"},
        {"JPEG", encoded(2, 2, NSBitmapImageFileType::JPEG), "jpeg"},
        {"JPEG 2000", encoded(2, 2, NSBitmapImageFileType::JPEG2000), "jp2"},
        {"a TIFF without the text", encoded(2, 2, NSBitmapImageFileType::TIFF), std::nullopt},
        {"PDF wins over JFIF", at(900, "%PDF", 1000).replace(10, 4, "JFIF"), "pdf"},
        {"within the first 1024", at(1020, "JFIF"), "jpeg"},
        {"straddling byte 1024", at(1022, "JFIF"), std::nullopt},
        {"beyond", at(1500, "%PDF"), std::nullopt},
        {"exactly a signature", QByteArray("%PDF"), "pdf"},
        {"3 bytes", QByteArray("%PD"), std::nullopt},
        {"absent", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathExtensionForData(c.bytes), c.extension) << c.what;
}

TEST(IconFamilies, TheLargestPNGOrJPEG2000MemberIsTheIcon)
{
    // Each usable member has a different side, so the width of the result names the member that
    // was chosen.
    const QByteArray png16 = encoded(16, 16, NSBitmapImageFileType::PNG);
    const QByteArray jp2_64 = encoded(64, 64, NSBitmapImageFileType::JPEG2000);
    const QByteArray png32 = encoded(32, 32, NSBitmapImageFileType::PNG);
    QByteArray brokenPNG128 = encoded(128, 128, NSBitmapImageFileType::PNG);
    // The size fields of a PNG lie in its first 33 bytes, so 60 bytes still announce 128 by 128.
    // Choosing by the announced size alone would pick this member; it has to be passed over for
    // the 32 one.
    brokenPNG128.truncate(60); // its header says 128, its pixels are gone
    // A PNG header that claims far more pixels than the budget allows.
    QByteArray hugePNG = png16;
    // Bytes 16 to 19 of a PNG hold the width and 20 to 23 the height, high byte first. Both become
    // 0x00100000 = 1048576, about 1.1 million million pixels.
    hugePNG[16] = 0x00, hugePNG[17] = 0x10, hugePNG[18] = 0x00, hugePNG[19] = 0x00;
    hugePNG[20] = 0x00, hugePNG[21] = 0x10, hugePNG[22] = 0x00, hugePNG[23] = 0x00;
    // The larger member is listed first in some rows and later in others, so the order in the
    // family must not matter. A family with no usable member gives no icon, written as side 0.
    struct Case {
        const char* what;
        std::vector<Icns::Member> members;
        int64_t side; // 0: no icon
    } cases[] = {
        {"JPEG 2000 larger than PNG", {{0x69637034, png16}, {0x69633132, jp2_64}, {0x69637035, png32}}, 64},
        {"a broken larger member", {{0x69637035, png32}, {0x69633037, brokenPNG128}}, 32},
        {"beyond the budget", {{0x69633130, hugePNG}, {0x69637034, png16}}, 16},
        {"only old members", {{0x69733332, QByteArray(300, '\x01')}}, 0},
        {"no members", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray family = Icns::family(c.members);
        auto rep = NSIconRefBitmapImageRep::imageRepWithIconFamily(family);
        EXPECT_EQ(rep ? rep->pixelsWide() : 0, c.side);
        // The same bytes also go through the general loader, which has to recognise an icon family
        // by itself and agree with the direct call on whether there is an icon.
        auto image = NSImage::initWithData(family); // the registry knows the kind
        EXPECT_EQ(image && isIconRefBitmapImage(*image), c.side != 0);
    }
    EXPECT_FALSE(NSIconRefBitmapImageRep::imageRepWithIconFamily("icns\x00\x00\x10\x00"));
}
