/*
 * Holds the file manager and the free functions beside it to what a real file system does. The
 * fixture gives the tests a folder, reached through root() and at(), which several of them count
 * on being empty at the start. They lay out files, folders, links and pipes there, partly with
 * plain system calls, call the function in question, then look at the result through rawListing()
 * and statOf(), which do not go through the manager. Failure is expected as an empty optional,
 * false or an empty result, and in some calls also as an errno value, an error text or a filled
 * NSException.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/foundation/NSFileManager.h"
#include "tests/platform/foundation/TestSupport.h"

using testsupport::bytesOf;
using testsupport::writeBytes;

namespace {

NSFileManager& fm()
{
    return NSFileManager::defaultManager();
}

// The names as readdir gives them, in its order and undecoded, with only "." and ".." left out.
// This is the yardstick for the manager's own listings, so it must not filter hidden or temporary
// names.
QList<QByteArray> rawListing(const QByteArray& dir)
{
    QList<QByteArray> names;
    DIR* d = ::opendir(dir.constData());
    // When the folder cannot be opened, the condition is null at once and the result is an empty
    // list, not a failure.
    while (dirent* e = d ? ::readdir(d) : nullptr)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QByteArray(e->d_name);
    if (d)
        ::closedir(d);
    return names;
}

// Follows links, as stat does. The result of the call is not looked at: for a missing path the
// zeroed struct comes back, so a mode or inode of 0 in a failed check can simply mean there is no
// file.
struct stat statOf(const QString& path)
{
    struct stat st {};
    ::stat(bytesOf(path).constData(), &st);
    return st;
}

class NSFileManagerTest : public testsupport::TemporaryFolderTest {};

} // namespace

TEST_F(NSFileManagerTest, ListsInReaddirOrderWithHiddenNamesButNoAppleDoubleFiles)
{
    // Six files go in here, then a folder and the odd name below make eight entries. The two
    // starting with "._" must be dropped, which leaves six. The bare "._" shows that the prefix
    // alone is enough.
    for (const char* name : {"b.jpg", ".hidden", "a.png", "._a.png", "._", "z"})
        ASSERT_TRUE(writeBytes(at(QString::fromLatin1(name)), "x"));
    ASSERT_TRUE(fm().createDirectoryAtPath(at(QStringLiteral("folder")), false, nullptr));
    // A name that is no UTF-8 survives the round trip to the file system.
    const QByteArray latin1 = bytesOf(root()) + "/caf\xe9";
    // Opened with the raw bytes, because a lone 0xE9 is no valid UTF-8 and the name on disk must
    // be exactly this one, whatever the string conversion does.
    const int fd = ::open(latin1.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // The order is taken from a second reading of the unchanged folder, not written down, since
    // readdir promises none. Comparing lists and not sets then shows that the manager does not
    // sort.
    QStringList expected;
    for (const QByteArray& raw : rawListing(bytesOf(root())))
        if (!raw.startsWith("._"))
            expected << fm().stringWithFileSystemRepresentation(raw);
    const std::optional<QStringList> names = fm().contentsOfDirectoryAtPath(root());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, expected);
    EXPECT_EQ(names->size(), 6);
    EXPECT_TRUE(names->contains(QStringLiteral(".hidden")));
    EXPECT_FALSE(names->contains(QStringLiteral("._a.png")));

    // Found by its ASCII beginning, as the last byte has no ordinary character. Turning the listed
    // name back into bytes must give 0xE9 again, otherwise the file could be listed but not
    // opened.
    const QString odd = names->filter(QStringLiteral("caf")).value(0);
    EXPECT_EQ(bytesOf(at(odd)), latin1);
    EXPECT_TRUE(fm().fileExistsAtPath(at(odd)));

    // A path that is no folder and one that does not exist both give no list at all, which callers
    // can tell from the empty list of an empty folder.
    EXPECT_FALSE(fm().contentsOfDirectoryAtPath(at(QStringLiteral("b.jpg"))));
    EXPECT_FALSE(fm().contentsOfDirectoryAtPath(at(QStringLiteral("missing"))));
    // The temporary folder's own clean-up cannot name it.
    EXPECT_TRUE(fm().removeItemAtPath(at(odd)));
}

TEST_F(NSFileManagerTest, ListsWhatEachEntryIsWithTheSameNames)
{
    using Type = NSFileManager::EntryType;
    ASSERT_TRUE(writeBytes(at(QStringLiteral("file.jpg")), "x"));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("._file.jpg")), "x"));
    ASSERT_TRUE(fm().createDirectoryAtPath(at(QStringLiteral("folder")), false, nullptr));
    ASSERT_EQ(::symlink("file.jpg", bytesOf(at(QStringLiteral("link.jpg"))).constData()), 0);
    ASSERT_EQ(::mkfifo(bytesOf(at(QStringLiteral("pipe"))).constData(), 0600), 0);
    // "._file.jpg" is missing here on purpose, as it must not be listed. The link counts as a link
    // although it leads to a regular file, so the type is that of the entry itself and not of its
    // target.
    const QMap<QString, Type> expected = {{QStringLiteral("file.jpg"), Type::File},
                                          {QStringLiteral("folder"), Type::Folder},
                                          {QStringLiteral("link.jpg"), Type::Link},
                                          {QStringLiteral("pipe"), Type::Other}};
    const auto entries = fm().entriesOfDirectoryAtPath(root());
    ASSERT_TRUE(entries);
    QStringList names;
    for (const NSFileManager::DirectoryEntry& entry : *entries) {
        // For a name that is not in the map, value() returns a default type, so this check alone
        // could let it pass. The comparison of the name sets below is what catches an extra or
        // missing entry.
        names << entry.name;
        // A file system that does not say leaves it unknown, which a walk then asks about.
        EXPECT_TRUE(entry.type == expected.value(entry.name) || entry.type == Type::Unknown)
            << entry.name.toStdString() << " listed as " << int(entry.type);
    }
    // Both listings must agree in order as well as in content, so one can stand in for the other.
    EXPECT_EQ(names, fm().contentsOfDirectoryAtPath(root()).value_or(QStringList()));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), QSet<QString>(expected.keyBegin(), expected.keyEnd()));
    int error = 0;
    EXPECT_FALSE(fm().entriesOfDirectoryAtPath(at(QStringLiteral("missing")), &error));
    EXPECT_EQ(error, ENOENT);
}

TEST_F(NSFileManagerTest, FileSystemRepresentationRefusesWhatNoFileCanBeNamed)
{
    NSException raised;
    // The explicit length keeps the NUL inside the string. As bytes, such a path would end at "/a"
    // for any system call and name a different file, so the conversion gives nothing and fills in
    // the exception.
    EXPECT_TRUE(fm().fileSystemRepresentation(QString::fromUtf8("/a\0b", 4), &raised).isEmpty());
    EXPECT_EQ(raised.name, QLatin1String(NSCharacterConversionException));
    EXPECT_FALSE(raised.reason.isEmpty());
    // U+D800 is a high surrogate without its partner and has no UTF-8 form. It is not one of the
    // low surrogates that stand for stray bytes, so it is refused. No exception is passed here,
    // which must be allowed.
    EXPECT_TRUE(fm().fileSystemRepresentation(QString(QChar(0xD800))).isEmpty());
    EXPECT_EQ(fm().fileSystemRepresentation(QStringLiteral("/tmp/\u00e9\U0001F600")),
              QByteArray("/tmp/\xc3\xa9\xf0\x9f\x98\x80"));
    // Cut at the NUL this would be "/", which exists. The answer false shows that the path is
    // refused and not shortened.
    EXPECT_FALSE(fm().fileExistsAtPath(QString::fromUtf8("/\0", 2)));
}

TEST_F(NSFileManagerTest, CountsTheUnitsWhoseBytesFit)
{
    // "é" is 2 bytes, the emoji 4 (2 units), a stray byte of a name 1.
    const QString name = QStringLiteral("a\u00e9\U0001F600") + QChar(char16_t(0xDC00 + 0xFF)) + u'b';
    // The bytes add up to 1, 3, 7, 8 and 9 after the successive characters, and the units to 1, 2,
    // 4, 5 and 6. With 6 bytes the emoji, which would end at 7, does not fit and is left out
    // whole: the answer is 2, never 3, which would split the pair. A negative limit counts as no
    // room.
    const struct {
        qsizetype maxBytes;
        qsizetype units;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {6, 2}, {7, 4}, {8, 5}, {9, 6}, {100, 6}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(fm().fileSystemRepresentationPrefixLength(name, c.maxBytes), c.units) << c.maxBytes;
    // Only what lies before the cut must have bytes.
    const QString broken = QStringLiteral("ab") + QChar(char16_t(0xD800));
    // Two bytes are used up by "ab", so the count stops before the lone surrogate. With a third
    // byte allowed the surrogate is reached, and -1 reports it, as 0 would mean that nothing fits.
    EXPECT_EQ(fm().fileSystemRepresentationPrefixLength(broken, 2), 2);
    EXPECT_EQ(fm().fileSystemRepresentationPrefixLength(broken, 3), -1);
}

TEST_F(NSFileManagerTest, ModificationDateRoundTripKeepsSubSeconds)
{
    const QString file = at(QStringLiteral("f"));
    ASSERT_TRUE(writeBytes(file, "x"));
    const QDateTime when(QDate(2021, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);
    ASSERT_TRUE(fm().setAttributes({{QLatin1String(NSFileModificationDate), when}}, file));
    // The 123 milliseconds must arrive as 123000000 nanoseconds. A conversion through whole
    // seconds would leave 0 here.
    EXPECT_EQ(statOf(file).st_mtim.tv_nsec, 123000000);
    EXPECT_EQ(fm().attributesOfItemAtPath(file)->value(QLatin1String(NSFileModificationDate)).toDateTime(), when);

    // A date read from a file and set back restores the time to the nanosecond.
    timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, bytesOf(file).constData(), times, 0), 0);
    // QDateTime counts in milliseconds, so by itself it would bring back 123000000 and lose the
    // last 456789 nanoseconds. The value read has to keep them in some other way until it is set
    // again.
    const QVariant read = getResourceValue(file, QLatin1String(NSURLContentModificationDateKey), nullptr).value();
    // Writing moves the modification time to now. Without this step the checks below would pass
    // even if setAttributes did nothing.
    ASSERT_TRUE(writeBytes(file, "changed"));
    ASSERT_TRUE(fm().setAttributes({{QLatin1String(NSFileModificationDate), read}}, file));
    EXPECT_EQ(statOf(file).st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(statOf(file).st_mtim.tv_nsec, 123456789);

    EXPECT_FALSE(fm().setAttributes({{QLatin1String(NSFileModificationDate), when}}, at(QStringLiteral("missing"))));
}

TEST_F(NSFileManagerTest, AttributesAndResourceValues)
{
    const QString file = at(QStringLiteral("data.bin"));
    ASSERT_TRUE(writeBytes(file, QByteArray(1234, 'x')));
    ASSERT_TRUE(fm().setAttributes({{QLatin1String(NSFilePosixPermissions), 0640}}, file));
    const QVariantMap attributes = fm().attributesOfItemAtPath(file).value();
    EXPECT_EQ(attributes.value(QLatin1String(NSFileType)).toString(), QLatin1String(NSFileTypeRegular));
    EXPECT_EQ(attributes.value(QLatin1String(NSFileSize)).toLongLong(), 1234);
    EXPECT_EQ(attributes.value(QLatin1String(NSFilePosixPermissions)).toLongLong(), 0640);

    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("link")), root()));
    // Attributes describe the link itself, while fileExistsAtPath below follows it and reports the
    // folder it leads to. Code that walks a tree depends on this difference.
    EXPECT_EQ(fm().attributesOfItemAtPath(at(QStringLiteral("link")))->value(QLatin1String(NSFileType)).toString(),
              QLatin1String(NSFileTypeSymbolicLink));
    bool isDirectory = false;
    EXPECT_TRUE(fm().fileExistsAtPath(at(QStringLiteral("link")), &isDirectory));
    EXPECT_TRUE(isDirectory);

    QString error;
    EXPECT_EQ(getResourceValue(file, QLatin1String(NSURLNameKey), &error), QVariant(QStringLiteral("data.bin")));
    EXPECT_EQ(getResourceValue(file, QLatin1String(NSURLFileSizeKey), &error), QVariant(qint64(1234)));
    EXPECT_EQ(getResourceValue(root(), QLatin1String(NSURLIsDirectoryKey), &error), QVariant(true));
    // A folder has no file size, which is no error: the value is absent and the text stays empty.
    // For the missing file below the value is absent too, but the text names the path, so the text
    // is what tells the two cases apart.
    EXPECT_FALSE(getResourceValue(root(), QLatin1String(NSURLFileSizeKey), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(getResourceValue(at(QStringLiteral("missing")), QLatin1String(NSURLNameKey), &error));
    EXPECT_TRUE(error.contains(QLatin1String("missing")));
}

TEST_F(NSFileManagerTest, WriteToFileInPlaceAtomicallyAndTruthfully)
{
    const QString file = at(QStringLiteral("out.jpg"));
    // Longer than what is written next, so an in-place write that did not shorten the file would
    // leave old bytes after "new".
    ASSERT_TRUE(writeBytes(file, "a much longer old content"));
    ::chmod(bytesOf(file).constData(), 0604);
    // The inode tells the two ways of writing apart. In place, the same file gets new content and
    // other hard links to it see the change; atomically, another file takes over the name, so the
    // number must differ.
    const ino_t inode = statOf(file).st_ino;

    ASSERT_TRUE(writeToFile("new", file, false));
    EXPECT_EQ(fm().contentsAtPath(file), QByteArray("new"));
    EXPECT_EQ(statOf(file).st_ino, inode);

    ASSERT_TRUE(writeToFile("atomic", file, true));
    EXPECT_EQ(fm().contentsAtPath(file), QByteArray("atomic"));
    EXPECT_NE(statOf(file).st_ino, inode);
    // The replacement is a new file and would otherwise have its own permissions. 0604 is unusual
    // enough that it can only have been carried over from the old file.
    EXPECT_EQ(statOf(file).st_mode & 0777, 0604u);
    EXPECT_EQ(fm().contentsOfDirectoryAtPath(root())->size(), 1); // no temporary left

    // With no parent folder there is nowhere to put the file or a temporary, so both ways fail,
    // and neither creates the folders.
    EXPECT_FALSE(writeToFile("x", at(QStringLiteral("no/such/folder/f")), false));
    EXPECT_FALSE(writeToFile("x", at(QStringLiteral("no/such/folder/f")), true));
    // A device that takes no bytes: the write fails and says so.
    EXPECT_FALSE(writeToFile(QByteArray(100000, 'x'), QStringLiteral("/dev/full"), false));
}

TEST_F(NSFileManagerTest, TemporariesAreHiddenOursAndGoWhenStale)
{
    // A free path is taken only while it is free; an occupied one is left as it was.
    const QString file = at(QStringLiteral("taken.png"));
    ASSERT_TRUE(writeBytes(file, "theirs"));
    AtomicWrite onlyIfFree;
    onlyIfFree.replaceExisting = false;
    // Cleared first, so that EEXIST below can only come from this call.
    errno = 0;
    EXPECT_FALSE(writeToFile("ours", file, onlyIfFree));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(fm().contentsAtPath(file), QByteArray("theirs"));
    // Counted in the raw listing, because the manager's own listing hides temporaries and would
    // not show one left behind.
    EXPECT_EQ(rawListing(bytesOf(root())).size(), 1); // the temporary went too
    ASSERT_TRUE(writeToFile("ours", at(QStringLiteral("free.png")), onlyIfFree));
    EXPECT_EQ(fm().contentsAtPath(at(QStringLiteral("free.png"))), QByteArray("ours"));

    // Hidden, of one length whatever the target's, and left out of listings.
    const std::pair<const char*, bool> names[] = {{".dropsize-Ab12Cd", true}, {".dropsize-Ab12C", false},
                                                  {".dropsize-Ab12Cde", false}, {".dropsize-Ab-2Cd", false},
                                                  {"x.dropsize-Ab12Cd", false}, {"dropsize-Ab12Cd", false}};
    // The form is ".dropsize-" at the very start and then exactly six characters, of which "-" is
    // none. Five, seven, a leading "x" or a missing dot make it somebody else's file, which must
    // stay visible in listings.
    for (const auto& [name, temporary] : names) {
        EXPECT_EQ(isTemporaryFileName(QString::fromLatin1(name)), temporary) << name;
        ASSERT_TRUE(writeBytes(at(QString::fromLatin1(name)), "x"));
        EXPECT_EQ(fm().contentsOfDirectoryAtPath(root())->contains(QString::fromLatin1(name)), !temporary) << name;
    }

    // Stale ones go; fresh ones, other names, folders and links of our naming stay.
    const timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    // Set back 120 seconds against a limit of 60, so both are old enough. Only the first has a
    // temporary's name; the second is one character short and must survive.
    for (const char* name : {".dropsize-Ab12Cd", ".dropsize-Ab12C"})
        ASSERT_EQ(::utimensat(AT_FDCWD, bytesOf(at(QString::fromLatin1(name))).constData(), old, 0), 0);
    ASSERT_TRUE(writeBytes(at(QStringLiteral(".dropsize-Fresh1")), "x"));
    // "Folder" and "Link01" are six characters long and both entries are made old, so nothing but
    // their kind protects them from removal.
    ASSERT_EQ(::mkdir(bytesOf(at(QStringLiteral(".dropsize-Folder"))).constData(), 0700), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, bytesOf(at(QStringLiteral(".dropsize-Folder"))).constData(), old, 0), 0);
    ASSERT_EQ(::symlink("taken.png", bytesOf(at(QStringLiteral(".dropsize-Link01"))).constData()), 0);
    // Without AT_SYMLINK_NOFOLLOW the date would go to taken.png and the link would stay fresh, so
    // its survival would prove nothing.
    ASSERT_EQ(::utimensat(AT_FDCWD, bytesOf(at(QStringLiteral(".dropsize-Link01"))).constData(), old,
                          AT_SYMLINK_NOFOLLOW), 0);
    // The result is the number of files removed, here just ".dropsize-Ab12Cd".
    EXPECT_EQ(removeStaleTemporaryFiles(root(), 60), 1);
    const QList<QByteArray> left = rawListing(bytesOf(root()));
    EXPECT_FALSE(left.contains(".dropsize-Ab12Cd"));
    for (const char* name : {".dropsize-Ab12C", ".dropsize-Fresh1", ".dropsize-Folder", ".dropsize-Link01", "taken.png"})
        EXPECT_TRUE(left.contains(name)) << name;
    EXPECT_EQ(fm().contentsAtPath(file), QByteArray("theirs"));
}

TEST_F(NSFileManagerTest, CreatesFoldersAndRemovesTrees)
{
    const QString deep = at(QStringLiteral("a/b/c"));
    EXPECT_FALSE(fm().createDirectoryAtPath(deep, false, nullptr));
    const QVariantMap mode{{QLatin1String(NSFilePosixPermissions), 0750}};
    ASSERT_TRUE(fm().createDirectoryAtPath(deep, true, &mode));
    // The permissions go to the folders made on the way as well as to the last one.
    EXPECT_EQ(statOf(deep).st_mode & 0777, 0750u);
    EXPECT_EQ(statOf(at(QStringLiteral("a"))).st_mode & 0777, 0750u);
    // Asking for intermediate folders also makes an existing folder a success; without that, the
    // same folder is a failure. A regular file in the way fails even then.
    EXPECT_TRUE(fm().createDirectoryAtPath(deep, true, nullptr));
    EXPECT_FALSE(fm().createDirectoryAtPath(deep, false, nullptr));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("file")), "x"));
    EXPECT_FALSE(fm().createDirectoryAtPath(at(QStringLiteral("file")), true, nullptr));
    EXPECT_FALSE(fm().createDirectoryAtPath(at(QStringLiteral("file/sub")), true, nullptr));

    // Removing a tree removes a link inside it, never what the link points to.
    QTemporaryDir outside;
    ASSERT_TRUE(writeBytes(outside.path() + QStringLiteral("/keep"), "x"));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(deep + QStringLiteral("/out"), outside.path()));
    ASSERT_TRUE(writeBytes(deep + QStringLiteral("/f"), "x"));
    EXPECT_TRUE(fm().removeItemAtPath(at(QStringLiteral("a"))));
    EXPECT_FALSE(fm().fileExistsAtPath(at(QStringLiteral("a"))));
    EXPECT_TRUE(fm().fileExistsAtPath(outside.path() + QStringLiteral("/keep")));
    // The tree is already gone, and removing nothing is reported as a failure.
    EXPECT_FALSE(fm().removeItemAtPath(at(QStringLiteral("a"))));
}

TEST_F(NSFileManagerTest, ResolvesSymlinksAndStandardizes)
{
    // The expected paths are built on root() as it stands, so they hold only while root() itself
    // has no link in it.
    const QString real = root();
    ASSERT_TRUE(fm().createDirectoryAtPath(at(QStringLiteral("real/sub")), true, nullptr));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("real/sub/file")), "x"));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("abs")), real + QStringLiteral("/real/sub")));
    // A relative target counts from the folder of the link, not from the current one, and its "."
    // and final slash must not show up in the result.
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("rel")), QStringLiteral("real/./sub/")));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("chain")), QStringLiteral("rel")));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("loop1")), QStringLiteral("loop2")));
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(QStringLiteral("loop2")), QStringLiteral("loop1")));

    // In "chain/../sub/./file", chain leads through rel to real/sub, ".." climbs to real, and
    // sub/file follows. Tidying the text first would give sub/file directly under the root, which
    // does not exist. A part that is missing is kept as written, or taken away again by a
    // following "..", and a loop of links ends with the path left unresolved.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {at(QStringLiteral("abs/file")), real + QStringLiteral("/real/sub/file")},
        {at(QStringLiteral("chain/file")), real + QStringLiteral("/real/sub/file")},
        // ".." after a link climbs from where the link leads.
        {at(QStringLiteral("chain/../sub/./file")), real + QStringLiteral("/real/sub/file")},
        {at(QStringLiteral("abs//missing/../file/")), real + QStringLiteral("/real/sub/file")},
        {at(QStringLiteral("abs/missing/deeper/x")), real + QStringLiteral("/real/sub/missing/deeper/x")},
        {at(QStringLiteral("loop1/x")), real + QStringLiteral("/loop1/x")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("/.."), QStringLiteral("/")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringByResolvingSymlinksInPath(c.input), c.expected) << c.input.toStdString();

    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(at(QStringLiteral("real"))));
    // A relative path starts from the current folder and comes back absolute.
    EXPECT_EQ(stringByResolvingSymlinksInPath(QStringLiteral("sub/../sub/file")),
              real + QStringLiteral("/real/sub/file"));
    QDir::setCurrent(before);
}
