// The file intake and the thumbnail job, run in this process on real files: naming modes,
// output modes, the walk over folders, links and aliases, and bad input.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "ApplicationDelegate.h"
#include "PreferencesPanel.h"
#include "platform/app/NSRunLoop.h"
#include "platform/foundation/CoreServices.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/TypeCodes.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/AppTestSupport.h"

using namespace apptest;

namespace {

// Googletest builds a new fixture for each test, so each starts with an empty settings folder, an
// empty picture folder and its own delegate. The delegate is built before SetUp redirects the
// settings, and tests change settings between two calls, so they count on it reading them while it
// works.
class ThumbnailJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest leave out the test body, so no test runs
        // against a folder that could not be made.
        ASSERT_TRUE(config_.isValid() && dir_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", config_.filePath(QStringLiteral("cache")).toLocal8Bit());
        // The reset comes after the variables are set, so that the defaults are not still tied to
        // the folder an earlier test used.
        NSUserDefaults::resetStandardUserDefaults();
    }
    // TearDown runs before the members are destroyed, so the shared defaults are reset while the
    // folder behind them still exists.
    void TearDown() override { NSUserDefaults::resetStandardUserDefaults(); }

    // Writes into the process-wide defaults, not into the delegate. A value stays in force for the
    // rest of the test until it is set again, so the order of calls within a test matters.
    void set(const char* key, const QVariant& value)
    {
        NSUserDefaults::standardUserDefaults().setObject(value, QString::fromLatin1(key));
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Members are destroyed in reverse order: the delegate goes first, then the two folders, which
    // delete their contents.
    QTemporaryDir config_, dir_;
    ApplicationDelegate delegate_;
};

} // namespace

// Runs the same picture through each naming mode. The file holds PNG data even when it is named
// .jpeg, which is why the type code used for the bare name is the PNG one.
TEST_F(ThumbnailJob, NamingModesBuildThePathBesideTheSource)
{
    struct Case {
        int mode;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {0, "Beach.jpeg", "_thumbBeach.png"},
        {1, "Beach.jpeg", "Beach_thumb.png"},
        {2, "Beach.jpeg", "_thumb/Beach.png"},
        {7, "Beach.jpeg", "_thumb/Beach.png"}, // any other value: subfolder
        {1, "Beach", "Beach_thumb.png"},       // no extension: the name is taken whole
    };
    set("filetype", 4);
    for (const Case& c : cases) {
        // The folder is emptied for each case because two cases expect the same path: a
        // _thumb/Beach.png left by mode 2 would let mode 7 pass without writing anything.
        QDir(path(QString())).removeRecursively();
        QDir().mkpath(path(QString()));
        const QString source = path(QString::fromLatin1(c.source));
        ASSERT_TRUE(writePicture(source, 300, 200, "PNG"));
        // A name without an extension is known as a picture by its type code alone.
        if (!QString::fromLatin1(c.source).contains(QLatin1Char('.')) && !setTypeCode(source, QStringLiteral("PNGf")))
            GTEST_SKIP() << "this file system keeps no type codes";
        set("extensionFormat", c.mode);
        EXPECT_TRUE(delegate_.processFile(source)) << c.source;
        const QString target = path(QString::fromLatin1(c.expected));
        EXPECT_TRUE(QFileInfo::exists(target)) << c.expected;
        // The longer side becomes 128 and the other follows: 200 * 128 / 300 = 85.3, which comes
        // out as 85.
        EXPECT_EQ(imageSize(target), QSize(128, 85)) << c.expected;
    }
}

TEST_F(ThumbnailJob, OutputTypesSizesAndReplacement)
{
    const QString source = path(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writePicture(source, 1000, 500, "JPEG"));
    // Pairs each "filetype" value with the extension its thumbnail must carry. All six are made
    // from one source, and differ in name by the extension alone.
    const std::pair<int, const char*> types[] = {{0, "tiff"}, {1, "bmp"}, {2, "gif"},
                                                 {3, "jpg"},  {4, "png"}, {5, "jp2"}};
    for (auto [type, ext] : types) {
        set("filetype", type);
        EXPECT_TRUE(delegate_.processFile(source)) << ext;
        const QString target = path(QStringLiteral("photo_thumb.") + QLatin1String(ext));
        // Fatal, because the size check below has nothing to decode when the file is missing.
        ASSERT_TRUE(QFileInfo::exists(target)) << ext;
        EXPECT_EQ(decodedSize(target), QSize(128, 64)) << ext;
    }
    // An existing thumbnail is replaced; sizing by scale.
    set("filetype", 4);
    set("sizing", 1);
    set("scale", 0.25);
    EXPECT_TRUE(delegate_.processFile(source));
    // 1000 x 500 at 0.25 is 250 x 125. The loop above already left a 128 x 64 photo_thumb.png
    // here, so this size also proves that the old file was replaced.
    EXPECT_EQ(imageSize(path(QStringLiteral("photo_thumb.png"))), QSize(250, 125));
    set("scale", 0.0001); // rounds to nothing: no thumbnail
    // 1000 * 0.0001 is 0.1 and 500 * 0.0001 is 0.05, so both sides round to zero. The
    // photo_thumb.png of the previous step still exists, so only the answer is checked.
    EXPECT_FALSE(delegate_.processFile(source));
}

TEST_F(ThumbnailJob, TransparencyIsWhiteForJPEGAndKeptForPNG)
{
    const QString source = path(QStringLiteral("badge.png"));
    QImage q(200, 100, QImage::Format_ARGB32);
    q.fill(Qt::transparent);
    // Only the left 100 columns are painted; the right half stays transparent. Scaled from 200 to
    // 128 wide, the border falls at x = 64, so the samples at x = 20 and x = 110 lie well inside
    // either half.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            q.setPixelColor(x, y, QColor(200, 0, 0));
    ASSERT_TRUE(q.save(source));
    set("filetype", 3);
    ASSERT_TRUE(delegate_.processFile(source));
    const QImage jpeg(path(QStringLiteral("badge_thumb.jpg")));
    // JPEG is lossy, so the two samples are held to thresholds, not to exact colours. A
    // transparent area written as black would give a gray value near 0.
    EXPECT_GT(qGray(jpeg.pixel(110, 30)), 245); // was transparent: white
    EXPECT_GT(qRed(jpeg.pixel(20, 30)), 180);
    set("filetype", 4);
    ASSERT_TRUE(delegate_.processFile(source));
    const QImage png(path(QStringLiteral("badge_thumb.png")));
    // PNG keeps alpha exactly, so fully transparent and fully opaque are compared as 0 and 255.
    EXPECT_EQ(qAlpha(png.pixel(110, 30)), 0);
    EXPECT_EQ(qAlpha(png.pixel(20, 30)), 255);
}

TEST_F(ThumbnailJob, DocumentsLieOnWhite)
{
    const QString pdf = path(QStringLiteral("leaflet.pdf"));
    ASSERT_TRUE(writeFile(pdf, onePagePDF(200, 100)));
    set("filetype", 4);
    ASSERT_TRUE(delegate_.processFile(pdf));
    const QImage t(path(QStringLiteral("leaflet_thumb.png")));
    ASSERT_EQ(t.size(), QSize(128, 64));
    // qRgb sets alpha to 255, so this comparison fails for a transparent background as well as for
    // a tinted one.
    EXPECT_EQ(t.pixel(2, 2), qRgb(255, 255, 255)); // outside the drawn rectangle: the page's white
    EXPECT_GT(qBlue(t.pixel(64, 32)), 150);        // inside: the page's blue rectangle
    EXPECT_LT(qRed(t.pixel(64, 32)), 100);
}

// Compares whole output files for different "sharpen" values. 4 and -1, just outside the range,
// must give the same bytes as 0, while 1 and 3 must differ from each other and 1 from the plain
// result.
TEST_F(ThumbnailJob, SharpeningOnlyForItsThreeValues)
{
    const QString source = path(QStringLiteral("detail.png"));
    QImage q(256, 256, QImage::Format_RGB32);
    // A checkerboard of 8-pixel squares, which halving to 128 turns into 4-pixel squares, gives
    // sharpening plenty of edges to change; a flat picture would look the same with or without it.
    // The grays 30 and 220 leave room for overshoot on both sides.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            q.setPixel(x, y, ((x / 8 + y / 8) % 2) ? qRgb(220, 220, 220) : qRgb(30, 30, 30));
    ASSERT_TRUE(q.save(source));
    set("filetype", 1); // BMP: lossless, so bytes compare
    // Every call writes to the same path. If processFile failed, the bytes read would be those of
    // the previous call, so its answer is checked before the file is read.
    auto thumbnailWith = [&](int sharpen) {
        set("sharpen", sharpen);
        EXPECT_TRUE(delegate_.processFile(source));
        return readFile(path(QStringLiteral("detail_thumb.bmp")));
    };
    const QByteArray plain = thumbnailWith(0);
    EXPECT_EQ(thumbnailWith(4), plain);
    EXPECT_EQ(thumbnailWith(-1), plain);
    EXPECT_NE(thumbnailWith(1), plain);
    EXPECT_NE(thumbnailWith(3), thumbnailWith(1));
}

TEST_F(ThumbnailJob, OutputModes)
{
    const QString source = path(QStringLiteral("pic.png"));
    ASSERT_TRUE(writePicture(source, 300, 150, "PNG"));
    set("filetype", 4);

    set("create", 5); // no such mode: nothing written, NO
    EXPECT_FALSE(delegate_.processFile(source));
    // The answer alone would not show a file written before the mode was refused.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("pic_thumb.png"))));

    set("create", 1); // the thumbnail and an icon on it
    EXPECT_TRUE(delegate_.processFile(source));
    const QString thumb = path(QStringLiteral("pic_thumb.png"));
    ASSERT_TRUE(QFileInfo::exists(thumb));
    const auto info = FileMetadata::finderInfo(thumb);
    // The Finder information is optional, so it must be present before the flag is read through
    // it.
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->hasFlag(FileMetadata::kHasCustomIcon));
    // Removed so that the check after the next mode can tell that no file was written; otherwise
    // this one would still be there.
    QFile::remove(thumb);

    set("create", 2); // an icon on the source, its date kept, no file written
    // Qt sets a file time only through an open file. The date is long past, so a rewrite that did
    // not restore it would show up as the current time.
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_TRUE(delegate_.processFile(source));
    EXPECT_EQ(QFileInfo(source).lastModified(), QDateTime::fromSecsSinceEpoch(1500000000));
    EXPECT_FALSE(QFileInfo::exists(thumb));
    const auto sourceInfo = FileMetadata::finderInfo(source);
    ASSERT_TRUE(sourceInfo);
    EXPECT_TRUE(sourceInfo->hasFlag(FileMetadata::kHasCustomIcon));
}

// The type and naming settings are chosen so that the thumbnail's path comes out as same.png, the
// source itself. The job must refuse.
TEST_F(ThumbnailJob, AThumbnailNeverReplacesItsSource)
{
    const QString source = path(QStringLiteral("same.png"));
    ASSERT_TRUE(writePicture(source, 300, 150, "PNG"));
    const QByteArray original = readFile(source);
    set("filetype", 4);
    set("extension", QString());
    set("extensionFormat", 1);
    EXPECT_FALSE(delegate_.processFile(source));
    // Comparing the bytes catches a source that was overwritten or cut short even though the
    // answer was NO.
    EXPECT_EQ(readFile(source), original);
}

TEST_F(ThumbnailJob, ALinkAtTheThumbnailsPathIsReplacedNeverFollowed)
{
    // In every naming mode the thumbnail's path may already be a link: to another file of the
    // user's, or to nothing. The link gives way to the thumbnail; what it named is untouched.
    struct Case {
        int mode;
        const char* thumbnail;
    };
    const Case cases[] = {{0, "_thumbBeach.png"}, {1, "Beach_thumb.png"}, {2, "_thumb/Beach.png"}};
    set("filetype", 4);
    for (const Case& c : cases) {
        // Each naming mode runs twice: once with the link naming an existing letter, once with it
        // naming a path where nothing exists.
        for (bool dangling : {false, true}) {
            QDir(path(QString())).removeRecursively();
            // Recreates the test folder and also makes _thumb ahead of time, because the link for
            // mode 2 has to be placed inside it before the job runs.
            QDir().mkpath(path(QStringLiteral("_thumb")));
            const QString source = path(QStringLiteral("Beach.jpeg"));
            ASSERT_TRUE(writePicture(source, 300, 200, "JPEG"));
            const QString other = path(QStringLiteral("letter.txt"));
            const QByteArray letter = "Dear all,\n";
            if (!dangling)
                ASSERT_TRUE(writeFile(other, letter));
            const QString target = path(QString::fromLatin1(c.thumbnail));
            // The link holds an absolute path, so it names the same letter from the _thumb
            // subfolder as from the folder above. symlink succeeds whether or not that path
            // exists.
            ASSERT_EQ(::symlink(other.toLocal8Bit().constData(), target.toLocal8Bit().constData()), 0);
            set("extensionFormat", c.mode);
            EXPECT_TRUE(delegate_.processFile(source)) << c.thumbnail;
            // The size check below would also pass if the picture had been written through the
            // link, so the link itself has to be shown gone.
            EXPECT_FALSE(QFileInfo(target).isSymLink()) << c.thumbnail;
            EXPECT_EQ(imageSize(target), QSize(128, 85)) << c.thumbnail;
            // Writing through a dangling link would create the file it names, so here letter.txt
            // must still be absent; otherwise its text must be unchanged.
            if (dangling)
                EXPECT_FALSE(QFileInfo::exists(other)) << c.thumbnail;
            else
                EXPECT_EQ(readFile(other), letter) << c.thumbnail;
            // No temporary file is left behind beside the thumbnail.
            const QStringList names = QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden);
            for (const QString& name : names)
                EXPECT_FALSE(isTemporaryFileName(name)) << name.toStdString();
        }
    }
}

TEST_F(ThumbnailJob, BadInputAnswersNoAndWritesNothing)
{
    QList<QString> bad;
    // ASSERT_TRUE returns from this lambda only, not from the test. A file that could not be
    // written is reported and left out of the list, and the others are still tried.
    auto add = [&](const char* name, const QByteArray& bytes) {
        const QString p = path(QString::fromUtf8(name));
        ASSERT_TRUE(writeFile(p, bytes));
        bad << p;
    };
    const QByteArray jpeg = encodedPicture(400, 300, "JPEG");
    const QByteArray png = encodedPicture(400, 300, "PNG");
    add("empty.jpg", QByteArray());
    // Half the data still starts with a valid header, and a decoder may hand back a partly filled
    // picture. Such a picture must count as a failure, not become a thumbnail.
    add("truncated.jpg", jpeg.left(jpeg.size() / 2));
    add("truncated.png", png.left(png.size() / 2));
    add("text.jpg", "just some words, not a picture\n");
    // The header promises 10,000,000,000 pixels, about 40 GB at four bytes each, so the size alone
    // has to be enough for a refusal.
    add("huge.png", hugePNGHeader(100000, 100000));
    // The PNG signature and header chunk take the first 33 bytes, so the 60 kept here still
    // announce a proper 400 x 300 picture; the damage begins only in what follows.
    add("corrupt.png", png.left(60) + QByteArray(500, '\x5a'));
    add("notes.txt", "hello");
    set("filetype", 4);
    for (const QString& p : bad)
        EXPECT_FALSE(delegate_.processFile(p)) << p.toStdString();
    // None of the input names contains "_thumb", so any file that does must have come from the
    // job.
    const QStringList left = QDir(path(QString())).entryList(QDir::Files);
    for (const QString& name : left)
        EXPECT_FALSE(name.contains(QStringLiteral("_thumb"))) << name.toStdString();
}

namespace {

// Names whose bytes are no UTF-8, made and looked at byte for byte, past every Qt conversion.
QString fromBytes(const QByteArray& bytes)
{
    return NSFileManager::defaultManager().stringWithFileSystemRepresentation(bytes);
}

// Asks the system directly with the raw bytes, so a name altered by some conversion on the way is
// not found. stat follows links, and any failure counts as absent.
bool existsAsBytes(const QByteArray& bytes)
{
    struct stat st {};
    return ::stat(bytes.constData(), &st) == 0;
}

// A file that cannot be read becomes empty data and then a null image, whose size is 0 x 0, so the
// caller's size comparison fails instead of the helper crashing.
QSize sizeOfPicture(const QByteArray& bytes)
{
    return QImage::fromData(NSFileManager::defaultManager().contentsAtPath(fromBytes(bytes)).value_or(QByteArray()))
        .size();
}

} // namespace

TEST_F(ThumbnailJob, OddNamesAreHandledLikeAnyOther)
{
    set("filetype", 4);
    const QByteArray folder = QFile::encodeName(dir_.path());
    const QByteArray png = encodedPicture(64, 64, "PNG");
    for (const char* name : {"with space.png", "new\nline.png", "Ünïcødé 写真.png", "-dash.png", "--.png",
                             "caf\xE9.png" /* a Latin-1 name: no UTF-8 */}) {
        const QByteArray source = folder + '/' + name;
        ASSERT_TRUE(writeToFile(png, fromBytes(source), false)) << name;
        EXPECT_TRUE(delegate_.processFile(fromBytes(source))) << name;
        // Dropping the last four bytes removes ".png", so "--.png" must yield "--_thumb.png" in
        // the same folder.
        EXPECT_TRUE(existsAsBytes(source.chopped(4) + "_thumb.png")) << name;
    }
}

// Walks one tree several times, adding to it between the calls, so the steps depend on their
// order. The link a/b/up holds "../..", which read from a/b is root itself.
TEST_F(ThumbnailJob, WalkingFoldersLinksAndAliases)
{
    set("filetype", 4);
    const QString root = path(QStringLiteral("root"));
    QDir().mkpath(root + QStringLiteral("/a/b/c"));
    QDir().mkpath(root + QStringLiteral("/empty"));
    ASSERT_TRUE(writePicture(root + QStringLiteral("/one.png"), 50, 50, "PNG"));
    ASSERT_TRUE(writePicture(root + QStringLiteral("/a/b/c/deep.png"), 50, 50, "PNG"));
    ASSERT_TRUE(writePicture(root + QStringLiteral("/.hidden.png"), 50, 50, "PNG"));
    // A link back to an ancestor must end the walk, not loop.
    ASSERT_EQ(::symlink("../..", QFile::encodeName(root + QStringLiteral("/a/b/up")).constData()), 0);

    // A folder with nothing in it has no failure to report, so it answers YES.
    EXPECT_TRUE(delegate_.processPath(root + QStringLiteral("/empty")));
    EXPECT_TRUE(delegate_.processPath(root));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/one_thumb.png")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/a/b/c/deep_thumb.png")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/.hidden_thumb.png")));

    // A hidden file that is no picture makes the folder answer NO; the rest is still done.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/.DS_Store"), "junk"));
    // This thumbnail was made by the first walk. Deleting it means that its presence afterwards
    // proves the second walk made it again despite the junk file.
    QFile::remove(root + QStringLiteral("/one_thumb.png"));
    EXPECT_FALSE(delegate_.processPath(root));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/one_thumb.png")));

    // An alias to a folder walks the folder; a broken alias answers NO.
    const QString pics = path(QStringLiteral("pics"));
    QDir().mkpath(pics);
    ASSERT_TRUE(writePicture(pics + QStringLiteral("/x.png"), 40, 40, "PNG"));
    ASSERT_TRUE(makeAliasFile(path(QStringLiteral("pics alias")), pics));
    EXPECT_TRUE(delegate_.processPath(path(QStringLiteral("pics alias"))));
    // The thumbnail lies beside the real picture in the target folder, not beside the alias.
    EXPECT_TRUE(QFileInfo::exists(pics + QStringLiteral("/x_thumb.png")));
    // Nothing is ever created under the name "gone", so this alias leads nowhere from the start.
    ASSERT_TRUE(makeAliasFile(path(QStringLiteral("broken alias")), path(QStringLiteral("gone"))));
    EXPECT_FALSE(delegate_.processPath(path(QStringLiteral("broken alias"))));
    EXPECT_FALSE(delegate_.processPath(path(QStringLiteral("nothing here"))));
}

// A file opened during launch makes the end of launching schedule a quit; a second file then has
// to move that quit back, not add another. The test follows the count of pending requests through
// real time.
TEST_F(ThumbnailJob, ADropWhileAQuitIsPendingPostponesIt)
{
    const QString source = path(QStringLiteral("a.png"));
    ASSERT_TRUE(writePicture(source, 40, 40, "PNG"));
    set("filetype", 4);
    EXPECT_TRUE(delegate_.applicationOpenFile(source));
    delegate_.applicationDidFinishLaunching();
    EXPECT_TRUE(ApplicationDelegate::_shouldQuit);
    EXPECT_TRUE(ApplicationDelegate::_didFinish);
    EXPECT_EQ(pendingPerformRequestCount(), 1);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    NSRunLoopRunForInterval(0.05);
    EXPECT_TRUE(delegate_.applicationOpenFile(source)); // cancels and re-arms 0.1 s ahead
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    // Still one: the second drop replaced the first request. Two would mean that the earlier quit
    // could still fire.
    EXPECT_EQ(pendingPerformRequestCount(), 1);
    // Runs on until about 0.12 s after the first request: if 60 ms have passed, 60 ms more. The
    // first quit was due at 0.10 s, the second not before about 0.15 s, so this moment lies
    // between them.
    NSRunLoopRunForInterval(0.12 - sinceFirst.elapsed() / 1000.0); // past the first quit's time
    const qint64 second = sinceSecond.elapsed();
    // Shows that the first quit's time has really passed; without that, a request still pending
    // would prove nothing.
    EXPECT_GE(sinceFirst.elapsed(), 100);
    // Still pending unless this machine was too slow to look before the second one was due.
    if (second < 95)
        EXPECT_EQ(pendingPerformRequestCount(), 1);
    // The request is aimed at the shared application, which outlives this test, so it is withdrawn
    // before a later test runs the loop and lets it fire.
    cancelPreviousPerformRequestsWithTarget(NSApplication::sharedApplication());
}


// A drop with "QuitWhenDone" off stays and shows the panel, so that the user sees it stayed;
// without a panel (no display) it quits once its files are done.
TEST_F(ThumbnailJob, StayingAfterADropShowsThePanelAndWithoutOneQuits)
{
    // Widgets can exist only under a QApplication. With a plain QCoreApplication, or none, the
    // cast gives null and the test is skipped.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "no display";
    set("QuitWhenDone", false);
    // These flags are static and survive from one test to the next, so the test sets the ones it
    // depends on instead of counting on their initial values.
    ApplicationDelegate::_didDrop = true;
    ApplicationDelegate::_shouldQuit = false;
    PreferencesPanel panel;
    panel.awakeFromNib();
    delegate_.preferencesPanel = &panel;
    delegate_.applicationDidFinishLaunching();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(ApplicationDelegate::_shouldQuit);
    EXPECT_EQ(pendingPerformRequestCount(), 0);
    panel.hide();

    // The second half repeats the end of launching with the same settings and no panel. Clearing
    // the pointer also matters afterwards, because the delegate belongs to the fixture and
    // outlives the local panel.
    delegate_.preferencesPanel = nullptr;
    delegate_.applicationDidFinishLaunching();
    EXPECT_TRUE(ApplicationDelegate::_shouldQuit);
    EXPECT_EQ(pendingPerformRequestCount(), 1);
    cancelPreviousPerformRequestsWithTarget(NSApplication::sharedApplication());
}

TEST_F(ThumbnailJob, NamesThatAreNoUTF8KeepTheirBytes)
{
    const QByteArray folder = QFile::encodeName(dir_.path());
    const QByteArray png = encodedPicture(300, 150, "PNG");
    // The byte E9 announces a longer UTF-8 sequence that the following dot breaks off. A hex
    // escape in a literal runs on through every hex digit after it, so the next character must not
    // be one, or the literal has to be split.
    const QByteArray source = folder + "/caf\xE9.png";
    ASSERT_TRUE(writeToFile(png, fromBytes(source), false));
    ASSERT_TRUE(existsAsBytes(source)) << "the file is written under its own bytes";
    set("filetype", 4);

    const std::pair<int, QByteArray> modes[] = {
        {0, folder + "/_thumbcaf\xE9.png"},
        {1, folder + "/caf\xE9_thumb.png"},
        {2, folder + "/_thumb/caf\xE9.png"},
    };
    for (const auto& [mode, target] : modes) {
        set("extensionFormat", mode);
        EXPECT_TRUE(delegate_.processFile(fromBytes(source))) << mode;
        // The path is shown in hex on failure because its bytes may not print as text.
        EXPECT_TRUE(existsAsBytes(target)) << target.toHex().constData();
        EXPECT_EQ(sizeOfPicture(target), QSize(128, 64)) << mode;
    }

    // A walked folder of such names, itself so named.
    const QByteArray walked = folder + "/walk\xFF";
    // Made with the system call so that the folder gets exactly these bytes as its name.
    ASSERT_EQ(::mkdir(walked.constData(), 0700), 0);
    ASSERT_TRUE(writeToFile(encodedPicture(64, 32, "JPEG"), fromBytes(walked + "/na\xEFve.jpg"), false));
    set("extensionFormat", 1);
    EXPECT_TRUE(delegate_.processPath(fromBytes(walked)));
    // The loop above ended in subfolder mode, hence the switch back to mode 1 before the walk.
    // Both the folder's odd byte and the file's must survive into the thumbnail's path.
    EXPECT_TRUE(existsAsBytes(walked + "/na\xEFve_thumb.png"));

    // The icon on the source, and its entry in the thumbnail cache under the raw bytes' URI.
    set("create", 2);
    ASSERT_TRUE(delegate_.processFile(fromBytes(source)));
    const auto info = FileMetadata::finderInfo(fromBytes(source));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->hasFlag(FileMetadata::kHasCustomIcon));
    // The URI is built from the raw bytes: slashes stay, and the single byte E9 becomes %E9.
    // Escaping it as the UTF-8 letter would give %C3%A9 instead.
    const QByteArray uri = "file://" + folder.toPercentEncoding("/") + "/caf%E9.png";
    // The cache names an entry by the MD5 of its URI, below the cache folder set in SetUp. One
    // differently escaped character would give another file name, and the entry would not be
    // found.
    const QString entry = config_.filePath(QStringLiteral("cache/thumbnails/normal/")) +
                          QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                          QStringLiteral(".png");
    const QImage cached(entry, "PNG");
    ASSERT_FALSE(cached.isNull()) << uri.constData();
    EXPECT_EQ(cached.text(QStringLiteral("Thumb::URI")).toLatin1(), uri);
}
