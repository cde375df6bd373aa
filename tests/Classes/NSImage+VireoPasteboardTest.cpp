// Pictures on pasteboards: telling whether one offers a picture, loading pictures and icons
// from it, and copying an image there as TIFF.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <tiffio.h>

#include "Classes/NSImage+Vireo.h"
#include "Classes/NSPasteboard+Vireo.h"
#include "platform/app/NSPasteboard.h"
#include "platform/foundation/Icns.h"
#include "tests/support/Pixels.h"
#include "tests/support/TestPDF.h"

using namespace NSImageVireoExtensions;
using VireoPasteboardSupport::copyToPasteboard;
using namespace testpixels;

namespace {

// Every pixel spells out its own position: red is x * 20, green y * 20, blue 90, so one pixel read
// back after a round trip shows both that the values survived and that rows and columns kept their
// order. Red and green stay within 255 only up to x or y of 12; the larger pictures in these tests
// are compared by size alone.
NSImagePtr picture(int64_t w, int64_t h)
{
    auto rep = NSBitmapImageRep::rgba8(w, h, false);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            setPixel(*rep, x, y, {int(x * 20), int(y * 20), 90, 255});
    auto image = NSImage::initWithSize(NSMakeSize(double(w), double(h)));
    image->addRepresentation(rep);
    return image;
}

QByteArray png(int64_t w, int64_t h)
{
    return bitmapImageRep(*picture(w, h))->representationUsingType(NSBitmapImageFileType::PNG, {});
}

// A fresh in-memory pasteboard holding the types, with data for those given.
std::shared_ptr<NSPasteboard> board(const QStringList& types, const QHash<QString, QVariant>& values = {})
{
    // The types are declared before the data is set, in the order the caller lists them. A type
    // listed without a value stays declared but empty, which several cases rely on.
    auto pb = NSPasteboard::pasteboardWithUniqueName();
    pb->declareTypes(types, nullptr);
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Byte arrays go in as raw data; the lists of file names and URLs go in as property lists.
        if (it->typeId() == QMetaType::QByteArray)
            pb->setData(it->toByteArray(), it.key());
        else
            pb->setPropertyList(*it, it.key());
    }
    return pb;
}

const QString kFiles = QString(NSFilenamesPboardType), kURL = QString(NSURLPboardType);

} // namespace

TEST(PasteboardPictures, TheFirstListedTypeDecidesWithoutReadingPictureData)
{
    // The test creates none of the named files, so the answers for file names and file URLs rest
    // on the name. A declared picture type is enough without data, while a list of files has to be
    // read and must name exactly one image. In the PNG row the two file names are declared first
    // and would mean no, so it is not the order of declaration that decides.
    struct Case {
        const char* what;
        std::shared_ptr<NSPasteboard> pasteboard;
        bool picture;
    } cases[] = {
        {"one image file", board({kFiles}, {{kFiles, QVariantList{"/tmp/a.jpg"}}}), true},
        {"two image files", board({kFiles}, {{kFiles, QVariantList{"/tmp/a.jpg", "/tmp/b.png"}}}), false},
        {"one text file", board({kFiles}, {{kFiles, QVariantList{"/tmp/notes.txt"}}}), false},
        {"file names declared, none given", board({kFiles}), false},
        {"PDF declared, no data at all", board({QString(NSPDFPboardType)}), true},
        {"PNG before two file names", board({kFiles, "public.png"}, {{kFiles, QVariantList{"/a.png", "/b.png"}}}), true},
        {"icon family type", board({QString(CorePasteboardFlavorTypeICNS)}), true},
        {"file URL of an image", board({kURL}, {{kURL, QVariantList{"file:///tmp/a%20b.tiff", ""}}}), true},
        {"file URL of a text", board({kURL}, {{kURL, QVariantList{"file:///tmp/a.txt", ""}}}), false},
        {"web URL of an image", board({kURL}, {{kURL, QVariantList{"http://example.com/a.png", ""}}}), false},
        {"only a string", board({QString(NSStringPboardType)}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canProbablyInitWithPasteboard(c.pasteboard.get()), c.picture) << c.what;
    EXPECT_FALSE(canProbablyInitWithPasteboard(nullptr));
}

TEST(PasteboardPictures, IconsComeFromTheNamedFileElseTheIconDataElseThePicture)
{
    QTemporaryDir dir;
    // Each source holds a picture of a different size, 5 by 3 in the file and 64 by 64 as the
    // largest icon member, so the size of the result tells which source was used.
    const QString file = dir.filePath("picture.png");
    {
        // The inner scope closes the file, which writes out its buffered bytes before anything
        // reads it by name.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png(5, 3));
    }
    const QString pipe = dir.filePath("pipe.png");
    // Opening a pipe for reading waits until somebody writes to it, so code that went by the .png
    // name alone would hang here instead of returning nothing.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray icon = Icns::family({{0x69637034, png(16, 16)}, {0x69637036, png(64, 64)}});
    const QString icns = QString(CorePasteboardFlavorTypeICNS);
    struct Case {
        const char* what;
        std::shared_ptr<NSPasteboard> pasteboard;
        NSSize size; // zero: nothing
    } cases[] = {
        {"the file wins over icon data", board({kFiles, icns}, {{kFiles, QVariantList{file}}, {icns, icon}}), {5, 3}},
        {"icon data, its largest member", board({icns}, {{icns, icon}}), {64, 64}},
        {"two files: the icon data", board({kFiles, icns}, {{kFiles, QVariantList{file, file}}, {icns, icon}}),
         {64, 64}},
        {"broken icon data: the PNG", board({icns, "public.png"}, {{icns, QByteArray("icns\0\0\0\x09x", 9)},
                                                                   {"public.png", png(7, 2)}}),
         {7, 2}},
        {"nothing to read", board({icns}, {{icns, QByteArray()}}), {0, 0}},
        {"a document as icon data is not opened", board({icns}, {{icns, testpdf::document({"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 10] >>"})}}),
         {0, 0}},
        {"a document as PNG data is not opened", board({"public.png"}, {{"public.png", QByteArray("%!PS\n")}}),
         {0, 0}},
        {"a pipe named like a picture is not read", board({kFiles}, {{kFiles, QVariantList{pipe}}}), {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = initWithPasteboardIcon(*c.pasteboard);
        // No image is turned into the zero size, which the table uses for "nothing".
        EXPECT_EQ(image ? image->size() : NSZeroSize, c.size);
    }
}

TEST(PasteboardPictures, CopyingReplacesTheTypesByLZWTIFFOrLeavesThePasteboardAlone)
{
    auto pb = board({QString(NSStringPboardType), QString(NSPDFPboardType)}, {{QString(NSStringPboardType), QByteArray("s")}});
    // The change count also reveals a declaration that happened to leave the same types behind,
    // which comparing the types would miss.
    const int64_t before = pb->changeCount();
    // An image without representations has nothing to encode, so the copy has to fail before it
    // touches the pasteboard.
    EXPECT_FALSE(copyToPasteboard(*NSImage::initWithSize(NSMakeSize(4, 4)), *pb)); // no TIFF bytes
    EXPECT_EQ(pb->changeCount(), before);
    EXPECT_EQ(pb->types().size(), 2);
    EXPECT_EQ(pb->stringForType(QString(NSStringPboardType)), "s");

    auto image = picture(6, 4);
    ASSERT_TRUE(copyToPasteboard(*image, *pb));
    EXPECT_EQ(pb->types(), QStringList{QString(NSTIFFPboardType)});
    const auto tiff = pb->dataForType(QString(NSTIFFPboardType));
    ASSERT_TRUE(tiff);
    auto back = NSBitmapImageRep::initWithData(*tiff);
    ASSERT_TRUE(back);
    // The last pixel of the 6 by 4 picture: 5 * 20 = 100 and 3 * 20 = 60.
    EXPECT_EQ(pixel(*back, 5, 3), (Px{100, 60, 90, 255}));
    // "II" marks a TIFF in little-endian byte order.
    EXPECT_EQ(tiff->mid(0, 2), "II");
    // The compression tag (259) holds 5, LZW.
    QTemporaryDir dir;
    const QString path = dir.filePath("x.tiff");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(*tiff);
    // Closed first, because libtiff opens the file by its path and would otherwise miss bytes
    // still in the buffer.
    f.close();
    TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "r");
    ASSERT_TRUE(t);
    // libtiff writes this tag through an untyped argument list, so the variable must be exactly 16
    // bits wide.
    uint16_t compression = 0;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    TIFFClose(t);
    EXPECT_EQ(compression, COMPRESSION_LZW);

    // Asked for data of a type: TIFF only.
    auto asked = board({QString(NSTIFFPboardType), QString(NSPDFPboardType)});
    // A request for a type other than TIFF has to leave that type without data, even though it was
    // declared.
    pasteboard(*image, *asked, QString(NSPDFPboardType));
    EXPECT_FALSE(asked->dataForType(QString(NSPDFPboardType)));
    pasteboard(*image, *asked, QString(NSTIFFPboardType));
    EXPECT_TRUE(NSBitmapImageRep::initWithData(*asked->dataForType(QString(NSTIFFPboardType))));
}

TEST(PasteboardPictures, ACopyTravelsThroughTheClipboardAsTIFFAndPNG)
{
    auto general = NSPasteboard::generalPasteboard();
    if (!general)
        GTEST_SKIP() << "needs a QGuiApplication";
    auto image = picture(9, 5);
    ASSERT_TRUE(copyToPasteboard(*image, *general));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_TRUE(mime->formats().contains("image/tiff"));
    auto asPNG = NSBitmapImageRep::initWithData(mime->data("image/png")); // as another program reads it
    ASSERT_TRUE(asPNG);
    // The last pixel of the 9 by 5 picture: 8 * 20 = 160 and 4 * 20 = 80.
    EXPECT_EQ(pixel(*asPNG, 8, 4), (Px{160, 80, 90, 255}));
    EXPECT_TRUE(canProbablyInitWithPasteboard(general.get()));
    auto pasted = NSImage::initWithPasteboard(*general);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->size(), NSMakeSize(9, 5));

    // A picture another program copied as PNG.
    auto* foreign = new QMimeData;
    // The data is put on the clipboard directly through Qt, so the pasteboard sees content it did
    // not declare itself.
    foreign->setData("image/png", png(3, 2));
    // The clipboard takes ownership of the object, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(foreign);
    EXPECT_TRUE(canProbablyInitWithPasteboard(general.get()));
    auto theirs = initWithPasteboardIcon(*general);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->size(), NSMakeSize(3, 2));
}
