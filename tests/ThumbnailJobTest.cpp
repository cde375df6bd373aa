// The fingerprint of the thumbnail settings and the mark that carries it in every thumbnail;
// the thumbnail's write in its two steps, the bytes beside the path and the rename into place.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ApplicationDelegate.h"
#include "ThumbnailJob.h"
#include "platform/codecs/OutputMark.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/AppTestSupport.h"

using namespace apptest;

TEST(ThumbnailFingerprint, OnlyWhatShapesTheBytesCounts)
{
    using S = ThumbnailJob::Settings;
    const S base;
    struct Case {
        const char* what;
        void (*change)(S&);
        bool same;
    };
    const Case cases[] = {
        {"file type", [](S& s) { s.fileType = 4; }, false},
        {"width", [](S& s) { s.width = 256; }, false},
        {"height", [](S& s) { s.height = 64; }, false},
        {"smoothing", [](S& s) { s.antialiasing = 1; }, false},
        {"icon on the thumbnail", [](S& s) { s.create = 1; }, false},
        {"sharpening", [](S& s) { s.sharpen = 2; }, false},
        {"scale mode", [](S& s) { s.sizing = 1; }, false},
        {"JPEG quality", [](S& s) { s.quality = 0.5f; }, false},
        {"a sharpening value that sharpens nothing", [](S& s) { s.sharpen = 7; }, true},
        {"the scale in box mode", [](S& s) { s.scale = 0.25f; }, true},
    };
    for (const Case& c : cases) {
        S changed = base;
        c.change(changed);
        EXPECT_EQ(ThumbnailJob::fingerprint(changed) == ThumbnailJob::fingerprint(base), c.same) << c.what;
    }
    // Scale mode: the box does not count, the scale does. PNG has no quality, JPEG 2000 does.
    S scaled = base, png = base, jp2 = base;
    scaled.sizing = 1;
    scaled.scale = 0.5f;
    S scaledBox = scaled, scaledOther = scaled;
    scaledBox.width = 999;
    scaledOther.scale = 0.25f;
    EXPECT_EQ(ThumbnailJob::fingerprint(scaledBox), ThumbnailJob::fingerprint(scaled));
    EXPECT_NE(ThumbnailJob::fingerprint(scaledOther), ThumbnailJob::fingerprint(scaled));
    png.fileType = 4;
    jp2.fileType = 5;
    S png2 = png, jp22 = jp2;
    png2.quality = jp22.quality = 0.3f;
    EXPECT_EQ(ThumbnailJob::fingerprint(png2), ThumbnailJob::fingerprint(png));
    EXPECT_NE(ThumbnailJob::fingerprint(jp22), ThumbnailJob::fingerprint(jp2));
}

TEST(ThumbnailFingerprint, StaysTheSameFromVersionToVersion)
{
    // Thumbnails already on disk carry it: a change here makes every one of them stale. The
    // defaults' form is "filetype=3 box=128x128 Antialiasing=3 create=0 sharpen=0
    // quality=0.800000012", of which this is the start of the SHA-256.
    EXPECT_EQ(ThumbnailJob::fingerprint(ThumbnailJob::Settings()), "151d0f5faf07b0bc");
    EXPECT_FALSE(codecs::markText(ThumbnailJob::fingerprint(ThumbnailJob::Settings())).isEmpty());
}

TEST(ThumbnailFingerprint, EveryWrittenThumbnailCarriesItAndIsWrittenTheSameEachTime)
{
    QTemporaryDir config, dir;
    ASSERT_TRUE(config.isValid() && dir.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    NSUserDefaults::resetStandardUserDefaults();
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writePicture(source, 600, 400, "JPEG"));
    const std::pair<int, const char*> types[] = {{0, "tiff"}, {1, "bmp"}, {2, "gif"},
                                                 {3, "jpg"},  {4, "png"}, {5, "jp2"}};
    for (auto [type, extension] : types) {
        defaults.setObject(type, QStringLiteral("filetype"));
        const ThumbnailJob::Settings settings = ThumbnailJob::readSettings(defaults);
        const QString target = dir.filePath(QStringLiteral("photo_thumb.") + QLatin1String(extension));
        ApplicationDelegate first;
        ASSERT_TRUE(first.processFile(source)) << extension;
        // A BMP's mark is an extended attribute, which not every file system keeps.
        const bool keepsAttributes =
            ::setxattr(QFile::encodeName(source).constData(), "user.probe", "1", 1, 0) == 0;
        if (type != 1 || keepsAttributes)
            EXPECT_EQ(ThumbnailJob::fingerprintOfFile(target), ThumbnailJob::fingerprint(settings)) << extension;
        const QByteArray bytes = readFile(target);
        ApplicationDelegate second;
        ASSERT_TRUE(second.processFile(source)) << extension;
        EXPECT_EQ(readFile(target), bytes) << extension;
    }
    NSUserDefaults::resetStandardUserDefaults();
}

namespace {

// The temporaries in the folder, by name.
QStringList temporaries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList({QStringLiteral(".dropsize-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST(ThumbnailStaging, IsRefusedBeforeAnyTemporaryWhereTheCommitWouldRefuse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(writePicture(source, 60, 40, "PNG"));
    // Made by someone else, and no older than the source: never ours to replace.
    const QString foreign = dir.filePath(QStringLiteral("notes_thumb.jpg"));
    ASSERT_TRUE(writeFile(foreign, "the user's own"));
    const QString link = dir.filePath(QStringLiteral("link_thumb.jpg"));
    ASSERT_EQ(::symlink("photo.png", QFile::encodeName(link).constData()), 0);
    const struct {
        const char* what;
        QString target;
    } cases[] = {
        {"a file Dropsize did not make", foreign},
        {"the source itself", source},
        {"a link to the source", link},
        {"a folder that is not there", dir.filePath(QStringLiteral("missing/photo_thumb.jpg"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThumbnailJob::stage("bytes", source, c.target, ThumbnailJob::Settings()), nullptr) << c.what;
        EXPECT_EQ(temporaries(dir), QStringList()) << c.what;
    }
    EXPECT_EQ(readFile(foreign), "the user's own");
    EXPECT_EQ(readFile(source).left(4), "\x89PNG");
}

TEST(ThumbnailStaging, TheRenameTakesOnlyWhatWasJudgedAndAnUncommittedTemporaryGoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("photo.png"));
    const QString target = dir.filePath(QStringLiteral("photo_thumb.jpg"));
    ASSERT_TRUE(writePicture(source, 60, 40, "PNG"));
    const ThumbnailJob::Settings settings;
    using ThumbnailJob::Occupant;

    // A free path: the bytes wait in its folder (with or without a name of their own), and the
    // commit puts them there, the same file.
    auto staged = ThumbnailJob::stage("first", source, target, settings);
    ASSERT_NE(staged, nullptr);
    EXPECT_EQ(temporaries(dir).size(), staged->temporary().isNamed() ? 1 : 0);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(staged->occupantIfUnchanged(), Occupant::None);
    ASSERT_TRUE(staged->moveIntoPlace(false));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(staged->temporary().identity(), std::pair(qint64(st.st_dev), qint64(st.st_ino)));
    staged.reset();
    EXPECT_EQ(readFile(target), "first");
    EXPECT_EQ(temporaries(dir), QStringList());

    // A file that takes the free path meanwhile is not replaced, and the temporary goes.
    ASSERT_TRUE(QFile::remove(target));
    staged = ThumbnailJob::stage("second", source, target, settings);
    ASSERT_NE(staged, nullptr);
    ASSERT_TRUE(writeFile(target, "appeared meanwhile"));
    errno = 0;
    EXPECT_FALSE(staged->moveIntoPlace(false));
    EXPECT_EQ(errno, EEXIST);
    staged.reset();
    EXPECT_EQ(readFile(target), "appeared meanwhile");
    EXPECT_EQ(temporaries(dir), QStringList());

    // Seen free by the walk before a file took the path: the stage goes by what was seen, and
    // the commit still refuses to replace what stands there now.
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_TRUE(writeFile(target, "appeared since the look"));
    staged = ThumbnailJob::stage("seen free", source, target, settings, {},
                                 std::make_optional(std::optional<ThumbnailJob::FileStamp>()));
    ASSERT_NE(staged, nullptr);
    EXPECT_FALSE(staged->moveIntoPlace(false));
    staged.reset();
    EXPECT_EQ(readFile(target), "appeared since the look");
    EXPECT_EQ(temporaries(dir), QStringList());

    // What was judged ours (a link) holds only while that same file stands there.
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_EQ(::symlink("elsewhere.jpg", QFile::encodeName(target).constData()), 0);
    staged = ThumbnailJob::stage("third", source, target, settings);
    ASSERT_NE(staged, nullptr);
    EXPECT_EQ(staged->occupantIfUnchanged(), Occupant::Ours);
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_TRUE(writeFile(target, "put there meanwhile"));
    EXPECT_EQ(staged->occupantIfUnchanged(), std::nullopt);
    staged.reset();
    EXPECT_EQ(readFile(target), "put there meanwhile");
    EXPECT_EQ(temporaries(dir), QStringList());
}

TEST(ThumbnailStaging, ManyWaitingAtOnceHoldABoundedNumberOfDescriptors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(writePicture(source, 60, 40, "PNG"));
    auto descriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(); };
    const qsizetype before = descriptors();
    // More than a quarter of what the process may open, or 512: the rest wait under a name.
    std::vector<std::shared_ptr<ThumbnailJob::StagedFile>> waiting;
    for (int i = 0; i < 600; ++i) {
        waiting.push_back(ThumbnailJob::stage("bytes", source, dir.filePath(QStringLiteral("t%1.jpg").arg(i)),
                                              ThumbnailJob::Settings()));
        ASSERT_NE(waiting.back(), nullptr) << i;
    }
    EXPECT_LE(descriptors() - before, 512);
    for (size_t i = 0; i < waiting.size(); i += 2)
        ASSERT_TRUE(waiting[i]->moveIntoPlace(false)) << i;
    waiting.clear();
    EXPECT_EQ(descriptors(), before);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("t*.jpg")}, QDir::Files).size(), 300);
    EXPECT_EQ(temporaries(dir), QStringList());
}
