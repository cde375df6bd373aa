/*
 * Runs the file manager's folder, listing, date and alias helpers, and the resolver of links in
 * paths, on real files in a temporary folder. Each test first builds its own small tree through
 * at(), then calls the helpers with fm() and compares what they return, or what is then on disk.
 * Listings are measured against the manager's own listing, resolved paths against known targets.
 * Null, missing and unusable paths are tried beside the good ones, since callers tell those
 * outcomes apart by a false, an empty list or an absent value.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Classes/NSFileManager+Vireo.h"
#include "platform/foundation/NSPathUtilities.h"
#include "tests/platform/foundation/TestSupport.h"

using namespace VireoFileManagerExtensions;
using NSStringVireoLinkExtensions::stringByResolvingLinkOfPath;
using testsupport::writeBytes;

namespace {

class VireoFileManagerTest : public testsupport::TemporaryFolderTest {
protected:
    // The one shared manager, handed out by reference; the helpers are free functions that take it
    // as their first argument.
    NSFileManager& fm() { return NSFileManager::defaultManager(); }
};

} // namespace

TEST_F(VireoFileManagerTest, CreatePathMakesMissingFoldersOnly)
{
    // A plain file standing where a folder is asked for: the call on it must fail and leave its
    // bytes as they were.
    ASSERT_TRUE(writeBytes(at(QStringLiteral("file")), "keep"));
    EXPECT_FALSE(createPath(fm(), QString(), nullptr));
    // A folder that is already there counts as success, so a caller need not test for it first.
    EXPECT_TRUE(createPath(fm(), root(), nullptr));
    EXPECT_FALSE(createPath(fm(), at(QStringLiteral("file")), nullptr));
    EXPECT_EQ(fm().contentsAtPath(at(QStringLiteral("file"))), QByteArray("keep"));
    // Neither x nor x/y exists yet, so one call has to make all three levels.
    EXPECT_TRUE(createPath(fm(), at(QStringLiteral("x/y/z")), nullptr));
    bool isDirectory = false;
    EXPECT_TRUE(fm().fileExistsAtPath(at(QStringLiteral("x/y/z")), &isDirectory) && isDirectory);

    // Only the parents are made: sub and sub/_thumb come into being, while Beach.png is left for
    // the caller to write.
    EXPECT_TRUE(createPathToFile(fm(), at(QStringLiteral("sub/_thumb/Beach.png")), nullptr));
    EXPECT_TRUE(fm().fileExistsAtPath(at(QStringLiteral("sub/_thumb")), &isDirectory) && isDirectory);
    EXPECT_FALSE(fm().fileExistsAtPath(at(QStringLiteral("sub/_thumb/Beach.png"))));
    // The parent here is a regular file, so no folder can be made and the call fails.
    EXPECT_FALSE(createPathToFile(fm(), at(QStringLiteral("file/inside.png")), nullptr));
}

TEST_F(VireoFileManagerTest, ListingKeepsTheFileSystemsOrderAndFilters)
{
    // Written out of alphabetical order and with dot names among them, so that a listing which
    // sorts or hides entries can be told from one that does not.
    for (const char* name : {"b.jpg", ".hidden.txt", "a.png", "._a.png"})
        ASSERT_TRUE(writeBytes(at(QString::fromLatin1(name)), "x"));
    ASSERT_TRUE(fm().createDirectoryAtPath(at(QStringLiteral("Package.app")), false, nullptr));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("to-folder")), QStringLiteral("Package.app")));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("dangling")), QStringLiteral("gone")));

    // The expected order is taken from the manager itself, because the order of directory entries
    // differs between file systems.
    const QStringList names = fm().contentsOfDirectoryAtPath(root()).value();
    QStringList joined;
    for (const QString& name : names)
        joined << at(name);
    EXPECT_EQ(directoryContentsAtPath(fm(), root(), false), names);
    EXPECT_EQ(directoryContentsAtPath(fm(), root(), true), joined);
    EXPECT_TRUE(names.contains(QStringLiteral(".hidden.txt")));
    EXPECT_TRUE(names.contains(QStringLiteral("dangling"))); // both YES: entries are not tested

    // The split expected of the filters: a link to a folder counts as a folder, dot names count as
    // files, and the dangling link belongs to neither. Of the seven entries four are files and two
    // are folders.
    QStringList files, folders;
    for (const QString& name : names) {
        if (name == u"Package.app" || name == u"to-folder")
            folders << name;
        else if (name != u"dangling")
            files << name;
    }
    // The last two flags ask for files and for folders; the one before them asks for full paths
    // instead of names.
    EXPECT_EQ(_directoryContentsAtPath(fm(), root(), false, true, false), files);
    EXPECT_EQ(_directoryContentsAtPath(fm(), root(), false, false, true), folders);
    // value(0) yields an empty string for an empty list, so a filter that returns nothing fails
    // the comparison instead of stopping the program on a bad index.
    EXPECT_EQ(_directoryContentsAtPath(fm(), root(), true, false, true).value(0), at(folders.value(0)));

    // A missing folder and a path that is a file both give an empty list.
    EXPECT_TRUE(directoryContentsAtPath(fm(), at(QStringLiteral("missing")), true).isEmpty());
    EXPECT_TRUE(directoryContentsAtPath(fm(), at(QStringLiteral("b.jpg")), true).isEmpty());
}

TEST_F(VireoFileManagerTest, ModificationDateReadAndRestored)
{
    const QString file = at(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writeBytes(file, "x"));
    // The 678 milliseconds must survive the round trip through the file system, and UTC keeps the
    // result free of the machine's time zone.
    const QDateTime when(QDate(2010, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    EXPECT_TRUE(setFileModificationDate(fm(), when, file));
    EXPECT_EQ(fileModificationDateAtPath(fm(), file), when);

    EXPECT_FALSE(setFileModificationDate(fm(), std::nullopt, file));
    EXPECT_FALSE(setFileModificationDate(fm(), when, QString()));
    EXPECT_FALSE(setFileModificationDate(fm(), when, at(QStringLiteral("missing"))));
    EXPECT_FALSE(fileModificationDateAtPath(fm(), at(QStringLiteral("missing"))));

    // The old text shows whether the call clears it. A null path fails with the error left empty,
    // a missing file fails with it filled, so an empty error alone does not mean success.
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(getResourceForKey(fm(), QLatin1String(NSURLNameKey), QString(), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(getResourceForKey(fm(), QLatin1String(NSURLNameKey), at(QStringLiteral("missing")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(getResourceForKey(fm(), QLatin1String(NSURLNameKey), file, &error), QVariant(QStringLiteral("photo.jpg")));
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(VireoFileManagerTest, LinksAndAliasesResolve)
{
    ASSERT_TRUE(fm().createDirectoryAtPath(at(QStringLiteral("Pictures")), false, nullptr));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("Pictures/Beach.jpeg")), "x"));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("linked")), QStringLiteral("Pictures")));
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("Pictures alias")), at(QStringLiteral("Pictures"))));
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("beach alias")), at(QStringLiteral("linked/Beach.jpeg"))));
    // The longest chain: this alias leads to beach alias, that one to linked/Beach.jpeg, and
    // linked is itself a link to Pictures, which ends at Pictures/Beach.jpeg.
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("alias of alias")), at(QStringLiteral("beach alias"))));
    // It lies inside Pictures so that it can also be reached through linked.
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("Pictures/broken")), at(QStringLiteral("nowhere"))));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("to-alias")), QStringLiteral("Pictures alias")));

    const struct {
        QString path;
        QString expected;
    } cases[] = {
        {at(QStringLiteral("Pictures alias")), at(QStringLiteral("Pictures"))},
        {at(QStringLiteral("alias of alias")), at(QStringLiteral("Pictures/Beach.jpeg"))},
        {at(QStringLiteral("to-alias")), at(QStringLiteral("Pictures"))},
        // A broken alias is its own path, links resolved.
        {at(QStringLiteral("linked/broken")), at(QStringLiteral("Pictures/broken"))},
        {at(QStringLiteral("linked/./Beach.jpeg")), at(QStringLiteral("Pictures/Beach.jpeg"))},
        {at(QStringLiteral("linked")), at(QStringLiteral("Pictures"))},
        {at(QStringLiteral("linked/missing.jpg")), at(QStringLiteral("Pictures/missing.jpg"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringByResolvingLinkOfPath(c.path), c.expected) << c.path.toStdString();
    // A null path has no resolution at all, unlike a missing file, whose folder is still resolved.
    EXPECT_FALSE(stringByResolvingLinkOfPath(QString()));
}

TEST_F(VireoFileManagerTest, LinkedPathsResolveLinksButTakeAnAliasAsItself)
{
    ASSERT_TRUE(fm().createDirectoryAtPath(at(QStringLiteral("Pictures/Inner")), true, nullptr));
    // Five bytes, a size checked below to show that the returned info describes the file and not a
    // link to it.
    ASSERT_TRUE(writeBytes(at(QStringLiteral("Pictures/Beach.jpeg")), "12345"));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("linked")), QStringLiteral("Pictures")));
    // The target is relative to the folder holding the link, so Pictures/Inner/up is Pictures
    // again.
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("Pictures/Inner/up")), QStringLiteral("..")));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("beach link")), QStringLiteral("linked/Beach.jpeg")));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("dangling")), QStringLiteral("gone")));
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("beach alias")), at(QStringLiteral("Pictures/Beach.jpeg"))));

    const QString beach = at(QStringLiteral("Pictures/Beach.jpeg"));
    const struct {
        QString path;
        std::optional<QString> expected;
        bool folder;
    } cases[] = {
        // No link on the way: the path itself.
        {beach, beach, false},
        {at(QStringLiteral("Pictures")), at(QStringLiteral("Pictures")), true},
        // A link on the way, as the last part, one that climbs, and parts a lookup of the whole
        // path must not take as they stand.
        {at(QStringLiteral("linked/Beach.jpeg")), beach, false},
        {at(QStringLiteral("beach link")), beach, false},
        {at(QStringLiteral("Pictures/Inner/up/Beach.jpeg")), beach, false},
        {at(QStringLiteral("linked/Inner/../Beach.jpeg")), beach, false},
        {at(QStringLiteral("Pictures/./Beach.jpeg")), beach, false},
        {at(QStringLiteral("Pictures//Beach.jpeg")), beach, false},
        {at(QStringLiteral("linked/")), at(QStringLiteral("Pictures")), true},
        // An alias is no link: itself.
        {at(QStringLiteral("beach alias")), at(QStringLiteral("beach alias")), false},
        {at(QStringLiteral("dangling")), std::nullopt, false},
        {at(QStringLiteral("missing.jpg")), std::nullopt, false},
        {QString(), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto linked = NSStringVireoLinkExtensions::linkedPath(c.path);
        // Both must be present or both absent; the assertion ends the test otherwise, as the lines
        // below dereference the two.
        ASSERT_EQ(linked.has_value(), c.expected.has_value());
        if (!linked)
            continue;
        EXPECT_EQ(linked->path, *c.expected);
        EXPECT_EQ(linked->folder, c.folder);
        ASSERT_TRUE(linked->info);
        // Only the picture has a known size. Info on beach link itself would give 17, the length
        // of its target text.
        if (!c.folder && linked->path == beach)
            EXPECT_EQ(linked->info->st_size, 5);
        // Where there is no alias, what the full resolution gives.
        if (!c.path.contains(QStringLiteral("alias")))
            EXPECT_EQ(stringByResolvingLinkOfPath(c.path), linked->path);
    }
}

TEST_F(VireoFileManagerTest, AliasReferencesNeedARepresentableExistingPath)
{
    FSRef ref;
    bool isDirectory = true;
    EXPECT_FALSE(getAliasFSRef(&ref, QString(), &isDirectory));
    EXPECT_FALSE(getAliasFSRef(&ref, at(QStringLiteral("missing")), &isDirectory));
    EXPECT_TRUE(getAliasFSRef(&ref, root(), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_EQ(ref.path, root());

    // A C string would end at the embedded null character and name another path, so this one
    // cannot be handed to the file system.
    const QString bad = at(QStringLiteral("nul")) + QChar(0) + QStringLiteral("inside");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(getAliasFSRef(&ref, bad, &isDirectory));
    const std::string log = testing::internal::GetCapturedStderr();
    // rfind from position 0 tests for a prefix. The path printed between the two checked pieces is
    // not compared.
    EXPECT_EQ(log.rfind("getFileSystemRepresentation '", 0), 0u) << log;
    EXPECT_NE(log.find("':\nNSCharacterConversionException\n"), std::string::npos) << log;
    // The walk then takes the path as it is; nothing exists there.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fm().fileExistsAtPath(stringByResolvingLinkOfPath(bad).value()));
    // Ends the capture and drops its text; only the result of the lookup matters here.
    testing::internal::GetCapturedStderr();
}
