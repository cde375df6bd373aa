/*
 * Runs the Finder metadata functions against real files in a temporary folder and reads the
 * results back through the same functions, through raw extended attributes or through file
 * permissions. Resource forks, comments, labels, locks, type codes and icons each get a test.
 * Comments and labels can also be queued for later writing; those tests must run the event loop
 * for a while before the change shows up. The fixture supplies the folder, the application object
 * the loop needs and the clean-up of the shared comment writer.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include "Classes/NSFileManager+FinderMetadata.h"
#include "Classes/NSThread+Vireo.h"
#include "platform/foundation/FileMetadata.h"
#include "tests/platform/foundation/TestSupport.h"

using namespace VireoFileManagerExtensions;
using FileMetadata::fourCharCode;
using testsupport::writeBytes;

namespace {

// Gives each test an application object and short helpers for creating files and reading their
// permissions.
class FinderMetadataTest : public testsupport::TemporaryFolderTest {
protected:
    // Queued writes need an application object for their events. Qt allows one at a time, so an
    // existing instance is used instead of creating a second.
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        if (!QCoreApplication::instance())
            app_ = std::make_unique<QCoreApplication>(argc_, nullptr);
    }
    // The writer is shared state that outlives a test. One test installs a lambda that captures
    // its own local variables by reference, and a later queued comment would call it after those
    // are gone.
    void TearDown() override { setFinderCommentWriter({}); }
    NSFileManager& fm() { return NSFileManager::defaultManager(); }
    // Creates the file below the temporary folder and returns its full path. A failed write is
    // recorded, but the test continues.
    QString file(const char* name, const QByteArray& contents = "x")
    {
        const QString path = at(QString::fromUtf8(name));
        EXPECT_TRUE(writeBytes(path, contents));
        return path;
    }
    // Returns the permission bits as a number. The attributes are dereferenced without a check, so
    // the file has to exist.
    static unsigned mode(const QString& path)
    {
        return NSFileManager::defaultManager().attributesOfItemAtPath(path)->value(
            QString::fromLatin1(NSFilePosixPermissions)).toUInt();
    }

private:
    // QCoreApplication keeps a reference to argc. Members are destroyed in reverse order, so
    // declaring this one before `app_` keeps it alive as long as the application.
    int argc_ = 0;
    std::unique_ptr<QCoreApplication> app_;
};

// Clears the immutable flag when the test ends, whatever happened in between.
struct MutableAgain {
    QString path;
    // An immutable file cannot be deleted, even by root. As a local object of the test body, the
    // guard is destroyed before the fixture is torn down, and also when an ASSERT returns early.
    ~MutableAgain() { setFileImmutable(NSFileManager::defaultManager(), false, path); }
};

// Used as a resource type in the fork tests and as an HFS type code in the label and workspace
// tests.
const uint32_t kTEXT = fourCharCode(QStringLiteral("TEXT"));

} // namespace

// Follows one fork through its life: opened for writing it comes into being, while opening for
// reading requires it to be there.
TEST_F(FinderMetadataTest, ResourcesAreAddedReplacedReadAndRemoved)
{
    const QString path = file("doc");
    EXPECT_FALSE(ResourceFork::resourceForkForReadingAtPath(path)); // no fork yet
    std::shared_ptr<ResourceFork> fork = ResourceFork::resourceForkForWritingAtPath(path);
    ASSERT_TRUE(fork);
    EXPECT_GT(fork->_refNum, 0);
    EXPECT_TRUE(fork->addData(QByteArray("first"), kTEXT, 128));
    // The same type and id replace the earlier data, so the id list below still holds a single
    // 128.
    EXPECT_TRUE(fork->addData(QByteArray("second"), kTEXT, 128));
    // Absent data is refused, and id 129 does not appear in the list that follows.
    EXPECT_FALSE(fork->addData(std::nullopt, kTEXT, 129));
    EXPECT_EQ(fork->idsForType(kTEXT), std::vector<int16_t>{128});
    EXPECT_EQ(fork->dataForType(kTEXT, 128), QByteArray("second"));
    EXPECT_EQ(fork->dataForType(kTEXT, 1), std::nullopt);

    // The writer is still open at this point, so the reader can find "second" only if each
    // addition is stored at once and not when the fork is closed.
    const std::shared_ptr<ResourceFork> reader = ResourceFork::resourceForkForReadingAtPath(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->dataForType(kTEXT, 128), QByteArray("second"));
    EXPECT_FALSE(reader->addData(QByteArray("no"), kTEXT, 1));

    // Removing a resource that does not exist counts as success; what matters is that it is absent
    // afterwards.
    EXPECT_TRUE(fork->removeType(kTEXT, 999));
    EXPECT_TRUE(fork->removeType(kTEXT, 128));
    EXPECT_EQ(fork->dataForType(kTEXT, 128), std::nullopt);

    // Writing makes a missing file; names that cannot be one are refused.
    EXPECT_TRUE(ResourceFork::resourceForkForWritingAtPath(at(QStringLiteral("new"))));
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("new"))));
    // A name of 256 characters exceeds the 255 bytes that common Linux file systems allow.
    EXPECT_FALSE(ResourceFork::resourceForkForWritingAtPath(at(QString(256, u'n'))));
    EXPECT_FALSE(ResourceFork::resourceForkForWritingAtPath(root()));
    // Unlike opening for writing, opening for reading fails on a missing file.
    EXPECT_FALSE(ResourceFork::resourceForkForReadingAtPath(at(QStringLiteral("missing"))));
}

// A Pascal string starts with one byte giving its length, so 255 bytes is the most it can hold.
TEST_F(FinderMetadataTest, PascalStringsCountTheBytesWritten)
{
    std::shared_ptr<ResourceFork> fork = ResourceFork::resourceForkForWritingAtPath(file("doc"));
    ASSERT_TRUE(fork);
    // `stored` is the expected return value and `bytes` the resource data. Characters that cannot
    // be encoded become one question mark each, and the length byte counts the result: the emoji
    // takes two UTF-16 units but adds 1, giving 3 for "a?z". The literals are split after \x03
    // because the compiler would otherwise read the following a, b and c as further hex digits.
    const struct {
        QString text;
        bool stored;
        QByteArray bytes;
    } cases[] = {
        {QString(), true, QByteArray(1, '\0')},
        {QStringLiteral("abc"), true, QByteArray("\x03" "abc")},
        {QStringLiteral("Grüße"), true, QByteArray("\x05" "Gr??e")},
        {QString::fromUtf8("a\xF0\x9F\x98\x80z"), true, QByteArray("\x03" "a?z")}, // one character, one byte
        {QString(255, u'x'), true, char(255) + QByteArray(255, 'x')},
        {QString(256, u'x'), false, {}},
    };
    int16_t id = 1;
    for (const auto& c : cases) {
        EXPECT_EQ(fork->addString(c.text, kTEXT, id), c.stored) << c.text.size();
        if (c.stored)
            EXPECT_EQ(fork->dataForType(kTEXT, id), c.bytes);
        // The id moves on after a refused case as well, so no case can read what another one
        // stored.
        ++id;
    }
}

// Data that cannot be parsed as a fork may still matter to its owner, so neither opening nor
// changing may overwrite it.
TEST_F(FinderMetadataTest, AnUnreadableForkIsNeverReplaced)
{
    const QString path = file("doc");
    const QByteArray garbage("not a resource fork at all, but long enough to be looked at.....");
    const QByteArray bytes = QFile::encodeName(path);
    // Written directly with setxattr, since the class under test offers no way to store a
    // malformed fork.
    ASSERT_EQ(::setxattr(bytes.constData(), FileMetadata::kResourceForkAttribute, garbage.constData(),
                         size_t(garbage.size()), 0), 0);
    EXPECT_FALSE(ResourceFork::resourceForkForReadingAtPath(path));
    EXPECT_FALSE(ResourceFork::resourceForkForWritingAtPath(path));
    EXPECT_EQ(FileMetadata::resourceForkData(path), garbage);

    // Damaged while open: the change is refused and the bytes stay.
    const QString other = file("other");
    std::shared_ptr<ResourceFork> fork = ResourceFork::resourceForkForWritingAtPath(other);
    ASSERT_TRUE(fork && fork->addData(QByteArray("a"), kTEXT, 1));
    const QByteArray otherBytes = QFile::encodeName(other);
    // Replaces the stored fork behind the back of the open object. Both calls below have to notice
    // this from the stored bytes; writing out a copy held in memory would destroy them.
    ASSERT_EQ(::setxattr(otherBytes.constData(), FileMetadata::kResourceForkAttribute, garbage.constData(),
                         size_t(garbage.size()), 0), 0);
    EXPECT_FALSE(fork->addData(QByteArray("b"), kTEXT, 2));
    EXPECT_FALSE(fork->removeType(kTEXT, 1));
    EXPECT_EQ(FileMetadata::resourceForkData(other), garbage);
}

// Covers direct writes first and queued ones after that. The colons in the names would be damaged
// by any treatment of a path as a colon-separated Finder path.
TEST_F(FinderMetadataTest, CommentsLiveInTheFreedesktopAttribute)
{
    const QString path = file("a:b");
    EXPECT_EQ(finderComment(fm(), path), std::nullopt);
    EXPECT_TRUE(setFinderComment(fm(), QStringLiteral("Größe: 3 × 4"), path));
    EXPECT_EQ(finderComment(fm(), path), QStringLiteral("Größe: 3 × 4"));
    // Reads the attribute itself, which proves its name and that the text is stored as UTF-8.
    EXPECT_EQ(FileMetadata::extendedAttribute(QFile::encodeName(path), "user.xdg.comment"),
              QByteArray("Größe: 3 × 4"));
    // An empty comment removes the existing one: the next read gives no value, not an empty
    // string.
    EXPECT_TRUE(setFinderComment(fm(), QString(), path));
    EXPECT_EQ(finderComment(fm(), path), std::nullopt);
    EXPECT_FALSE(setFinderComment(fm(), QStringLiteral("x"), QString()));
    EXPECT_FALSE(setFinderComment(fm(), QStringLiteral("x"), at(QStringLiteral("missing"))));

    // Pending comments are keyed by the path, so "a:b" reaches its own file.
    const QString folder = at(QStringLiteral("c:d"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // With true as the last argument the call only queues the comment, which is why nothing can be
    // read back until the event loop has run.
    EXPECT_TRUE(setFinderComment(fm(), QStringLiteral("later"), path, true));
    EXPECT_TRUE(setFinderComment(fm(), QStringLiteral("folder"), folder, true));
    EXPECT_EQ(finderComment(fm(), path), std::nullopt);
    NSThreadVireoExtensions::runForTimeInterval(0.4);
    EXPECT_EQ(finderComment(fm(), path), QStringLiteral("later"));
    EXPECT_EQ(finderComment(fm(), folder), QStringLiteral("folder"));
}

// Thirty queued comments have to arrive as one call with 25 paths and a later one with 5.
TEST_F(FinderMetadataTest, AsynchronousCommentsAreWrittenInBatchesOf25)
{
    // `at` is the time of the call in milliseconds since the clock was started.
    struct Batch {
        qsizetype size;
        qint64 at;
    };
    std::vector<Batch> batches;
    QElapsedTimer clock;
    clock.start();
    // Takes the place of the real writing and records each call. Paths and comments are parallel
    // lists, so their sizes must agree, and one flag covers the whole batch.
    setFinderCommentWriter([&](const QStringList& paths, const QStringList& comments, bool isDirectory) {
        EXPECT_EQ(paths.size(), comments.size());
        EXPECT_FALSE(isDirectory);
        batches.push_back({paths.size(), clock.elapsed()});
    });
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(setFinderComment(fm(), QStringLiteral("c%1").arg(i), file(QStringLiteral("f%1").arg(i).toUtf8()), true));
    NSThreadVireoExtensions::runForTimeInterval(0.1);
    EXPECT_TRUE(batches.empty()); // coalesced, not yet due
    NSThreadVireoExtensions::runForTimeInterval(0.6);
    // Must be an ASSERT, as the lines below index both elements.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size, 25);
    EXPECT_EQ(batches[1].size, 5);
    // The gap shows that the second batch waits for a turn of its own and does not follow directly
    // on the first.
    EXPECT_GE(batches[1].at - batches[0].at, 190);
}

// The label shares its attribute with other Finder data, so the type code is stored first and must
// survive two label changes.
TEST_F(FinderMetadataTest, LabelsKeepTheRestOfTheFinderInfo)
{
    const QString path = file("doc");
    ASSERT_TRUE(setFileHFSTypeCode(fm(), kTEXT, path));
    EXPECT_EQ(finderLabel(fm(), path), 0);
    EXPECT_TRUE(setFinderLabel(fm(), 5, path));
    EXPECT_EQ(finderLabel(fm(), path), 5);
    // Going from 5 to 2 proves that the old label is cleared: in binary these are 101 and 010, and
    // merely setting the new bits would leave 7.
    EXPECT_TRUE(setFinderLabel(fm(), 2, path));
    EXPECT_EQ(finderLabel(fm(), path), 2);
    EXPECT_EQ(fileHFSTypeCodeAtPath(fm(), path), kTEXT);
    // Labels run from 0, meaning none, to 7. An empty path is refused as well.
    EXPECT_FALSE(setFinderLabel(fm(), 8, path));
    EXPECT_FALSE(setFinderLabel(fm(), 1, QString()));

    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        paths << file(QStringLiteral("l%1").arg(i).toUtf8());
        // Queues the label; the twelve files are then written in steps.
        ASSERT_TRUE(setFinderLabel(fm(), 3, paths.last(), true));
    }
    NSThreadVireoExtensions::runForTimeInterval(0.3);
    int labelled = 0;
    for (const QString& p : paths)
        labelled += finderLabel(fm(), p) == 3;
    // Ten of the twelve are done after the first wait and the other two follow in the second. The
    // count depends on the 0.3 seconds: a longer first wait could let both steps finish.
    EXPECT_EQ(labelled, 10);
    NSThreadVireoExtensions::runForTimeInterval(0.3);
    for (const QString& p : paths)
        EXPECT_EQ(finderLabel(fm(), p), 3);
}

// A file counts as locked when its write permission is missing, and for root locking also sets the
// immutable flag.
TEST_F(FinderMetadataTest, LocksAndTheImmutableFlag)
{
    const QString path = file("doc");
    // Created before the first change, so that it covers every way out of the test.
    MutableAgain guard{path};
    ASSERT_TRUE(fm().setAttributes({{QString::fromLatin1(NSFilePosixPermissions), 0444u}}, path));
    EXPECT_TRUE(isFileLockedAtPath(fm(), path));
    EXPECT_TRUE(setFileLocked(fm(), false, path));
    // Unlocking gives back write permission to the owner alone: 0444 with 0200 added is 0644.
    EXPECT_EQ(mode(path), 0644u);
    EXPECT_FALSE(isFileImmutableAtPath(fm(), path));
    EXPECT_FALSE(isFileLockedAtPath(fm(), path));

    EXPECT_TRUE(setFileImmutable(fm(), false, path)); // already so
    EXPECT_FALSE(isFileImmutableAtPath(fm(), path));
    // Setting the immutable flag on Linux takes a privilege that ordinary users lack, so this part
    // runs for root.
    if (::geteuid() == 0) {
        EXPECT_TRUE(setFileImmutable(fm(), true, path));
        EXPECT_TRUE(isFileImmutableAtPath(fm(), path));
        // Root may normally write whatever the permissions say, so this failure comes from the
        // flag.
        EXPECT_FALSE(writeBytes(path, "changed"));
        EXPECT_TRUE(setFileImmutable(fm(), false, path));
        EXPECT_TRUE(setFileLocked(fm(), true, path));
        EXPECT_TRUE(isFileImmutableAtPath(fm(), path));
        // Unlocking has to undo both parts, the flag and the missing write permission, as the next
        // two checks confirm.
        EXPECT_TRUE(setFileLocked(fm(), false, path));
        EXPECT_FALSE(isFileImmutableAtPath(fm(), path));
        EXPECT_EQ(mode(path), 0644u);

        // A user without the privilege is refused, and told so.
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        // The statement runs in a child process, because the test itself could not regain its
        // privileges. The group is changed first, since setgid would be refused once the user is
        // no longer root. Exit code 3 means the identity could not be changed, 1 that the flag was
        // set after all, and 0 the expected refusal. _exit skips destructors, so the child does
        // not run the clean-up that belongs to the parent.
        EXPECT_EXIT(
            {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(3);
                ::_exit(setFileImmutable(NSFileManager::defaultManager(), true, path) ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_FALSE(isFileImmutableAtPath(fm(), path));
    }
    EXPECT_FALSE(isFileLockedAtPath(fm(), at(QStringLiteral("missing"))));
    EXPECT_FALSE(setFileLocked(fm(), true, QString()));
}

TEST_F(FinderMetadataTest, BusyTypesIconsAndWorkspaceTypes)
{
    const QString path = file("doc");
    EXPECT_FALSE(isFileBusyAtPath(fm(), path));
    EXPECT_TRUE(setFileBusy(fm(), true, path));
    EXPECT_TRUE(isFileBusyAtPath(fm(), path));
    EXPECT_TRUE(setFileBusy(fm(), false, path));
    // A file without a type code gives 0, whereas a missing path gives no value at all.
    EXPECT_EQ(fileHFSTypeCodeAtPath(fm(), path), 0u);
    EXPECT_EQ(fileHFSTypeCodeAtPath(fm(), std::nullopt), std::nullopt);

    EXPECT_FALSE(existsCustomIconForPath(fm(), path));
    // For a plain file the Finder flag is enough. The folder further down has no flag set and
    // counts as soon as it contains a file named "Icon" plus a carriage return.
    ASSERT_TRUE(FileMetadata::setFinderFlags(path, FileMetadata::kHasCustomIcon, true));
    EXPECT_TRUE(existsCustomIconForPath(fm(), path));
    const QString folder = at(QStringLiteral("Folder"));
    const QString package = at(QStringLiteral("Thing.app"));
    ASSERT_TRUE(QDir().mkdir(folder) && QDir().mkdir(package));
    EXPECT_FALSE(existsCustomIconForPath(fm(), folder));
    EXPECT_FALSE(existsCustomIconForPath(fm(), package));
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/Icon\r"), ""));
    EXPECT_TRUE(existsCustomIconForPath(fm(), folder));
    EXPECT_TRUE(existsCustomIconForPath(fm(), QStringLiteral("/usr"), true));
    EXPECT_FALSE(existsCustomIconForPath(fm(), at(QStringLiteral("missing"))));

    FSRef ref;
    EXPECT_TRUE(getFSRef(fm(), &ref, path));
    // The reference has to lead back to the same path it was made from.
    EXPECT_EQ(getPathFromFSRef(fm(), ref), path);
    EXPECT_FALSE(getFSRef(fm(), &ref, QString()));

    using VireoFileAttributesExtensions::fileTypeForWorkspace;
    // The result includes the single quotes. A folder gets 'fldr' without having a type code,
    // while a plain file without one gives no value.
    EXPECT_EQ(fileTypeForWorkspace(fm().attributesOfItemAtPath(folder).value()), QStringLiteral("'fldr'"));
    EXPECT_EQ(fileTypeForWorkspace(fm().attributesOfItemAtPath(path).value()), std::nullopt);
    // The attributes are built by hand here, so the result depends on the type code alone and no
    // file is involved.
    EXPECT_EQ(fileTypeForWorkspace({{QString::fromLatin1(NSFileHFSTypeCode), kTEXT}}), QStringLiteral("'TEXT'"));
    // Four question marks are a type code like any other in form, but are treated as having no
    // type.
    EXPECT_EQ(fileTypeForWorkspace({{QString::fromLatin1(NSFileHFSTypeCode), fourCharCode(QStringLiteral("\?\?\?\?"))}}),
              std::nullopt);
}
