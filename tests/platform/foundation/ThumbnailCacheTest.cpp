// The thumbnail cache's names and texts: what an entry says of its file, when it is current,
// and the failure entries that tell file managers not to try a file again.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/time.h>

#include "platform/codecs/Codecs.h"
#include "platform/foundation/ThumbnailCache.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

namespace {

QByteArray pngCarrying(const ThumbnailCache::Texts& texts)
{
    const auto pixel = NSBitmapImageRep::rgba8(2, 2, true);
    codecs::PixelView view;
    std::shared_ptr<const NSBitmapImageRep> holder;
    return pixel && pixel->encoderView(view, holder) ? codecs::encodePNG(view, texts) : QByteArray();
}

void setModified(const QString& path, time_t seconds)
{
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

class ThumbnailCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && cache.isValid());
        file = dir.filePath(QStringLiteral("Beach house.jp2"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("twelve bytes") == 12);
        f.close();
        setModified(file, 1700000000);
    }
    QTemporaryDir dir, cache;
    ScopedEnvironment cacheHome{"XDG_CACHE_HOME", QFile::encodeName(cache.path())};
    QString file;
};

} // namespace

TEST_F(ThumbnailCacheTest, EntryTextsDescribeTheFileAsItIsNow)
{
    const auto texts = ThumbnailCache::entryTexts(file, "image/jp2");
    ASSERT_TRUE(texts);
    const ThumbnailCache::Texts expected{
        {"Thumb::URI", "file://" + QFile::encodeName(dir.path()) + "/Beach%20house.jp2"},
        {"Thumb::MTime", "1700000000"},
        {"Thumb::Size", "12"},
        {"Thumb::Mimetype", "image/jp2"},
        {"Software", "Dropsize " DROPSIZE_VERSION}};
    EXPECT_EQ(*texts, expected);
    // No type known: no type said.
    const auto untyped = ThumbnailCache::entryTexts(file);
    ASSERT_TRUE(untyped);
    for (const auto& [key, value] : *untyped)
        EXPECT_NE(key, "Thumb::Mimetype");
    EXPECT_FALSE(ThumbnailCache::entryTexts(dir.filePath(QStringLiteral("gone.png"))));

    // The failure entries of this version have their own folder, named as the entries are.
    const QByteArray md5 = QCryptographicHash::hash(expected[0].second, QCryptographicHash::Md5).toHex();
    EXPECT_EQ(ThumbnailCache::failureEntryPath(file),
              cache.path() + QStringLiteral("/thumbnails/fail/dropsize-" DROPSIZE_VERSION "/") +
                  QString::fromLatin1(md5) + QStringLiteral(".png"));
    EXPECT_EQ(ThumbnailCache::entryPath(file, ThumbnailCache::SizeClass::XLarge),
              cache.path() + QStringLiteral("/thumbnails/x-large/") + QString::fromLatin1(md5) + QStringLiteral(".png"));
}

TEST_F(ThumbnailCacheTest, AnEntryIsCurrentWhileItsURIAndModificationTimeHold)
{
    const auto texts = *ThumbnailCache::entryTexts(file);
    const std::optional<ThumbnailCache::SizeClass> large = ThumbnailCache::SizeClass::Large;
    EXPECT_FALSE(ThumbnailCache::isCurrent(file, large, texts)); // none yet
    ASSERT_TRUE(ThumbnailCache::store(file, *large, pngCarrying(texts)));
    EXPECT_TRUE(ThumbnailCache::isCurrent(file, large, texts));
    EXPECT_FALSE(ThumbnailCache::isCurrent(file, ThumbnailCache::SizeClass::Normal, texts));
    EXPECT_FALSE(ThumbnailCache::isCurrent(file, std::nullopt, texts));

    // A size that changed with the same time does not count: readers compare URI and time.
    ThumbnailCache::Texts otherSize = texts;
    otherSize[2].second = "99";
    EXPECT_TRUE(ThumbnailCache::isCurrent(file, large, otherSize));
    setModified(file, 1700000001);
    EXPECT_FALSE(ThumbnailCache::isCurrent(file, large, *ThumbnailCache::entryTexts(file)));
    // An entry written for another file under this name (a collision, a copy) is not this one's.
    ThumbnailCache::Texts otherFile = *ThumbnailCache::entryTexts(file);
    otherFile[0].second = "file:///elsewhere.jp2";
    ASSERT_TRUE(ThumbnailCache::store(file, *large, pngCarrying(otherFile)));
    EXPECT_FALSE(ThumbnailCache::isCurrent(file, large, *ThumbnailCache::entryTexts(file)));

    // Failure entries: stored 0600 in a 0700 folder, current the same way, and removable.
    const auto now = *ThumbnailCache::entryTexts(file);
    ASSERT_TRUE(ThumbnailCache::storeFailure(file, pngCarrying(now)));
    EXPECT_TRUE(ThumbnailCache::isCurrent(file, std::nullopt, now));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ThumbnailCache::failureEntryPath(file)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(cache.path() + QStringLiteral("/thumbnails/fail/dropsize-" DROPSIZE_VERSION))
                         .constData(),
                     &st),
              0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(ThumbnailCache::removeFailure(file));
    EXPECT_FALSE(QFile::exists(ThumbnailCache::failureEntryPath(file)));
    EXPECT_TRUE(ThumbnailCache::removeFailure(file)); // none left is what was asked
}

TEST(ThumbnailCacheTexts, AreReadFromTheChunksBeforeThePixels)
{
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    const QByteArray ihdr = fixtures::pngChunk("IHDR", QByteArray("\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 13));
    const QByteArray uri = fixtures::pngChunk("tEXt", QByteArray("Thumb::URI\0file:///a.png", 24));
    const QByteArray idat = fixtures::pngChunk("IDAT", "x");
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<ThumbnailCache::Texts> texts;
    } cases[] = {
        {"no PNG", QByteArray("GIF89a"), std::nullopt},
        {"texts before the pixels", signature + ihdr + uri + idat, ThumbnailCache::Texts{{"Thumb::URI", "file:///a.png"}}},
        {"texts after the pixels are not looked for", signature + ihdr + idat + uri, ThumbnailCache::Texts{}},
        {"a text without its separator is none", signature + fixtures::pngChunk("tEXt", "Thumb::URI"), ThumbnailCache::Texts{}},
        {"an empty keyword is none", signature + fixtures::pngChunk("tEXt", QByteArray("\0x", 2)), ThumbnailCache::Texts{}},
        // A chunk that claims more than the file holds ends the reading with what came before.
        {"a chunk longer than the file", signature + uri + QByteArray("\x7f\xff\xff\xf0tEXtabc", 11),
         ThumbnailCache::Texts{{"Thumb::URI", "file:///a.png"}}},
        {"a chunk cut short", signature + uri.left(uri.size() - 3), ThumbnailCache::Texts{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThumbnailCache::pngTexts(c.bytes), c.texts) << c.name;
}
