/*
 * Checks that resource forks and Finder info keep their content when laid out as bytes, read back,
 * edited and attached to a file. The layout tests work in memory only. The file tests share a
 * fixture with one small file in a temporary directory, write through the metadata functions, and
 * compare the result both with what those functions read back and with the raw attribute or side
 * file bytes. A switch that refuses extended attributes sends metadata to the side file; it has to
 * be set before the calls it is meant to affect.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/xattr.h>

#include "platform/foundation/FileMetadata.h"

using namespace FileMetadata;

namespace {

// Each byte passes through uint8_t because char may be signed: 0x80 would otherwise widen to
// 0xFFFFFF80 and overwrite the higher bytes. The bytes 00 05 16 07 give 0x00051607. There is no
// range check here, so the caller must know that at + 3 lies inside the array.
uint32_t be32(const QByteArray& b, qsizetype at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
}

// The shift and the OR happen in int, and the outer cast narrows the result again: 04 0A gives
// 0x040A.
uint16_t be16(const QByteArray& b, qsizetype at)
{
    return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1]));
}

// Asks the system directly instead of the metadata functions, so a test sees what is really
// stored. A present but empty value comes back as an empty array; nullopt stands for a failed
// call, which includes a missing attribute.
std::optional<QByteArray> rawAttribute(const QString& path, const char* name)
{
    // Linux limits one attribute value to 65536 bytes, so a stored value fits whole.
    char buffer[70000];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, buffer, sizeof buffer);
    if (n < 0)
        return std::nullopt;
    // The explicit length keeps zero bytes inside the value, which a C string would end at.
    return QByteArray(buffer, n);
}

class FileMetadataTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The QFile closes at the end of the
    // scope, so the content is on disk before a test touches the file.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("Picture.jpg"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("content");
    }
    // Runs even when a test body stopped at a failed ASSERT, so the refusal does not leak into the
    // next test of the same process.
    void TearDown() override { setExtendedAttributesRefusedForTesting(false); }
    // Whether this file system keeps user attributes at all.
    bool attributesWork() const
    {
        // Uses the system calls directly, so the answer does not depend on the refusal switch, and
        // removes the probe again so that the file carries no extra attribute afterwards.
        return ::setxattr(QFile::encodeName(file).constData(), "user.probe", "x", 1, 0) == 0 &&
               ::removexattr(QFile::encodeName(file).constData(), "user.probe") == 0;
    }
    // Deletes the directory with everything in it when the fixture goes, so tests need not clean
    // up side files or links.
    QTemporaryDir dir;
    QString file;
};

TEST(ResourceMapTest, LayoutRoundTripAndEditing)
{
    const uint32_t icns = fourCharCode(QStringLiteral("icns")), text = fourCharCode(QStringLiteral("TEXT"));
    ResourceMap map;
    map.setData(icns, -16455, "icon bytes");
    map.setData(text, 128, "hello", QByteArray("Greeting"));
    // A resource without any data is still a resource: 129 has to appear among the ids below.
    map.setData(text, 129, QByteArray());
    map.setData(icns, -16455, "newer icon"); // replaces, keeps one
    // Types are expected in the order they were first added, not in numeric order: TEXT begins
    // with 0x54 and icns with 0x69, yet icns comes first.
    EXPECT_EQ(map.types(), (std::vector<uint32_t>{icns, text}));
    EXPECT_EQ(map.ids(text), (std::vector<int16_t>{128, 129}));

    const QByteArray bytes = map.data();
    // Header: data at 256, the map right after the data, lengths that add up.
    ASSERT_GE(bytes.size(), 256);
    // The header is four words: data offset, map offset, data length, map length. The last of
    // these checks also proves that nothing follows the map.
    EXPECT_EQ(be32(bytes, 0), 256u);
    EXPECT_EQ(be32(bytes, 4), 256u + be32(bytes, 8));
    EXPECT_EQ(be32(bytes, 4) + be32(bytes, 12), uint32_t(bytes.size()));
    // The first resource's data: a 4-byte length, then the bytes.
    EXPECT_EQ(be32(bytes, 256), 10u);
    EXPECT_EQ(bytes.mid(260, 10), QByteArray("newer icon"));
    // The map: a copy of the header, then the type list at 28 holding count − 1.
    const qsizetype mapAt = be32(bytes, 4);
    EXPECT_EQ(bytes.mid(mapAt, 16), bytes.left(16));
    // The word at 24 gives the type list's offset from the start of the map. The list opens with a
    // two-byte count, so the first entry is at 28 + 2 = 30, and its own count follows the
    // four-byte type at 34.
    EXPECT_EQ(be16(bytes, mapAt + 24), 28);
    EXPECT_EQ(be16(bytes, mapAt + 28), 1); // two types
    EXPECT_EQ(be32(bytes, mapAt + 30), icns);
    EXPECT_EQ(be16(bytes, mapAt + 34), 0); // one icns resource

    const std::optional<ResourceMap> back = ResourceMap::fromData(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->types(), map.types());
    EXPECT_EQ(back->dataForType(icns, -16455), QByteArray("newer icon"));
    EXPECT_EQ(back->dataForType(text, 128), QByteArray("hello"));
    EXPECT_EQ(back->resource(text, 128)->name, QByteArray("Greeting"));
    // A resource that was given no name has no name at all, as opposed to an empty one.
    EXPECT_FALSE(back->resource(text, 129)->name);
    // An empty resource yields an empty array while an absent id yields no value, so callers can
    // tell the two apart.
    EXPECT_EQ(back->dataForType(text, 129), QByteArray());
    EXPECT_FALSE(back->dataForType(text, 130));

    ResourceMap edited = *back;
    EXPECT_TRUE(edited.remove(text, 128));
    EXPECT_FALSE(edited.remove(text, 128));
    EXPECT_TRUE(edited.remove(text, 129));
    // A type vanishes together with its last resource.
    EXPECT_EQ(edited.types(), std::vector<uint32_t>{icns});

    // An empty fork has a layout of its own and reads back empty.
    const std::optional<ResourceMap> empty = ResourceMap::fromData(ResourceMap().data());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    // Zero bytes count as an empty fork, not as a damaged one, which is why the loop over cut
    // forks in the next test starts at length 1.
    EXPECT_TRUE(ResourceMap::fromData(QByteArray())->isEmpty());
}

TEST(ResourceMapTest, MalformedForksAreRefused)
{
    ResourceMap map;
    // Long data, a name and a second type give the cuts below different parts of the layout to
    // fall in.
    map.setData(fourCharCode(QStringLiteral("icns")), -16455, QByteArray(300, 'i'), QByteArray("name"));
    map.setData(fourCharCode(QStringLiteral("STR ")), 1, "s");
    const QByteArray good = map.data();
    // Every cut of a well-formed fork is refused.
    for (qsizetype n = 1; n < good.size(); ++n)
        EXPECT_FALSE(ResourceMap::fromData(good.left(n))) << n;
    // Random damage never crashes, and whatever parses lays out again.
    QRandomGenerator random(7);
    // The fixed seed repeats the same 2000 rounds in each run, so a failure can be reproduced.
    // Damage may land in resource data or leave a byte as it was, so a fork that still parses is
    // no failure; it only has to survive another layout and read.
    for (int round = 0; round < 2000; ++round) {
        QByteArray bad = good;
        for (int k = 0; k < 3; ++k)
            bad[random.bounded(int(bad.size()))] = char(random.bounded(256));
        if (const std::optional<ResourceMap> parsed = ResourceMap::fromData(bad))
            EXPECT_TRUE(ResourceMap::fromData(parsed->data()));
    }
    EXPECT_FALSE(ResourceMap::fromData("not a resource fork at all"));
}

TEST(FinderInfoLayoutTest, FlagsAreTheBigEndianWordAtOffset8)
{
    FinderInfo info;
    EXPECT_TRUE(info.isEmpty());
    info.setFileType(fourCharCode(QStringLiteral("MooV")));
    info.setFlag(kHasCustomIcon, true);
    info.setLabel(5);
    EXPECT_EQ(info.bytes().left(4), QByteArray("MooV"));
    // The label sits one bit up in the flags word: 5 << 1 is 0x0A. Together with the custom icon
    // bit 0x0400 this makes 0x040A, stored high byte first.
    EXPECT_EQ(uint8_t(info.bytes()[8]), 0x04);
    EXPECT_EQ(uint8_t(info.bytes()[9]), 0x0A);
    EXPECT_TRUE(info.hasFlag(kHasCustomIcon));
    EXPECT_EQ(info.label(), 5);
    info.setFlag(kHasCustomIcon, false);
    // Clearing the icon bit must leave the label bits alone.
    EXPECT_EQ(info.flags(), 0x000A);
    EXPECT_EQ(fourCharString(info.fileType()), QStringLiteral("MooV"));
    // A code needs exactly four characters; three give 0.
    EXPECT_EQ(fourCharCode(QStringLiteral("abc")), 0u);
    EXPECT_FALSE(FinderInfo::fromBytes(QByteArray(31, 'x')));
}

TEST_F(FileMetadataTest, StoredInExtendedAttributesAndRemovedWhenEmpty)
{
    if (!attributesWork())
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_FALSE(finderInfo(file));
    ASSERT_TRUE(setFinderFlags(file, kHasCustomIcon, true));
    const std::optional<QByteArray> raw = rawAttribute(file, kFinderInfoAttribute);
    ASSERT_TRUE(raw);
    // This has to stop the test on a short value, because be16 below reads bytes 8 and 9
    // unchecked.
    ASSERT_EQ(raw->size(), 32);
    EXPECT_EQ(be16(*raw, 8), kHasCustomIcon);
    EXPECT_TRUE(finderInfo(file)->hasFlag(kHasCustomIcon));

    ResourceMap map;
    map.setData(fourCharCode(QStringLiteral("TEXT")), 128, "small");
    ASSERT_TRUE(writeResourceMap(file, map));
    // Also shows that laying out the same map twice gives the same bytes.
    EXPECT_EQ(rawAttribute(file, kResourceForkAttribute), map.data());
    EXPECT_FALSE(QFile::exists(appleDoublePath(file)));

    // The icon bit was the only thing set, so clearing it leaves nothing but zeros, and the
    // attribute is expected to go rather than stay with 32 zero bytes.
    ASSERT_TRUE(setFinderFlags(file, kHasCustomIcon, false));
    ASSERT_TRUE(writeResourceMap(file, ResourceMap()));
    EXPECT_FALSE(rawAttribute(file, kFinderInfoAttribute));
    EXPECT_FALSE(rawAttribute(file, kResourceForkAttribute));
    // A file without a fork reads as an empty map; no value at all is kept for a fork that cannot
    // be read.
    EXPECT_TRUE(readResourceMap(file)->isEmpty());
}

TEST_F(FileMetadataTest, AppleDoubleSideFileWhereAttributesAreRefused)
{
    setExtendedAttributesRefusedForTesting(true);
    FinderInfo info;
    info.setFileType(fourCharCode(QStringLiteral("MPG ")));
    ASSERT_TRUE(setFinderInfo(file, info));
    ResourceMap map;
    map.setData(fourCharCode(QStringLiteral("icns")), -16455, "family");
    ASSERT_TRUE(writeResourceMap(file, map));

    const QString side = dir.filePath(QStringLiteral("._Picture.jpg"));
    EXPECT_EQ(appleDoublePath(file), side);
    QFile f(side);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray ad = f.readAll();
    f.close();
    // The header takes 26 bytes and the two descriptors 12 each, so all the fixed offsets read
    // below are covered.
    ASSERT_GE(ad.size(), 26 + 24);
    EXPECT_EQ(be32(ad, 0), 0x00051607u);
    EXPECT_EQ(be32(ad, 4), 0x00020000u);
    ASSERT_EQ(be16(ad, 24), 2);
    // Finder info (9) first, resource fork (2) last, each where its descriptor says.
    EXPECT_EQ(be32(ad, 26), 9u);
    // A descriptor holds id, offset and length, four bytes each. The first therefore has them at
    // 26, 30 and 34, the second at 38, 42 and 46.
    EXPECT_EQ(be32(ad, 34), 32u);
    EXPECT_EQ(ad.mid(be32(ad, 30), 4), QByteArray("MPG "));
    EXPECT_EQ(be32(ad, 38), 2u);
    EXPECT_EQ(ad.mid(be32(ad, 42), be32(ad, 46)), map.data());
    // Read past the switch, so this proves that nothing went into the attribute even where the
    // file system would have taken it.
    EXPECT_FALSE(rawAttribute(file, kFinderInfoAttribute));

    EXPECT_EQ(finderInfo(file)->fileType(), fourCharCode(QStringLiteral("MPG ")));
    EXPECT_EQ(readResourceMap(file)->dataForType(fourCharCode(QStringLiteral("icns")), -16455),
              QByteArray("family"));

    // Emptying the fork must not take the side file away while it still holds the Finder info.
    ASSERT_TRUE(writeResourceMap(file, ResourceMap()));
    EXPECT_TRUE(QFile::exists(side));
    ASSERT_TRUE(setFinderInfo(file, FinderInfo()));
    EXPECT_FALSE(QFile::exists(side)); // nothing left to keep
    EXPECT_FALSE(finderInfo(file));
}

TEST_F(FileMetadataTest, ALinkSharesTheSideFileOfItsTarget)
{
    setExtendedAttributesRefusedForTesting(true);
    const QString link = dir.filePath(QStringLiteral("Link.jpg"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(appleDoublePath(link), appleDoublePath(file));
    ASSERT_TRUE(setFinderFlags(link, kHasCustomIcon, true));
    EXPECT_TRUE(finderInfo(file)->hasFlag(kHasCustomIcon));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("._Link.jpg"))));

    // A side file that is itself a link is not followed, neither to read nor to replace.
    const QString other = dir.filePath(QStringLiteral("Other.jpg")), elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    // Copying a well-formed side file makes sure that the refusals below come from the link and
    // not from bad content.
    ASSERT_TRUE(QFile::copy(appleDoublePath(file), elsewhere));
    QFile(other).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(elsewhere, appleDoublePath(other)));
    EXPECT_FALSE(finderInfo(other));
    EXPECT_FALSE(setFinderFlags(other, kIsInvisible, true));
    EXPECT_TRUE(QFileInfo(appleDoublePath(other)).isSymLink());
}

TEST_F(FileMetadataTest, AForkTooLargeForAnAttributeGoesToTheSideFile)
{
    ResourceMap small;
    small.setData(fourCharCode(QStringLiteral("TEXT")), 1, "old");
    ASSERT_TRUE(writeResourceMap(file, small));
    // Larger than any file system keeps in one attribute value.
    ResourceMap large;
    // 100000 bytes exceed the attribute limit, so size alone forces the side file here, without
    // the refusal switch.
    large.setData(fourCharCode(QStringLiteral("icns")), -16455, QByteArray(100000, 'p'));
    ASSERT_TRUE(writeResourceMap(file, large));
    // If the small fork stayed in the attribute, the file would have two forks and a reader could
    // pick the outdated one.
    EXPECT_FALSE(rawAttribute(file, kResourceForkAttribute)); // the old copy is gone
    EXPECT_TRUE(QFile::exists(appleDoublePath(file)));
    const std::optional<ResourceMap> back = readResourceMap(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dataForType(fourCharCode(QStringLiteral("icns")), -16455)->size(), 100000);
    EXPECT_FALSE(back->dataForType(fourCharCode(QStringLiteral("TEXT")), 1));

    // Small again: back into the attribute (where there is one), and the side file goes.
    ASSERT_TRUE(writeResourceMap(file, small));
    EXPECT_EQ(readResourceMap(file)->dataForType(fourCharCode(QStringLiteral("TEXT")), 1), QByteArray("old"));
    // Without attributes the side file is the only store and has to remain.
    if (attributesWork())
        EXPECT_FALSE(QFile::exists(appleDoublePath(file)));
}

TEST_F(FileMetadataTest, UnreadableOrMissingMetadataIsNeverOverwritten)
{
    if (attributesWork()) {
        ASSERT_EQ(::setxattr(QFile::encodeName(file).constData(), kResourceForkAttribute, "junk", 4, 0), 0);
        // No value instead of an empty map, so a caller does not take an unreadable fork for a
        // missing one and write over it.
        EXPECT_FALSE(readResourceMap(file));
    }
    // A side file that is no AppleDouble file.
    setExtendedAttributesRefusedForTesting(true);
    QFile side(appleDoublePath(file));
    ASSERT_TRUE(side.open(QIODevice::WriteOnly));
    side.write("not apple double");
    side.close();
    // Changing one flag needs the existing metadata first; when that cannot be read the call must
    // fail and leave the bytes as they are, which is checked below.
    EXPECT_FALSE(setFinderFlags(file, kHasCustomIcon, true));
    EXPECT_FALSE(readResourceMap(file));
    QFile check(appleDoublePath(file));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("not apple double"));

    const QString missing = dir.filePath(QStringLiteral("missing"));
    // Thirty-two nonzero bytes make this Finder info that would really have to be stored, so
    // success cannot come from having nothing to write. A failed call must not leave a side file
    // without its main file either.
    EXPECT_FALSE(setFinderInfo(missing, FinderInfo::fromBytes(QByteArray(32, '\1')).value()));
    EXPECT_FALSE(readResourceMap(missing));
    EXPECT_FALSE(QFile::exists(appleDoublePath(missing)));
}

} // namespace
