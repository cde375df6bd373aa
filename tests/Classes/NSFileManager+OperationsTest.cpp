/*
 * Runs the file manager's helper functions against real files in a temporary folder: creating,
 * renaming, updating, archiving, listing, locking, rotating and naming. The fixture's small
 * helpers build a tree, one operation runs on it, and the test then looks at the disk as well as
 * at the return value. Much of the weight is on what must stay untouched when a call fails, such
 * as an old archive or a link's target. Ages are set explicitly where the outcome depends on which
 * file is newer, and the lock test forks real processes to compete for one file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include "Classes/NSFileManager+FinderMetadata.h"
#include "Classes/NSFileManager+Vireo.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/ZipWriter.h"

using namespace VireoFileManagerExtensions;
using testsupport::writeBytes;

namespace {

class FileOperationsTest : public testsupport::TemporaryFolderTest {
protected:
    NSFileManager& fm() { return NSFileManager::defaultManager(); }
    // Parent folders are made first, so a test can name a nested path directly. The checks are
    // EXPECT because googletest's ASSERT macros return without a value and can't be used in a
    // function that returns one.
    QString file(const QString& name, const QByteArray& contents = "x")
    {
        const QString path = at(name);
        EXPECT_TRUE(createPathToFile(fm(), path, nullptr));
        EXPECT_TRUE(writeBytes(path, contents));
        return path;
    }
    QString folder(const QString& name)
    {
        EXPECT_TRUE(createPath(fm(), at(name), nullptr));
        return at(name);
    }
    QByteArray contents(const QString& path) { return fm().contentsAtPath(path).value_or("<none>"); }
    unsigned mode(const QString& path)
    {
        // The attributes are dereferenced unchecked, so the item must exist.
        return fm().attributesOfItemAtPath(path)->value(QString::fromLatin1(NSFilePosixPermissions)).toUInt();
    }
    // Takes an age, not a date: a larger number makes an older file. The failed ASSERT leaves just
    // this helper; the calling test carries on.
    void setDate(const QString& path, qint64 secondsAgo)
    {
        ASSERT_TRUE(setFileModificationDate(fm(), QDateTime::currentDateTime().addSecs(-secondsAgo), path));
    }
};

QString L(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST_F(FileOperationsTest, CreatingAndRemovingIsTolerant)
{
    const QString f = folder(L("existing"));
    // A folder already at that path counts as success and stays a folder.
    EXPECT_TRUE(createFile(fm(), f));
    EXPECT_TRUE(isDirectoryAtPath(fm(), f));
    EXPECT_TRUE(createPathAndFile(fm(), at(L("a/b/c.txt"))));
    EXPECT_EQ(contents(at(L("a/b/c.txt"))), QByteArray());
    EXPECT_TRUE(createPathAndWriteObject(fm(), QVariantMap{{L("k"), 1}}, at(L("p/q.plist")), true));
    EXPECT_EQ(dictionaryWithContentsOfFile(at(L("p/q.plist"))), (QVariantMap{{L("k"), qint64(1)}}));
    EXPECT_TRUE(createPathAndWriteObject(fm(), QByteArray("raw"), at(L("p/raw")), false));
    EXPECT_EQ(contents(at(L("p/raw"))), QByteArray("raw"));

    // Removing something that isn't there succeeds, because the wanted state already holds.
    // Unlinking a null path is an error.
    EXPECT_TRUE(removePath(fm(), at(L("never-there"))));
    EXPECT_TRUE(removePath(fm(), at(L("a"))));
    EXPECT_FALSE(fm().fileExistsAtPath(at(L("a"))));
    EXPECT_FALSE(unlinkFileAtPath(fm(), QString()));
    EXPECT_FALSE(unlinkFileAtPath(fm(), L("bad\0name")));

    // A previous folder moves to the new place; without one the folder is made.
    file(L("old/keep.txt"), "kept");
    EXPECT_TRUE(createPathPreviousPath(fm(), at(L("new/place")), at(L("old"))));
    EXPECT_EQ(contents(at(L("new/place/keep.txt"))), QByteArray("kept"));
    EXPECT_FALSE(fm().fileExistsAtPath(at(L("old"))));
    // "new/place" exists by now, so the call fails. In the next one both places are missing, and
    // an empty folder is made.
    EXPECT_FALSE(createPathPreviousPath(fm(), at(L("new/place")), at(L("other"))));
    EXPECT_TRUE(createPathPreviousPath(fm(), at(L("fresh")), at(L("missing"))));
    EXPECT_TRUE(isDirectoryAtPath(fm(), at(L("fresh"))));
}

TEST_F(FileOperationsTest, TemporaryFoldersNeverRemoveWhatTheyMustNot)
{
    file(L("target/precious"), "keep");
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(L("link")), at(L("target"))));
    // The function empties a folder that already exists, so these must be turned away before
    // anything is deleted. "/./" and the home folder with a trailing slash are other spellings of
    // refused paths, which a plain string comparison would miss. The link is refused because
    // emptying through it would delete "precious".
    for (const QString& refused : {QString(), L("/"), L("/./"), QDir::homePath(), QDir::homePath() + L("/"), at(L("link"))})
        EXPECT_FALSE(createWritableTemporaryPath(fm(), refused)) << refused.toStdString();
    EXPECT_EQ(contents(at(L("target/precious"))), QByteArray("keep"));

    // Named directly instead of through the link, the same folder is accepted and loses its
    // contents.
    EXPECT_TRUE(createWritableTemporaryPath(fm(), at(L("target"))));
    EXPECT_EQ(fm().contentsOfDirectoryAtPath(at(L("target"))), QStringList());
}

TEST_F(FileOperationsTest, RenamesStayInTheFolderAndReplaceNothing)
{
    const QString a = file(L("a"), "a");
    file(L("b"), "b");
    folder(L("dir"));
    // In order: a name already taken, one with a separator, the two special folder names, and
    // null. After all five, "b" must still hold its own byte.
    for (const QString& name : {L("b"), L("x/y"), L(".."), L("."), QString()})
        EXPECT_FALSE(renamePath(fm(), a, name)) << name.toStdString();
    EXPECT_EQ(contents(at(L("b"))), QByteArray("b"));
    EXPECT_FALSE(renamePath(fm(), at(L("dir")), L("b")));
    EXPECT_TRUE(renamePath(fm(), a, L("c")));
    EXPECT_EQ(contents(at(L("c"))), QByteArray("a"));
    EXPECT_FALSE(fm().fileExistsAtPath(a));
    EXPECT_TRUE(renamePath(fm(), at(L("dir")), L("dir2")));

    // "dir2" comes after an entry that leads out of the folder and is still removed, so such an
    // entry is passed over without ending the run. "b" isn't listed and stays.
    Deinstallation::directory(fm(), root(), {L("c"), L("../escape"), L("dir2"), L("absent")});
    EXPECT_FALSE(fm().fileExistsAtPath(at(L("c"))));
    EXPECT_FALSE(fm().fileExistsAtPath(at(L("dir2"))));
    EXPECT_TRUE(fm().fileExistsAtPath(at(L("b"))));
}

TEST_F(FileOperationsTest, WritingAppendsOrReplaces)
{
    const QString path = at(L("log"));
    // Appending to a file that doesn't exist yet creates it. Missing parent folders are not made,
    // as the last check shows.
    EXPECT_TRUE(writeData(fm(), "one\n", path, true));
    EXPECT_TRUE(writeData(fm(), "two\n", path, true));
    EXPECT_EQ(contents(path), QByteArray("one\ntwo\n"));
    EXPECT_TRUE(writeString(fm(), L("drei\n"), path, false));
    EXPECT_EQ(contents(path), QByteArray("drei\n"));
    EXPECT_FALSE(writeString(fm(), QString(), path, true));
    EXPECT_FALSE(writeData(fm(), "x", at(L("missing/dir/file")), false));
}

TEST_F(FileOperationsTest, UpdatingCopiesWhatIsNewAndKeepsLinksModesDatesAndMetadata)
{
    const QString src = folder(L("src"));
    const QString dst = folder(L("dst"));
    file(L("src/new.txt"), "new");
    file(L("src/old.txt"), "source");
    file(L("dst/old.txt"), "newer destination");
    // Makes the source an hour older than its counterpart in "dst", so an update without
    // overwriting has to skip it.
    setDate(at(L("src/old.txt")), 3600);
    file(L("src/sub/deep.txt"), "deep");
    // 0750 is set by hand so that a copy made with ordinary default permissions would be noticed.
    ASSERT_TRUE(fm().setAttributes({{QString::fromLatin1(NSFilePosixPermissions), 0750u}}, at(L("src/new.txt"))));
    setDate(at(L("src/new.txt")), 7200);
    ASSERT_TRUE(setFinderComment(fm(), L("a comment"), at(L("src/new.txt"))));
    file(L("src/._new.txt"), "side file");
    // The link points to the folder that holds both "src" and "dst". A copy that followed it would
    // come back into "src" again and again, so the link itself has to be copied, with its relative
    // target unchanged.
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(L("src/up")), L("..")));

    // The fourth argument is overwrite, the fifth asks for hidden extensions. The second flag also
    // applies to items whose contents are not copied.
    EXPECT_TRUE(updatePath(fm(), src, dst, false, true));
    EXPECT_EQ(contents(at(L("dst/new.txt"))), QByteArray("new"));
    EXPECT_EQ(contents(at(L("dst/old.txt"))), QByteArray("newer destination")); // left alone
    EXPECT_EQ(contents(at(L("dst/sub/deep.txt"))), QByteArray("deep"));
    EXPECT_EQ(mode(at(L("dst/new.txt"))), 0750u);
    EXPECT_EQ(fileModificationDateAtPath(fm(), at(L("dst/new.txt"))), fileModificationDateAtPath(fm(), at(L("src/new.txt"))));
    EXPECT_EQ(finderComment(fm(), at(L("dst/new.txt"))), L("a comment"));
    EXPECT_EQ(contents(at(L("dst/._new.txt"))), QByteArray("side file"));
    EXPECT_EQ(fm().destinationOfSymbolicLinkAtPath(at(L("dst/up"))), L(".."));
    const QByteArray info = FileMetadata::finderInfo(at(L("dst/old.txt"))).value().bytes();
    EXPECT_TRUE(uchar(info[25]) & 0x10); // extension hidden, also on the item left alone

    // Overwrite replaces through a new file: a reader holding the old one keeps its bytes.
    QFile held(at(L("dst/old.txt")));
    // Opened before the update but read only after it, so the old bytes can't come from an earlier
    // read. Writing into the existing file would make this handle return "source".
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    EXPECT_TRUE(updatePath(fm(), src, dst, true));
    EXPECT_EQ(contents(at(L("dst/old.txt"))), QByteArray("source"));
    EXPECT_EQ(held.readAll(), QByteArray("newer destination"));
}

TEST_F(FileOperationsTest, ArchivesKeepDashNamesAndLinks)
{
    const QString src = folder(L("src"));
    // "-T" and "-r" look like command line options, and a zip tool given them bare would take them
    // as such instead of as file names.
    file(L("src/-T"), "dash T");
    file(L("src/-r"), "dash r");
    file(L("src/tree/inner.txt"), "inner");
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(L("src/tree/sibling")), L("inner.txt")));
    const QString archive = at(L("out/a.zip"));
    folder(L("out"));

    EXPECT_TRUE(compressFiles(fm(), {L("-T"), L("-r"), L("tree")}, src, archive));
    EXPECT_TRUE(decompressFileAtPath(fm(), archive, at(L("back"))));
    EXPECT_EQ(contents(at(L("back/-T"))), QByteArray("dash T"));
    EXPECT_EQ(contents(at(L("back/-r"))), QByteArray("dash r"));
    EXPECT_EQ(fm().destinationOfSymbolicLinkAtPath(at(L("back/tree/sibling"))), L("inner.txt"));
    EXPECT_EQ(fm().contentsOfDirectoryAtPath(at(L("back")))->size(), 3); // no staging folder left

    // The whole folder, with and without its own name; type codes and forks travel as side
    // files under "__MACOSX" and come back onto their items.
    ASSERT_TRUE(FileMetadata::setFileType(at(L("src/tree/inner.txt")), FileMetadata::fourCharCode(L("TEXT"))));
    FileMetadata::ResourceMap map;
    map.setData(FileMetadata::fourCharCode(L("STR ")), 128, "resource");
    ASSERT_TRUE(FileMetadata::writeResourceMap(at(L("src/-T")), map));
    // With true the archive's paths start with "src/", so the contents come back under "kept/src".
    // Without it, "-T" lies directly in the destination.
    EXPECT_TRUE(compressFileAtPath(fm(), src, at(L("out/kept.zip")), true));
    EXPECT_TRUE(decompressFileAtPath(fm(), at(L("out/kept.zip")), at(L("kept"))));
    EXPECT_EQ(contents(at(L("kept/src/tree/inner.txt"))), QByteArray("inner"));
    EXPECT_EQ(FileMetadata::finderInfo(at(L("kept/src/tree/inner.txt")))->fileType(), FileMetadata::fourCharCode(L("TEXT")));
    EXPECT_EQ(FileMetadata::readResourceMap(at(L("kept/src/-T")))->dataForType(FileMetadata::fourCharCode(L("STR ")), 128),
              QByteArray("resource"));
    EXPECT_FALSE(fm().fileExistsAtPath(at(L("kept/__MACOSX"))));
    EXPECT_FALSE(FileMetadata::finderInfo(at(L("kept/src/-r"))));
    EXPECT_TRUE(compressFileAtPath(fm(), src, at(L("out/flat.zip"))));
    EXPECT_TRUE(decompressFileAtPath(fm(), at(L("out/flat.zip")), at(L("flat"))));
    EXPECT_EQ(contents(at(L("flat/-T"))), QByteArray("dash T"));
}

TEST_F(FileOperationsTest, AFailedArchiveRunLeavesTheOldArchive)
{
    const QString src = folder(L("src"));
    file(L("src/a"), "a");
    // Not a real archive, just text that can be compared byte for byte. Each failed run below has
    // to leave it exactly as it is.
    const QString archive = file(L("old.zip"), "previous archive");
    EXPECT_FALSE(compressFiles(fm(), {L("no-such-entry")}, src, archive));
    EXPECT_EQ(contents(archive), QByteArray("previous archive"));
    EXPECT_FALSE(compressFiles(fm(), {L("a")}, at(L("missing-folder")), archive));
    EXPECT_FALSE(compressFiles(fm(), {}, src, archive));
    EXPECT_FALSE(compressFiles(fm(), {L("../a")}, src, archive));
    EXPECT_FALSE(compressFileAtPath(fm(), at(L("missing")), archive));
    EXPECT_FALSE(decompressFileAtPath(fm(), at(L("missing.zip")), at(L("x"))));
    EXPECT_EQ(contents(archive), QByteArray("previous archive"));

    // Appending starts from the old archive.
    file(L("src/b"), "b");
    const QString zip = at(L("two.zip"));
    ASSERT_TRUE(compressFiles(fm(), {L("a")}, src, zip));
    // Only "b" is listed in the appending run, so "a" can come back out only if the earlier entry
    // was carried over.
    ASSERT_TRUE(compressFiles(fm(), {L("b")}, src, zip, true));
    ASSERT_TRUE(decompressFileAtPath(fm(), zip, at(L("two"))));
    EXPECT_EQ(contents(at(L("two/a"))), QByteArray("a"));
    EXPECT_EQ(contents(at(L("two/b"))), QByteArray("b"));
}

TEST_F(FileOperationsTest, ExtractionRefusesWhatLeadsOutside)
{
    // The third field marks an entry as a symbolic link whose contents are its target. "good.txt"
    // comes first in each archive to prove that one bad entry rejects the whole, including
    // harmless entries before it. For "d/up", the first ".." leads from "d" to the destination and
    // the second one out of it.
    const struct {
        const char* label;
        std::vector<testsupport::ZipEntry> entries;
    } cases[] = {
        {"absolute link", {{"good.txt", "good"}, {"root", "/", true}}},
        {"climbing link", {{"good.txt", "good"}, {"d/", ""}, {"d/up", "../../outside", true}}},
        {"climbing entry", {{"good.txt", "good"}, {"../escaped.txt", "evil"}}},
    };
    for (const auto& c : cases) {
        const QString dest = at(QString::fromLatin1(c.label));
        const QString archive = file(QString::fromLatin1(c.label) + L(".zip"), testsupport::zipArchive(c.entries));
        EXPECT_FALSE(decompressFileAtPath(fm(), archive, dest)) << c.label;
        EXPECT_FALSE(fm().fileExistsAtPath(dest + L("/good.txt"))) << c.label; // nothing moved
        // A destination that was never created and one that was left empty are both accepted.
        EXPECT_EQ(fm().contentsOfDirectoryAtPath(dest).value_or(QStringList()), QStringList()) << c.label;
    }
    // This is where "../escaped.txt" would land, one level above its destination folder.
    EXPECT_FALSE(fm().fileExistsAtPath(at(L("escaped.txt"))));
    const QString ok = file(L("ok.zip"), testsupport::zipArchive({{"d/", ""}, {"d/in.txt", "in"}, {"d/link", "in.txt", true}}));
    EXPECT_TRUE(decompressFileAtPath(fm(), ok, at(L("ok"))));
    EXPECT_EQ(contents(at(L("ok/d/link"))), QByteArray("in"));
}

TEST_F(FileOperationsTest, DeepWalksListLinkedFoldersWithoutEnteringThem)
{
    file(L("top/a.txt"));
    file(L("top/sub/b.txt"));
    // "loop" leads back to "top", so a walk that entered linked folders would not end. It is
    // listed as a folder all the same: two files and two folders make the four entries expected
    // below.
    ASSERT_TRUE(fm().createSymbolicLinkAtPath(at(L("top/sub/loop")), L("..")));
    EXPECT_EQ(deepDirectoryFilesAtPath(fm(), at(L("top"))).size(), 2);
    const QStringList folders = deepDirectoryFoldersAtPath(fm(), at(L("top")));
    EXPECT_TRUE(folders.contains(at(L("top/sub"))));
    EXPECT_TRUE(folders.contains(at(L("top/sub/loop"))));
    EXPECT_EQ(folders.size(), 2);
    const QStringList all = deepDirectoryContentsAtPath(fm(), at(L("top")));
    EXPECT_EQ(all.size(), 4);
    EXPECT_LT(all.indexOf(at(L("top/sub"))), all.indexOf(at(L("top/sub/b.txt")))); // folder first

    // The last argument chooses between bare names (false) and full paths (true).
    EXPECT_EQ(directoryFilesAtPath(fm(), at(L("top")), false), QStringList{L("a.txt")});
    EXPECT_EQ(directoryFoldersAtPath(fm(), at(L("top")), true), QStringList{at(L("top/sub"))});
    file(L("top/C.TXT"));
    // The extension is compared without regard to case. The result is sorted before the comparison
    // so that the test doesn't depend on the order in which the folder is read. No extension at
    // all gives an empty list.
    QStringList txt = directoryContentsAtPathMatchingExtension(fm(), at(L("top")), L("txt"));
    txt.sort();
    EXPECT_EQ(txt, (QStringList{L("C.TXT"), L("a.txt")}));
    EXPECT_TRUE(directoryContentsAtPathMatchingExtension(fm(), at(L("top")), std::nullopt).isEmpty());
    // "?" stands for exactly one character, so "a.txt" and "C.TXT" match, again ignoring case,
    // while "sub" doesn't.
    QStringList matched = directoryContentsAtPathMatchingWildcard(fm(), at(L("top")), L("?.t*"), true);
    matched.sort();
    EXPECT_EQ(matched, (QStringList{at(L("top/C.TXT")), at(L("top/a.txt"))}));
    EXPECT_TRUE(directoryContentsAtPathMatchingWildcard(fm(), at(L("top")), std::nullopt).isEmpty());
}

TEST_F(FileOperationsTest, VisibleFilesIgnoreDotNamesAndInvisibleItems)
{
    // The name doesn't begin with a dot, so it is the invisible flag alone that hides this file.
    // With false as the last argument such items count too.
    const QString icon = file(L("custom/Icon\r"), "");
    ASSERT_TRUE(FileMetadata::setFinderFlags(icon, FileMetadata::kIsInvisible, true));
    file(L("custom/.DS_Store"));
    EXPECT_FALSE(directoryContainsFilesAtPath(fm(), at(L("custom")), true));
    EXPECT_TRUE(directoryContainsFilesAtPath(fm(), at(L("custom")), false));
    // The file lies one folder further down, so the search has to go below the top level.
    file(L("custom/deeper/seen.txt"));
    EXPECT_TRUE(directoryContainsFilesAtPath(fm(), at(L("custom")), true));
}

TEST_F(FileOperationsTest, OnlyOneProcessTakesALock)
{
    const QString target = at(L("shared.doc"));
    // The pipe is a starting gate: the children's reads return once no write end is open any more.
    // Each child must therefore close the copy it inherited, and the parent must close its own
    // before waiting, or everyone would wait forever.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 8; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports through its exit status, 0 for a lock taken and 1 for a refusal. It
        // leaves with _exit so that it runs neither the rest of this test nor the cleanup of the
        // temporary folder the parent still uses.
        if (pid == 0) {
            char c;
            ::close(go[1]);
            (void)::read(go[0], &c, 1); // all start together when the pipe closes
            ::_exit(lockFileAtPath(NSFileManager::defaultManager(), target, false) ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    int holders = 0;
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        holders += WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(holders, 1);

    // Held by another process: refused; taken over only with override.
    EXPECT_FALSE(lockFileAtPath(fm(), target, false));
    EXPECT_FALSE(unlockFileAtPath(fm(), target));
    // Success returns the path of the lock file. This process is now the holder, so the unlock
    // that was refused a moment ago goes through.
    EXPECT_EQ(lockFileAtPath(fm(), target, true), target + L(".lock"));
    EXPECT_TRUE(unlockFileAtPath(fm(), target));
    EXPECT_FALSE(fm().fileExistsAtPath(target + L(".lock")));
    // A lock file that is no dictionary holds nothing.
    file(L("shared.doc.lock"), "garbage");
    EXPECT_TRUE(lockFileAtPath(fm(), target, false));
    EXPECT_TRUE(unlockFileAtPath(fm(), target));
}

TEST_F(FileOperationsTest, RotationMatchesItsPrefixLiterally)
{
    folder(L("logs"));
    const char* names[] = {"Backup* 1", "backup* 2", "BACKUP* 3", "backup* 4", "backup* 5", "backupX 6", "other"};
    // Ages run from 100 to 700 seconds in steps of 100, which leaves no ties in the order. Five
    // names begin with "backup*" in some mix of case; the limit of 3 keeps the ones numbered 1 to
    // 3 and removes 4 and 5. "backupX 6" would match only if the asterisk were a wildcard, so it
    // stays.
    for (int i = 0; i < 7; ++i)
        setDate(file(L("logs/") + L(names[i])), 100 * (i + 1)); // the first is the newest
    const std::optional<QString> next = archiveDirectoryContentsAtPath(fm(), at(L("logs")), L("backup*"), 3);
    ASSERT_TRUE(next);
    // The result is a name for the next archive, made of the prefix and a time stamp. Nothing is
    // created under it, as the listing below shows.
    EXPECT_TRUE(QRegularExpression(L("^backup\\* \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d$")).match(*next).hasMatch());
    QStringList left = fm().contentsOfDirectoryAtPath(at(L("logs"))).value();
    left.sort();
    // The sort goes by character code, which puts capitals before small letters.
    EXPECT_EQ(left, (QStringList{L("BACKUP* 3"), L("Backup* 1"), L("backup* 2"), L("backupX 6"), L("other")}));
    EXPECT_FALSE(archiveDirectoryContentsAtPath(fm(), at(L("logs")), L("x"), 0));
    EXPECT_FALSE(archiveDirectoryContentsAtPath(fm(), at(L("logs")), QString(), 3));
}

TEST_F(FileOperationsTest, UniqueNamesFitTheBytesOfANameOnDisk)
{
    file(L("report.txt"));
    EXPECT_EQ(nonExistingFilenameAtPath(fm(), at(L("report.txt"))), at(L("report-1.txt")));
    file(L("report-1.txt"));
    // The number goes before the extension and counts up from the name asked for, giving
    // "report-2" and not "report-1-1". A name that is free comes back unchanged.
    EXPECT_EQ(nonExistingFilenameAtPath(fm(), at(L("report.txt"))), at(L("report-2.txt")));
    file(L("README"));
    EXPECT_EQ(nonExistingFilenameAtPath(fm(), at(L("README"))), at(L("README-1")));
    EXPECT_EQ(nonExistingFilenameAtPath(fm(), at(L("free.txt"))), at(L("free.txt")));
    EXPECT_EQ(nonExistingFilenameAtPath(fm(), std::nullopt), std::nullopt);
    EXPECT_EQ(nonExistingFilenameAtPath(fm(), QString()), QString());

    // 200 two-byte characters and an emoji: 404 bytes, cut to fit without splitting either.
    const QString base = QString(200, QChar(0xE4)) + L("\xF0\x9F\x98\x80");
    const QString longName = base.left(120) + L(".txt"); // 240 bytes + 4: exists on disk
    file(longName);
    const std::optional<QString> unique = nonExistingFilenameAtPath(fm(), at(longName));
    ASSERT_TRUE(unique);
    const QString name = QFileInfo(*unique).fileName();
    // The limit is on bytes, not characters. Here the 120 letters take 240 bytes and "-1.txt"
    // another 6, so the new name has 246.
    EXPECT_LE(fm().fileSystemRepresentation(name).size(), 255);
    EXPECT_TRUE(name.endsWith(L("-1.txt")));
    EXPECT_TRUE(name.startsWith(QString(100, QChar(0xE4))));
    EXPECT_TRUE(fm().createFileAtPath(*unique, "ok", nullptr));

    // 125 * 2 + 4 = 254 bytes, so the file itself can still be created. Adding "-1" would make
    // 256, one too many, so the base must lose its last character. The emoji is two QChars, and
    // dropping just one would leave half a pair; without both, 250 + 2 = 252 bytes fit.
    const QString withEmoji = QString(125, QChar(0xE4)) + L("\xF0\x9F\x98\x80");
    file(withEmoji);
    const QString cut = QFileInfo(nonExistingFilenameAtPath(fm(), at(withEmoji)).value()).fileName();
    EXPECT_EQ(cut, QString(125, QChar(0xE4)) + L("-1")); // the pair goes whole, not half
    EXPECT_LE(fm().fileSystemRepresentation(cut).size(), 255);

    // This name has 254 bytes, and "-1" would bring it to 256. The extension is not shortened, and
    // giving up the "a" would leave nothing of the base name, so there is no answer.
    const QString hugeExtension = L("a.") + QString(252, u'e');
    file(hugeExtension);
    EXPECT_EQ(nonExistingFilenameAtPath(fm(), at(hugeExtension)), std::nullopt);
}

TEST_F(FileOperationsTest, DatesSpacePermissionsAndVolumes)
{
    const QString path = file(L("f"));
    ASSERT_TRUE(fm().setAttributes({{QString::fromLatin1(NSFilePosixPermissions), 0755u}}, path));
    // Whole seconds, so the date read back can be compared exactly.
    const QDateTime when = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
    // The creation date comes first, the modification date second. Asking for a creation date
    // fails, a modification date alone succeeds, and giving neither fails.
    EXPECT_FALSE(setFileCreationDate(fm(), when, std::nullopt, path));
    EXPECT_TRUE(setFileCreationDate(fm(), std::nullopt, when, path));
    EXPECT_EQ(fileModificationDateAtPath(fm(), path), when);
    EXPECT_FALSE(setFileCreationDate(fm(), std::nullopt, std::nullopt, path));
    EXPECT_GT(freeDiskSpaceAtPath(fm(), path), 0u);
    // Zero also stands for a path that can't be examined, so a caller can't tell it from a full
    // disk.
    EXPECT_EQ(freeDiskSpaceAtPath(fm(), at(L("missing"))), 0u);
    // The flag decides whether execute permission is kept: with false, 0755 becomes 0644.
    EXPECT_EQ(permissionsAtPath(fm(), path, false).value(QString::fromLatin1(NSFilePosixPermissions)).toUInt(), 0644u);
    EXPECT_EQ(permissionsAtPath(fm(), path, true).value(QString::fromLatin1(NSFilePosixPermissions)).toUInt(), 0755u);
    EXPECT_EQ(permissionsAtPath(fm(), path, true).size(), 5);
    // Looks at the folder that contains the file, which belongs to the user running the test.
    EXPECT_EQ(permissionsAtPathByDeletingLastPathComponent(fm(), path, true).value(QString::fromLatin1(NSFileOwnerAccountID)),
              QVariant(uint(::getuid())).toUInt());

    // A path outside /Volumes counts as mounted, while one below it needs its disk to be there.
    EXPECT_TRUE(isVolumeMountedAtPath(fm(), L("/usr/share")));
    EXPECT_FALSE(isVolumeMountedAtPath(fm(), L("/Volumes/NoSuchDisk/file")));
    // On Linux /proc/self is a link to the folder of the current process, so it serves as a
    // ready-made example.
    EXPECT_TRUE(isSymbolicLinkAtPath(fm(), L("/proc/self")));
    EXPECT_FALSE(isSymbolicLinkAtPath(fm(), path));
}
