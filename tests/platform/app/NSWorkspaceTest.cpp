/*
 * Gives files and folders custom icons and checks every place where an icon leaves traces: the
 * icon family in the resource fork, the flag in the Finder info, and the entries of the thumbnail
 * cache. Most checks read those places back through FileMetadata, Icns and ThumbnailCache after a
 * call to setIcon, and some look at the raw bytes or attributes. The fixture points the cache at a
 * temporary folder through the environment, so this has to happen before the first icon is set.
 * Removal, the side file used where extended attributes are refused, and failures are covered too.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/xattr.h>

#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/Icns.h"
#include "platform/app/NSWorkspace.h"
#include "platform/foundation/ThumbnailCache.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSImage.h"

namespace {

// A square, opaque red picture of side × side pixels and points.
std::shared_ptr<NSImage> redSquare(int side)
{
    auto bitmap = NSBitmapImageRep::rgba8(side, side, true);
    unsigned char* p = bitmap->bitmapData();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Rows are found through bytesPerRow, since a row may be longer than its 4 × side
            // bytes of pixels.
            unsigned char* px = p + y * bitmap->bytesPerRow() + x * 4;
            px[0] = 255, px[1] = 0, px[2] = 0, px[3] = 255;
        }
    auto image = NSImage::initWithSize(NSMakeSize(side, side));
    image->addRepresentation(bitmap);
    return image;
}

QString typeName(uint32_t type)
{
    return FileMetadata::fourCharString(type);
}

// Permission bits with the set-ID and sticky bits. A file that cannot be examined gives 0, which
// matches none of the modes expected here.
mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct timespec mtimeOf(const QString& path)
{
    // Zeroed first, so a failing stat gives time zero rather than stack contents.
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

// Every test gets a new fixture, and with it a fresh movie file and an empty cache.
class NSWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(cache.isValid());
        savedCache = qgetenv("XDG_CACHE_HOME");
        // Keeps the thumbnails out of the user's own cache.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        // The space and the é make the name need escaping in a URI. The eleven bytes written below
        // are the size the thumbnails must record.
        file = dir.filePath(QStringLiteral("My Clip é.mov"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("movie bytes");
    }
    void TearDown() override
    {
        qputenv("XDG_CACHE_HOME", savedCache);
        // The switch outlives the fixture, so it is reset here even when a test stopped at a
        // failed assertion.
        FileMetadata::setExtendedAttributesRefusedForTesting(false);
    }
    // Empty both when the holder has no readable resource map and when the map lacks the icon. For
    // a folder, the holder is the icon file inside it.
    std::optional<QByteArray> iconFamily(const QString& holder) const
    {
        const std::optional<FileMetadata::ResourceMap> map = FileMetadata::readResourceMap(holder);
        if (!map)
            return std::nullopt;
        return map->dataForType(NSWorkspace::kIconFamilyType, NSWorkspace::kCustomIconResourceID);
    }
    bool hasCustomIconFlag(const QString& path) const
    {
        const auto info = FileMetadata::finderInfo(path);
        return info && info->hasFlag(FileMetadata::kHasCustomIcon);
    }

    QTemporaryDir dir, cache;
    QByteArray savedCache;
    QString file;
};

// The rows run one after another on the same file, so each call also has to replace the icon
// before it: the second row for side 300 expects just four members where the row above left ten.
TEST_F(NSWorkspaceTest, IconFamilyHoldsPNGMembersUpToTwiceThePicture)
{
    struct Case {
        int side;
        // With 0, a side of 300 allows members up to 600 pixels, so the 512 of ic09 and ic14 is
        // the largest. With 4, ic11 and ic12 are left out and the family ends at ic07, even for
        // side 300.
        int options;
        QStringList types;
    };
    const Case cases[] = {
        {64, 4, {"icp4", "icp5", "icp6", "ic07"}},
        {64, 0, {"icp4", "icp5", "ic11", "icp6", "ic12", "ic07"}},
        {300, 0, {"icp4", "icp5", "ic11", "icp6", "ic12", "ic07", "ic08", "ic13", "ic09", "ic14"}},
        {300, 4, {"icp4", "icp5", "icp6", "ic07"}},
        {4, 4, {"icp4"}}, // too small for any: still one member
    };
    NSWorkspace& workspace = NSWorkspace::sharedWorkspace();
    for (const Case& c : cases) {
        ASSERT_TRUE(workspace.setIcon(redSquare(c.side), file, c.options)) << c.side;
        EXPECT_TRUE(hasCustomIconFlag(file));
        const std::optional<QByteArray> family = iconFamily(file);
        ASSERT_TRUE(family) << c.side;
        const auto members = Icns::members(*family);
        ASSERT_TRUE(members);
        QStringList types;
        for (const Icns::Member& m : *members) {
            types.append(typeName(m.type));
            // Stays 0 for a type missing from the table of kinds, and the size checks below then
            // fail.
            int pixels = 0;
            for (const auto& kind : Icns::pngMemberKinds())
                if (kind.type == m.type)
                    pixels = kind.pixels;
            ASSERT_TRUE(m.data.startsWith("\x89PNG\r\n\x1a\n"));
            const QImage png = QImage::fromData(m.data, "PNG");
            ASSERT_FALSE(png.isNull()) << typeName(m.type).toStdString();
            EXPECT_EQ(png.width(), pixels) << typeName(m.type).toStdString();
            EXPECT_EQ(png.height(), pixels) << typeName(m.type).toStdString();
            // The centre lies away from the borders, where scaling could blend the colour.
            EXPECT_EQ(png.pixelColor(pixels / 2, pixels / 2), QColor(255, 0, 0)) << typeName(m.type).toStdString();
        }
        EXPECT_EQ(types, c.types) << c.side << " options " << c.options;
    }
}

// A cache entry is found by the MD5 of the file's URI, so one differently escaped character would
// hide it from other programs. The expected URI is therefore built by hand here instead of being
// taken from the code under test.
TEST_F(NSWorkspaceTest, PublishesThumbnailCacheEntriesNamedByTheURI)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    // The folder goes into the URI unescaped, which is right only if it holds nothing that needs
    // escaping.
    for (char ch : folder)
        ASSERT_TRUE(QByteArray("/-_.~").contains(ch) || QChar(ch).isLetterOrNumber()) << folder.constData();
    const QByteArray uri = "file://" + folder + "/My%20Clip%20%C3%A9.mov";
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex());
    // Taken before the icon is set, to show that writing attributes leaves the time of the
    // contents alone.
    const struct timespec before = mtimeOf(file);

    ASSERT_TRUE(NSWorkspace::sharedWorkspace().setIcon(redSquare(300), file, 4));
    const struct timespec after = mtimeOf(file);
    EXPECT_EQ(before.tv_sec, after.tv_sec); // the icon leaves the modification date alone
    EXPECT_EQ(before.tv_nsec, after.tv_nsec);

    const QString root = cache.path() + QStringLiteral("/thumbnails");
    // The larger classes only when the picture has more to show than the class below.
    const struct {
        const char* folderName;
        ThumbnailCache::SizeClass size;
        // The side expected for a picture of 300 pixels: shrunk to 128 and 256, then kept at 300,
        // since pictures are not enlarged. The x-large entry already shows all of it, so there is
        // no xx-large one.
        int pixels;
    } classes[] = {{"normal", ThumbnailCache::SizeClass::Normal, 128},
                   {"large", ThumbnailCache::SizeClass::Large, 256},
                   {"x-large", ThumbnailCache::SizeClass::XLarge, 300}};
    EXPECT_FALSE(QFile::exists(ThumbnailCache::entryPath(file, ThumbnailCache::SizeClass::XXLarge)));
    for (const auto& [folderName, size, pixels] : classes) {
        const QString entry = root + QLatin1Char('/') + QLatin1String(folderName) + QLatin1Char('/') + md5 +
                              QStringLiteral(".png");
        EXPECT_EQ(ThumbnailCache::entryPath(file, size), entry);
        ASSERT_TRUE(QFile::exists(entry)) << folderName;
        // Thumbnails reveal what a user's files show, so the entries and their folders are open to
        // the owner alone.
        EXPECT_EQ(modeOf(entry), 0600u);
        EXPECT_EQ(modeOf(QFileInfo(entry).absolutePath()), 0700u);
        const QImage png(entry, "PNG"); // text chunks with a bad checksum would be dropped
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(png.size(), QSize(pixels, pixels));
        EXPECT_EQ(png.text(QStringLiteral("Thumb::URI")).toLatin1(), uri);
        // Readers compare this with the file's modification time to tell a stale entry, so it must
        // match the time after the icon was set.
        EXPECT_EQ(png.text(QStringLiteral("Thumb::MTime")), QString::number(after.tv_sec));
        EXPECT_EQ(png.text(QStringLiteral("Thumb::Size")), QStringLiteral("11"));
        // Plain tEXt chunks, as every reader of the cache understands them.
        QFile f(entry);
        // QImage answers text from every kind of text chunk alike, so the kind has to be checked
        // in the raw bytes.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The length is given because the NUL that ends the keyword belongs to the pattern: 4
        // bytes of tEXt, 10 of Thumb::URI and the NUL make 15.
        EXPECT_TRUE(bytes.contains(QByteArray("tEXtThumb::URI\0", 15) + uri));
        EXPECT_FALSE(bytes.contains("zTXt"));
        EXPECT_FALSE(bytes.contains("iTXt"));
    }
    EXPECT_EQ(modeOf(root), 0700u);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(root + QStringLiteral("/normal")).entryList(QDir::Files).size(), 1);

    // A picture for the screens of highest density has all four; a small one is not enlarged,
    // and the larger entries of the picture before go.
    ASSERT_TRUE(NSWorkspace::sharedWorkspace().setIcon(redSquare(1500), file, 4));
    EXPECT_EQ(QImage(ThumbnailCache::entryPath(file, ThumbnailCache::SizeClass::XXLarge)).size(), QSize(1024, 1024));
    ASSERT_TRUE(NSWorkspace::sharedWorkspace().setIcon(redSquare(40), file, 4));
    // The large entry is written even for a picture this small, at its own 40 pixels. The two
    // classes above it, left from the 1500-pixel picture, must be gone.
    EXPECT_EQ(QImage(ThumbnailCache::entryPath(file, ThumbnailCache::SizeClass::Large)).size(), QSize(40, 40));
    EXPECT_FALSE(QFile::exists(ThumbnailCache::entryPath(file, ThumbnailCache::SizeClass::XLarge)));
    EXPECT_FALSE(QFile::exists(ThumbnailCache::entryPath(file, ThumbnailCache::SizeClass::XXLarge)));
}

TEST_F(NSWorkspaceTest, ANullImageRemovesTheIconAndKeepsTheRestOfTheFork)
{
    NSWorkspace& workspace = NSWorkspace::sharedWorkspace();
    // Removing an icon that is not there counts as success.
    EXPECT_TRUE(workspace.setIcon(nullptr, file, 4)); // nothing to remove
    ASSERT_TRUE(workspace.setIcon(redSquare(32), file, 4));
    // Another resource and another flag of the file's own.
    FileMetadata::ResourceMap map = *FileMetadata::readResourceMap(file);
    // The map is read, extended and written back whole, so the icon stays in it beside the new
    // resource.
    map.setData(FileMetadata::fourCharCode(QStringLiteral("TEXT")), 128, "keep me");
    ASSERT_TRUE(FileMetadata::writeResourceMap(file, map));
    // A second flag in the same Finder info shows that removal clears just the icon's bit.
    ASSERT_TRUE(FileMetadata::setFinderFlags(file, FileMetadata::kIsStationery, true));

    ASSERT_TRUE(workspace.setIcon(nullptr, file, 4));
    EXPECT_FALSE(hasCustomIconFlag(file));
    EXPECT_TRUE(FileMetadata::finderInfo(file)->hasFlag(FileMetadata::kIsStationery));
    EXPECT_FALSE(iconFamily(file));
    EXPECT_EQ(FileMetadata::readResourceMap(file)->dataForType(FileMetadata::fourCharCode(QStringLiteral("TEXT")), 128),
              QByteArray("keep me"));
    // The cached pictures go with the icon; otherwise file managers would go on showing it.
    EXPECT_FALSE(QFile::exists(ThumbnailCache::entryPath(file, ThumbnailCache::SizeClass::Normal)));
    EXPECT_FALSE(QFile::exists(ThumbnailCache::entryPath(file, ThumbnailCache::SizeClass::Large)));

    // With the icon the only resource, the fork goes altogether.
    ASSERT_TRUE(FileMetadata::writeResourceMap(file, FileMetadata::ResourceMap()));
    // With the other resource and the other flag both gone, the icon alone keeps the fork and the
    // Finder info in being.
    ASSERT_TRUE(FileMetadata::setFinderFlags(file, FileMetadata::kIsStationery, false));
    ASSERT_TRUE(workspace.setIcon(redSquare(32), file, 4));
    ASSERT_TRUE(workspace.setIcon(nullptr, file, 4));
    EXPECT_FALSE(FileMetadata::resourceForkData(file));
    EXPECT_FALSE(FileMetadata::finderInfo(file));
    EXPECT_FALSE(QFile::exists(FileMetadata::appleDoublePath(file)));
    char probe[64];
    // Asks the system directly: a negative result means that the attribute does not exist, where
    // an empty one would give 0.
    EXPECT_LT(::getxattr(QFile::encodeName(file).constData(), FileMetadata::kResourceForkAttribute, probe,
                         sizeof probe),
              0);
}

TEST_F(NSWorkspaceTest, IconGoesToTheSideFileWhereAttributesAreRefused)
{
    // Stands in for a file system without extended attributes, so that the fork and the Finder
    // info have to go to the AppleDouble file.
    FileMetadata::setExtendedAttributesRefusedForTesting(true);
    ASSERT_TRUE(NSWorkspace::sharedWorkspace().setIcon(redSquare(64), file, 4));
    EXPECT_TRUE(QFile::exists(FileMetadata::appleDoublePath(file)));
    EXPECT_TRUE(hasCustomIconFlag(file));
    ASSERT_TRUE(iconFamily(file));
    // The same four members as for side 64 with option 4 when attributes are available.
    EXPECT_EQ(Icns::members(*iconFamily(file))->size(), 4u);
    ASSERT_TRUE(NSWorkspace::sharedWorkspace().setIcon(nullptr, file, 4));
    // Nothing else was stored in the side file, so it goes with the icon.
    EXPECT_FALSE(QFile::exists(FileMetadata::appleDoublePath(file)));
}

TEST_F(NSWorkspaceTest, FolderIconLivesInItsIconFile)
{
    const QString folder = dir.filePath(QStringLiteral("Holiday"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // The name really ends in a carriage return. The folder itself carries just the flag; the
    // family sits in this file, which is marked invisible.
    const QString iconFile = folder + QStringLiteral("/Icon\r");
    ASSERT_TRUE(NSWorkspace::sharedWorkspace().setIcon(redSquare(64), folder, 4));
    EXPECT_TRUE(hasCustomIconFlag(folder));
    ASSERT_TRUE(QFile::exists(iconFile));
    EXPECT_TRUE(iconFamily(iconFile));
    EXPECT_TRUE(FileMetadata::finderInfo(iconFile)->hasFlag(FileMetadata::kIsInvisible));
    ASSERT_TRUE(NSWorkspace::sharedWorkspace().setIcon(nullptr, folder, 4));
    EXPECT_FALSE(hasCustomIconFlag(folder));
    EXPECT_FALSE(QFile::exists(iconFile));
    // Deleting the icon file must not leave a side file of its own behind.
    EXPECT_FALSE(QFile::exists(FileMetadata::appleDoublePath(iconFile)));
}

// A missing file, an empty path and a picture without size or content are all refused.
TEST_F(NSWorkspaceTest, AnswersFalseWhenTheIconCannotBeStored)
{
    NSWorkspace& workspace = NSWorkspace::sharedWorkspace();
    EXPECT_FALSE(workspace.setIcon(redSquare(32), dir.filePath(QStringLiteral("missing")), 4));
    EXPECT_FALSE(workspace.setIcon(redSquare(32), QString(), 4));
    EXPECT_FALSE(workspace.setIcon(NSImage::initWithSize(NSZeroSize), file, 4));
    // A side file we cannot read is left as it is, and so is the file.
    FileMetadata::setExtendedAttributesRefusedForTesting(true);
    QFile side(FileMetadata::appleDoublePath(file));
    ASSERT_TRUE(side.open(QIODevice::WriteOnly));
    // Not valid AppleDouble data. Overwriting it could destroy something that belongs to another
    // program, so setIcon has to fail before it writes.
    side.write("foreign");
    side.close();
    EXPECT_FALSE(workspace.setIcon(redSquare(32), file, 4));
    EXPECT_FALSE(hasCustomIconFlag(file));
    QFile check(FileMetadata::appleDoublePath(file));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("foreign"));
    // A picture that could not be stored is not published as a thumbnail either.
    EXPECT_FALSE(QFile::exists(ThumbnailCache::entryPath(file, ThumbnailCache::SizeClass::Normal)));
}

} // namespace
