// The one table of representation kinds: what each kind is called, which bytes it claims, and
// the lists the image classes and the decoder's identifiers are made from.
#include <gtest/gtest.h>

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSImage.h"
#include "platform/graphics/NSImageRepRegistry.h"

namespace {

// Encodes a real bitmap, so the recognition of PNG is checked against bytes the project writes
// itself.
QByteArray tinyPNG()
{
    auto bitmap = NSBitmapImageRep::rgba8(2, 2, true);
    return bitmap->representationUsingType(NSBitmapImageFileType::PNG, {});
}

} // namespace

TEST(NSImageRepRegistry, BytesFindTheirKind)
{
    // The mark of a PDF may come after other bytes, as the case with two leading newlines shows.
    // Text without a known mark and empty data both have to yield no row.
    const struct {
        QByteArray bytes;
        const char* kind; // nullptr: no kind takes them
    } cases[] = {
        {tinyPNG(), "png"},
        {QByteArray("%PDF-1.4\n%junk"), "pdf"},
        {QByteArray("\n\n%PDF-1.7 after leading junk"), "pdf"},
        {QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n"), "eps"},
        {QByteArray("\xC5\xD0\xD3\xC6", 4) + QByteArray(26, '\0'), "eps"},
        {QByteArray("GIF89a"), "gif"},
        {QByteArray("plain text, no picture"), nullptr},
        {QByteArray(), nullptr},
    };
    for (const auto& c : cases) {
        const auto row = NSImageRepRegistry::kindForData(c.bytes);
        if (!c.kind) {
            // Printed as hex because the bytes need not be text. The continue keeps an absent row
            // from being dereferenced below.
            EXPECT_FALSE(row) << c.bytes.left(12).toHex().constData();
            continue;
        }
        ASSERT_TRUE(row) << c.kind;
        EXPECT_EQ(row->name, QLatin1String(c.kind));
    }
    EXPECT_EQ(NSImageRepRegistry::kindForData("%PDF-1.4\n")->kind, NSImageRepKind::PDF);
}

TEST(NSImageRepRegistry, ExtensionsAndNamesLeadToTheirRow)
{
    // Case is ignored, and several extensions may share a row: AVIF leads to heif, and Ai to eps.
    for (const auto& [ext, kind] : {std::pair{"JPG", "jpeg"}, {"tif", "tiff"}, {"AVIF", "heif"}, {"j2k", "jp2"},
                                    {"Ai", "eps"}, {"pdf", "pdf"}}) {
        const auto row = NSImageRepRegistry::kindForExtension(QString::fromLatin1(ext));
        ASSERT_TRUE(row) << ext;
        EXPECT_EQ(row->name, QLatin1String(kind)) << ext;
        // Looking up by name must arrive at the same row as looking up by extension.
        EXPECT_EQ(NSImageRepRegistry::kindNamed(QLatin1String(kind)), row);
    }
    EXPECT_FALSE(NSImageRepRegistry::kindForExtension("txt"));
    EXPECT_FALSE(NSImageRepRegistry::kindForExtension(""));
    EXPECT_FALSE(NSImageRepRegistry::kindNamed("xbm"));
}

TEST(NSImageRepRegistry, FileTypesListExtensionsInBothCasesAndTypeCodes)
{
    // Type codes appear in single quotes and are padded with spaces to four characters, as in 'BMP
    // ' and 'jp2 '.
    const QStringList bitmaps = NSImageRepRegistry::fileTypes(NSImageRepKind::Bitmap);
    for (const char* t : {"jpg", "JPG", "jpeg", "png", "TIFF", "tif", "gif", "bmp", "webp", "jp2", "j2k", "heic",
                          "HEIF", "avif", "'JPEG'", "'PNGf'", "'BMP '", "'jp2 '"})
        EXPECT_TRUE(bitmaps.contains(QString::fromLatin1(t))) << t;
    // The list is searched for whole entries, so the presence of "jpeg" does not count as "jpe".
    EXPECT_FALSE(bitmaps.contains("jpe"));
    EXPECT_FALSE(bitmaps.contains("pdf"));

    QStringList all = NSImage::imageFileTypes();
    EXPECT_EQ(all.mid(0, bitmaps.size()), bitmaps) << "bitmap kinds come first";
    for (const char* t : {"pdf", "PDF", "'PDF '", "eps", "EPSI", "ps", "PS", "ai", "AI", "'EPSF'"})
        EXPECT_TRUE(all.contains(QString::fromLatin1(t))) << t;
    // removeDuplicates changes the list and returns how many entries it took out, so zero means
    // that no entry was listed twice.
    EXPECT_EQ(all.removeDuplicates(), 0);
}

TEST(NSImageRepRegistry, TheDecoderReadsTheBitmapIdentifiersOnly)
{
    const QStringList ids = CGImageSourceCopyTypeIdentifiers();
    // An exact count: a change to the identifiers of the bitmap kinds has to be matched here.
    EXPECT_EQ(ids.size(), 12);
    EXPECT_TRUE(ids.contains("com.compuserve.gif"));
    EXPECT_FALSE(ids.contains("com.adobe.pdf"));
    // The registry lists the PDF identifier, but the decoder's list leaves it out because PDF is
    // not a bitmap kind.
    EXPECT_TRUE(NSImageRepRegistry::typeIdentifiers().contains("com.adobe.pdf"));
    EXPECT_EQ(NSImageRepRegistry::mimeTypesForTypeIdentifier("public.png"), QStringList{"image/png"});
    EXPECT_TRUE(NSImageRepRegistry::mimeTypesForTypeIdentifier("public.avif").contains("image/avif"));
    EXPECT_TRUE(NSImageRepRegistry::mimeTypesForTypeIdentifier("public.nothing").isEmpty());
}

TEST(NSImageRepRegistry, AKindRegisteredLaterIsOneRowAndClaimsItsBytesFirst)
{
    // A kind that claims bytes PNG claims too (as a more particular reader would).
    static const QByteArray png = tinyPNG();
    // The claim matches these exact bytes only. It can use png without capturing it because png is
    // static, which also keeps it alive for as long as the row. Nothing here takes the row out
    // again, so tests expecting plain "png" for the same bytes come earlier.
    NSImageRepRegistry::registerKind(
        {QStringLiteral("test-png-flavour"), NSImageRepKind::Custom,
         [](const QByteArray& d) { return d == png; },
         [](const QByteArray&, bool) { return std::vector<std::shared_ptr<NSImageRep>>{NSBitmapImageRep::rgba8(7, 3)}; },
         {"tpng"}, {"'TPNG'"}, {"org.example.test-png"}, {"image/x-test-png"}});
    EXPECT_EQ(NSImageRepRegistry::kindForData(png)->name, "test-png-flavour");
    // One byte more and the new kind no longer claims the data, so it falls through to the
    // ordinary PNG row.
    EXPECT_EQ(NSImageRepRegistry::kindForData(tinyPNG().append('\0'))->name, "png");
    const auto image = NSImage::initWithData(png);
    ASSERT_TRUE(image);
    // The encoded picture is 2 pixels wide and the registered reader returns 7, so a width of 7
    // shows which reader made the image.
    EXPECT_EQ(image->representations().front()->pixelsWide(), 7);
    // Only "tpng" was registered; the upper-case form is added when the list is made.
    EXPECT_TRUE(NSImage::imageFileTypes().contains("TPNG"));
    EXPECT_TRUE(NSImage::imageFileTypes().contains("'TPNG'"));
    EXPECT_EQ(NSImageRepRegistry::kindForExtension("tpng")->name, "test-png-flavour");
}
