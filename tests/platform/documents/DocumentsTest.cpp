/*
 * Builds small PDF and PostScript documents in memory, turns them into image representations and
 * checks single pixels against positions worked out by hand. In the rendering tests bytes go to
 * representationsForData, its one representation draws into a bitmap, and pixelAt reads that.
 * Input that cannot be read or converted has to give an empty list. Tests that convert PostScript
 * need the gs program and are skipped without it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <array>

#include "platform/documents/Documents.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSColor.h"
#include "tests/support/TestPDF.h"

namespace {

using Pixel = std::array<int, 4>;

// Expects four bytes a pixel, red first and alpha last. Rows are found through bytesPerRow because
// a row may be padded. The coordinates are not checked, so they must lie inside the bitmap.
Pixel pixelAt(const NSBitmapImageRep& b, int64_t x, int64_t y)
{
    const unsigned char* p = b.bitmapData() + y * b.bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A one-page PDF, 200 × 100 points, with a red rectangle from (20, 10) to (80, 40) and a
// half-transparent blue one from (120, 60) to (180, 90) in the page's own coordinates (origin
// bottom left), the cross-reference table computed.
QByteArray onePagePDF(int rotate)
{
    const QByteArray content = "1 0 0 rg 20 10 60 30 re f\n/Half gs 0 0 1 rg 120 60 60 30 re f\n";
    // The references 2 0 R, 3 0 R and 4 0 R count places in this list from one, so a new object
    // belongs at the end.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate " + QByteArray::number(rotate) +
            " /Resources << /ExtGState << /Half << /ca 0.5 >> >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    return testpdf::document(objects);
}

// An EPS of 100 × 50 points whose left half is blue.
const QByteArray kEPS = "%!PS-Adobe-3.0 EPSF-3.0\n"
                        "%%BoundingBox: 10 20 110 70\n"
                        "%%EndComments\n"
                        "0 0 1 setrgbcolor\n"
                        "10 20 50 50 rectfill\n"
                        "showpage\n"
                        "%%EOF\n";

// Puts the DOS binary header before the PostScript: 4 signature bytes, six 32-bit numbers and 2
// checksum bytes make 4 + 24 + 2 = 30, the offset written first. Zero offsets and lengths mean no
// preview; FFFF means no checksum.
QByteArray dosBinaryEPS(const QByteArray& ps)
{
    auto le32 = [](uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(b, 4);
    };
    QByteArray header("\xC5\xD0\xD3\xC6", 4);
    header += le32(30) + le32(uint32_t(ps.size())) + le32(0) + le32(0) + le32(0) + le32(0) + QByteArray("\xFF\xFF", 2);
    return header + ps;
}

bool haveGhostscript() { return !QStandardPaths::findExecutable("gs").isEmpty(); }

} // namespace

// One rotation with its displayed size and three probes. The probes lie well inside their areas,
// so smoothed edges cannot change them.
struct PageCase {
    int rotate;
    double width, height;     // points, as displayed
    std::array<int, 2> red;   // at twice the point size, top-left origin
    std::array<int, 2> clear; // where a wrong rotation or flip would put red
    std::array<int, 2> half;  // inside the half-transparent blue
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << "rotated " << c.rotate; }

class PDFPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(PDFPage, RendersAtTheAskedSizeOnAClearBackground)
{
    const PageCase c = GetParam();
    const auto reps = documents::representationsForData(onePagePDF(c.rotate));
    ASSERT_EQ(reps.size(), 1u);
    const auto& rep = reps.front();
    EXPECT_EQ(rep->className(), "NSPDFImageRep");
    EXPECT_EQ(rep->kind(), NSImageRepKind::PDF);
    EXPECT_EQ(rep->size(), NSMakeSize(c.width, c.height));
    EXPECT_EQ(rep->pixelsWide(), int64_t(c.width));
    EXPECT_EQ(rep->pixelsHigh(), int64_t(c.height));
    EXPECT_TRUE(rep->hasAlpha());

    const auto pixels = rep->pixelsForDrawing(2 * c.width, 2 * c.height, 1.0);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->pixelsWide(), int64_t(2 * c.width));
    ASSERT_EQ(pixels->pixelsHigh(), int64_t(2 * c.height));
    // pixelAt depends on format 0: integer samples, premultiplied, with alpha last.
    EXPECT_EQ(pixels->bitmapFormat(), 0u);
    EXPECT_EQ(pixelAt(*pixels, c.red[0], c.red[1]), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*pixels, c.clear[0], c.clear[1]), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(*pixels, 1, 1), (Pixel{0, 0, 0, 0}));
    // Half of 255 is 127.5, and blue is premultiplied by that alpha, so both come near 128; blue
    // left unpremultiplied would be 255.
    const Pixel half = pixelAt(*pixels, c.half[0], c.half[1]);
    EXPECT_NEAR(half[3], 128, 2);
    EXPECT_NEAR(half[2], 128, 2);
    EXPECT_EQ(half[0], 0);
}

TEST(Documents, APageOnOpaquePaperIsRenderedOntoItAndMatchesTheClearPageLaidOnIt)
{
    const auto reps = documents::representationsForData(onePagePDF(0));
    ASSERT_EQ(reps.size(), 1u);
    const auto clear = reps.front()->pixelsForDrawing(400, 200, 1.0);
    const auto onWhite = reps.front()->pixelsForDrawingOnPaper(400, 200, 1.0, NSColor(1, 1, 1, 1));
    ASSERT_TRUE(clear && onWhite);
    ASSERT_EQ(onWhite->pixelsWide(), clear->pixelsWide());
    ASSERT_EQ(onWhite->pixelsHigh(), clear->pixelsHigh());
    // White shows through by 255 minus alpha: the half-transparent blue (0, 0, 128, 128) becomes
    // (127, 127, 255). The largest difference is kept and compared once with the allowance for
    // rounding.
    int worst = 0;
    for (int64_t y = 0; y < clear->pixelsHigh(); ++y)
        for (int64_t x = 0; x < clear->pixelsWide(); ++x) {
            const Pixel c = pixelAt(*clear, x, y), w = pixelAt(*onWhite, x, y);
            ASSERT_EQ(w[3], 255);
            for (int k = 0; k < 3; ++k) // premultiplied colour over white
                worst = std::max(worst, std::abs(w[k] - (c[k] + 255 - c[3])));
        }
    EXPECT_LE(worst, 2);
    // Any opaque paper shows where the page leaves it bare, under the half-transparent blue too.
    const auto onGreen = reps.front()->pixelsForDrawingOnPaper(400, 200, 1.0, NSColor(0, 1, 0, 1));
    ASSERT_TRUE(onGreen);
    EXPECT_EQ(pixelAt(*onGreen, 1, 1), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(*onGreen, 100, 150), (Pixel{255, 0, 0, 255}));
    // Blue of alpha 0.5 leaves about 128 of the green paper's 255 and adds about 128 of its own.
    const Pixel half = pixelAt(*onGreen, 300, 50);
    EXPECT_NEAR(half[1], 128, 2);
    EXPECT_NEAR(half[2], 128, 2);
}

// Red's centre is (50, 25) in page points. Unrotated, its distance from the top is 100 - 25 = 75,
// doubled (100, 150); without the flip it would be at the clear probe (100, 50). Turned 90 degrees
// clockwise, (x, y) lands at (y, x) from the top left, so red is at (25, 50), doubled (50, 100).
INSTANTIATE_TEST_SUITE_P(Rotation, PDFPage,
                         ::testing::Values(PageCase{0, 200, 100, {100, 150}, {100, 50}, {300, 50}},
                                           PageCase{90, 100, 200, {50, 100}, {150, 100}, {150, 300}}));

TEST(Documents, RecognizesDocumentsByContent)
{
    EXPECT_TRUE(documents::isPDFData(onePagePDF(0)));
    EXPECT_FALSE(documents::isPostScriptData(onePagePDF(0)));
    EXPECT_TRUE(documents::isPostScriptData(kEPS));
    EXPECT_TRUE(documents::isPostScriptData(dosBinaryEPS(kEPS)));
    EXPECT_FALSE(documents::isPDFData(kEPS));
    EXPECT_FALSE(documents::isPDFData("GIF89a"));
    EXPECT_FALSE(documents::isPostScriptData(""));

    // A PDF signature alone is not enough: the second entry has no objects after it, and the third
    // is cut off before its page object.
    for (const QByteArray& bad : {QByteArray(), QByteArray("%PDF-1.4\nnot really a document\n"),
                                  onePagePDF(0).left(60), QByteArray("plain text")})
        EXPECT_TRUE(documents::representationsForData(bad).empty()) << bad.left(20).constData();
}

TEST(Documents, PostScriptIsConvertedThroughGhostscript)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "no Ghostscript";
    // Both wrappings must give the same picture, while EPSRepresentation has to return the bytes
    // as handed in, binary header included.
    for (const QByteArray& bytes : {kEPS, dosBinaryEPS(kEPS)}) {
        const auto reps = documents::representationsForData(bytes);
        ASSERT_EQ(reps.size(), 1u);
        const auto eps = std::dynamic_pointer_cast<NSEPSImageRep>(reps.front());
        ASSERT_TRUE(eps);
        EXPECT_EQ(eps->className(), "NSEPSImageRep");
        EXPECT_EQ(eps->kind(), NSImageRepKind::EPS);
        // The file gives two corners, (10, 20) and (110, 70), but the rectangle holds a size: 110
        // - 10 = 100 and 70 - 20 = 50.
        EXPECT_EQ(eps->boundingBox(), NSMakeRect(10, 20, 100, 50));
        EXPECT_NEAR(eps->size().width, 100, 1);
        EXPECT_NEAR(eps->size().height, 50, 1);
        EXPECT_EQ(eps->EPSRepresentation(), bytes);
        const auto pixels = eps->pixelsForDrawing(200, 100, 1.0);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->pixelsWide(), 200);
        EXPECT_EQ(pixelAt(*pixels, 50, 50), (Pixel{0, 0, 255, 255}));
        EXPECT_EQ(pixelAt(*pixels, 150, 50)[3], 0);
    }
    EXPECT_TRUE(documents::representationsForData("%!PS\n/undefinedname-here ]] exec\n").empty());
}

TEST(Documents, RunawayPostScriptIsStoppedByTheTimeLimit)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "no Ghostscript";
    const int kept = NSEPSImageRep::conversionTimeLimit();
    // The limit is in milliseconds, like the timer it is compared with. It is static and outlives
    // this test, so it is put back before the first check.
    NSEPSImageRep::setConversionTimeLimit(1500);
    QElapsedTimer timer;
    timer.start();
    const auto reps = documents::representationsForData("%!PS\n{ 1 pop } loop\n");
    const qint64 elapsed = timer.elapsed();
    NSEPSImageRep::setConversionTimeLimit(kept);
    EXPECT_TRUE(reps.empty());
    EXPECT_LT(elapsed, kept); // stopped by the short limit, not by the default one
}

TEST(Documents, PostScriptCannotTouchFilesOutsideItsOwnFolder)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "no Ghostscript";
    // A folder under the system's temporary folder, where Ghostscript's safe mode alone
    // would let a program create, delete and read files.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString secret = outside.filePath(QStringLiteral("secret"));
    const QString victim = outside.filePath(QStringLiteral("victim"));
    const QString written = outside.filePath(QStringLiteral("written"));
    // Both files must exist beforehand, or a failed open and an absent victim would prove nothing.
    for (const QString& p : {secret, victim}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("kept\n") == 5);
    }
    // Blue when the secret could not be opened, red when it could.
    const QByteArray ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%EndComments\n"
                          "{ (" + written.toUtf8() + ") (w) file dup (x) writestring closefile } stopped pop\n"
                          "{ (" + victim.toUtf8() + ") deletefile } stopped pop\n"
                          "/leaked false def\n"
                          "{ (" + secret.toUtf8() + ") (r) file pop /leaked true def } stopped pop\n"
                          "leaked { 1 0 0 } { 0 0 1 } ifelse setrgbcolor 0 0 100 50 rectfill\n"
                          "showpage\n%%EOF\n";
    // Each attempt runs under stopped, which catches the error of a refused operator so that the
    // program still paints its page. The flag turns true only after file has succeeded, so the
    // colour reports the outcome.
    const auto reps = documents::representationsForData(ps);
    ASSERT_EQ(reps.size(), 1u);
    const auto eps = std::dynamic_pointer_cast<NSEPSImageRep>(reps.front());
    ASSERT_TRUE(eps);
    const auto pixels = eps->pixelsForDrawing(100, 50, 1.0);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixelAt(*pixels, 50, 25), (Pixel{0, 0, 255, 255}));
    EXPECT_FALSE(QFile::exists(written));
    EXPECT_TRUE(QFile::exists(victim));
}
