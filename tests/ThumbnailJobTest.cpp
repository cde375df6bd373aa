// The fingerprint of the thumbnail settings and the mark that carries it in every thumbnail.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/xattr.h>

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
