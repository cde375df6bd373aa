// Creating, removing, writing and copying: the tolerant one-call file operations.
#include "Classes/NSFileManager+Vireo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>

#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/PropertyList.h"

namespace VireoFileManagerExtensions {

namespace {

// The extension-hidden mark: a bit of the extended Finder flags (the word at offset 24 of the
// Finder info), where our store keeps it.
constexpr int kExtendedFlagsOffset = 24;
constexpr uint16_t kExtendedFlagExtensionHidden = 0x0010;

QByteArray rep(NSFileManager& self, const QString& path)
{
    return self.fileSystemRepresentation(path);
}

// A name beside `target` that nothing else uses, for writing before the rename.
QByteArray temporarySibling(const QByteArray& target)
{
    const qsizetype slash = target.lastIndexOf('/');
    // The sibling has to lie in the target's own folder, since rename cannot cross file systems.
    // "a/b" gives "a", "/b" keeps the single character "/", and a bare "b" gives ".".
    const QByteArray folder = slash < 0 ? QByteArray(".") : target.left(std::max<qsizetype>(slash, 1));
    QByteArray name = target.mid(slash + 1);
    // Leaves room for what is added: a dot, up to 200 bytes of name, and ".XXXXXX" make at most
    // 208, under the usual limit of 255 bytes for a name.
    name.truncate(200);
    // The six X at the very end are the pattern that mkstemp and mkdtemp fill in place; copyItem
    // cuts exactly these six off to name a temporary link.
    return folder + (folder.endsWith('/') ? "" : "/") + "." + name + ".XXXXXX";
}

// write may take fewer bytes than offered, so the loop moves on by what was taken until nothing is
// left. A size of 0 succeeds without a write.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too; going on without progress could loop forever.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The user attributes of one descriptor onto another (resource fork, Finder info, comment).
bool copyAttributes(int from, int to)
{
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    // The call with no buffer only asks for the size. No attributes at all, or a file system that
    // keeps none, is not an error: there is nothing to carry over.
    if (size <= 0)
        return size == 0 || errno == ENOTSUP;
    QByteArray names(size, '\0');
    const ssize_t got = ::flistxattr(from, names.data(), size_t(size));
    if (got < 0)
        return false;
    bool ok = true;
    // The list is a run of names, each ended by a zero byte, so the split leaves an empty last
    // piece, which the prefix test drops.
    for (const QByteArray& name : names.left(got).split('\0')) {
        if (!name.startsWith("user."))
            continue;
        const ssize_t length = ::fgetxattr(from, name.constData(), nullptr, 0);
        if (length < 0)
            continue;
        QByteArray value(length, '\0');
        const ssize_t read = ::fgetxattr(from, name.constData(), value.data(), size_t(length));
        // One attribute that fails is remembered in the result, but the others are still copied.
        if (read < 0 || ::fsetxattr(to, name.constData(), value.constData(), size_t(read), 0) != 0)
            ok = false;
    }
    return ok;
}

// Puts the finished item at `temp` in the place of `target`: one rename, or, when the kinds
// differ (a folder over a file), the old item removed first.
bool replace(NSFileManager& self, const QByteArray& temp, const QByteArray& target, const QString& targetPath)
{
    if (::rename(temp.constData(), target.constData()) == 0)
        return true;
    // These errors mean that the old item itself is in the way: a folder under a file, a file
    // under a folder, or a folder that is not empty. After any other error the old item stays
    // untouched.
    if (errno != EISDIR && errno != ENOTDIR && errno != ENOTEMPTY && errno != EEXIST)
        return false;
    // Removal comes only after the direct rename was refused, and the callers pass a finished
    // item, because the old one is gone from here on.
    return self.removeItemAtPath(targetPath) && ::rename(temp.constData(), target.constData()) == 0;
}

bool copyFileBytes(const QByteArray& from, const QByteArray& to, bool sync)
{
    // With O_NOFOLLOW a link in the last place makes the open fail, so a link put there after the
    // caller's lstat is not followed.
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    QByteArray temp = temporarySibling(to);
    // The check is made on the open descriptor, so it concerns the very file that is read. A
    // failed fstat or an item that is no regular file gives -1, and no temporary file is made.
    const int out = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) ? ::mkstemp(temp.data()) : -1;
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        // End of file (0) and a read error (below 0) both leave the loop; only the error has
        // cleared ok.
        if (n <= 0)
            break;
        if (!writeAll(out, buffer, size_t(n))) {
            ok = false;
            break;
        }
    }
    copyAttributes(in, out); // a file system without them keeps the side file below
    // mkstemp makes the file readable and writable for its owner alone, so the source's mode must
    // be set. The mask keeps the permission, set-id and sticky bits and drops the file type.
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
    // Set after the last write, which would otherwise move the modification date to now.
    // updatePath compares these dates to decide what is newer.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::futimens(out, times) == 0;
    // The bytes reach the disk before the rename gives them the final name.
    ok = ok && (!sync || ::fsync(out) == 0);
    // close stands first so that it runs even after a failure; its own error can be the late
    // report of a failed write.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    // Up to this step the old file at the target is whole. A folder there is not replaced: the
    // rename fails and so does the copy.
    ok = ok && ::rename(temp.constData(), to.constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

// Declared ahead because copyFolder and copyItem call each other, once for each level of the tree.
bool copyItem(NSFileManager& self, const QString& fromPath, const QString& toPath, bool sync);

// Builds the whole tree in a temporary folder beside the target and moves it into place at the
// end, so a failed copy is thrown away without touching what was there. `st` is the source
// folder's lstat result, taken by copyItem.
bool copyFolder(NSFileManager& self, const QString& fromPath, const QString& toPath, const struct stat& st,
                bool sync)
{
    const QByteArray to = rep(self, toPath);
    QByteArray temp = temporarySibling(to);
    if (!::mkdtemp(temp.data()))
        return false;
    const QString tempPath = self.stringWithFileSystemRepresentation(temp);
    bool ok = true;
    // A failed entry does not stop the others, but it leaves ok false, and the tree is then
    // dropped below.
    for (const QString& name : self.contentsOfDirectoryAtPath(fromPath).value_or(QStringList()))
        ok = copyItem(self, stringByAppendingPathComponent(fromPath, name),
                      stringByAppendingPathComponent(tempPath, name), sync) && ok;
    // Attributes, mode and dates come after the entries: each new entry changes the folder's
    // modification date, and a mode without write permission would keep entries from being made.
    const int fd = ::open(temp.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        const int in = ::open(rep(self, fromPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (in >= 0) {
            copyAttributes(in, fd);
            ::close(in);
        }
        ::fchmod(fd, st.st_mode & 07777);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(fd, times);
        ::close(fd);
    }
    if (ok && replace(self, temp, to, toPath))
        return true;
    self.removeItemAtPath(tempPath);
    return false;
}

// Chooses by the kind of the item itself, as lstat sees it: a link is made anew, a folder is
// copied with its contents, a regular file by its bytes. Other kinds, such as sockets, pipes and
// devices, answer false.
bool copyItem(NSFileManager& self, const QString& fromPath, const QString& toPath, bool sync)
{
    const QByteArray from = rep(self, fromPath);
    const QByteArray to = rep(self, toPath);
    struct stat st {};
    if (from.isEmpty() || to.isEmpty() || ::lstat(from.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        const std::optional<QString> target = self.destinationOfSymbolicLinkAtPath(fromPath);
        QByteArray temp = temporarySibling(to);
        // mkstemp cannot make links, so the name is built by hand: ".b.XXXXXX" becomes
        // ".b.4242-981" for process 4242 and inode 981. symlink fails on a name in use, so nothing
        // is overwritten.
        temp.chop(6);
        temp += QByteArray::number(qint64(::getpid())) + "-" + QByteArray::number(qint64(st.st_ino));
        if (!target || ::symlink(rep(self, *target).constData(), temp.constData()) != 0)
            return false;
        if (replace(self, temp, to, toPath))
            return true;
        ::unlink(temp.constData());
        return false;
    }
    if (S_ISDIR(st.st_mode))
        return copyFolder(self, fromPath, toPath, st, sync);
    if (!S_ISREG(st.st_mode) || !copyFileBytes(from, to, sync))
        return false;
    // The side file that stands for the metadata where the file system keeps no attributes.
    const QString side = stringByAppendingPathComponent(stringByDeletingLastPathComponent(fromPath),
                                                        QStringLiteral("._") + lastPathComponent(fromPath));
    const QByteArray sideBytes = rep(self, side);
    struct stat sideStat {};
    if (::lstat(sideBytes.constData(), &sideStat) == 0 && S_ISREG(sideStat.st_mode)) {
        // The side file follows the new name: copying "a.txt" to "b.txt" takes "._a.txt" to
        // "._b.txt". If this second copy fails the answer is false, though the main file is
        // already in place.
        const QString toSide = stringByAppendingPathComponent(stringByDeletingLastPathComponent(toPath),
                                                              QStringLiteral("._") + lastPathComponent(toPath));
        return copyFileBytes(sideBytes, rep(self, toSide), sync);
    }
    return true;
}

bool setExtensionHidden(const QString& path)
{
    // A file without Finder info starts from a default one; existing info keeps its other fields,
    // as only one bit is added.
    FileMetadata::FinderInfo info = FileMetadata::finderInfo(path).value_or(FileMetadata::FinderInfo());
    QByteArray bytes = info.bytes();
    // The word is stored high byte first, so the mark 0x0010 falls in byte 25: bytes 00 01 become
    // 0x0011 and are written back as 00 11.
    const uint16_t flags = uint16_t(uchar(bytes[kExtendedFlagsOffset]) << 8 | uchar(bytes[kExtendedFlagsOffset + 1])) |
                           kExtendedFlagExtensionHidden;
    bytes[kExtendedFlagsOffset] = char(flags >> 8);
    bytes[kExtendedFlagsOffset + 1] = char(flags);
    const std::optional<FileMetadata::FinderInfo> changed = FileMetadata::FinderInfo::fromBytes(bytes);
    return changed && FileMetadata::setFinderInfo(path, *changed);
}

// lstat does not follow a link, so a link to a folder answers false. updatePath therefore never
// descends through links.
bool isRealFolder(NSFileManager& self, const QString& path)
{
    struct stat st {};
    const QByteArray bytes = rep(self, path);
    return !bytes.isEmpty() && ::lstat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool createFile(NSFileManager& self, const QString& path)
{
    const QByteArray bytes = rep(self, path);
    if (bytes.isEmpty())
        return false;
    struct stat st;
    // lstat also finds a link whose target is missing, so that counts as existing and no file is
    // made through it.
    if (::lstat(bytes.constData(), &st) == 0)
        return true;
    // O_EXCL: an item made in between is kept as it is.
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        return ::close(fd) == 0;
    return errno == EEXIST;
}

bool createPathAndFile(NSFileManager& self, const QString& path)
{
    if (path.isEmpty())
        return false;
    if (self.fileExistsAtPath(path))
        return true;
    return createPathToFile(self, path, nullptr) && createFile(self, path);
}

bool createPathAndWriteObject(NSFileManager& self, const QVariant& object, const QString& path,
                              bool atomically)
{
    // The object is tested before the folders are made, so a refused call leaves no empty folders
    // behind.
    if (path.isEmpty() || !object.isValid() || !createPathToFile(self, path, nullptr))
        return false;
    // Raw bytes are written as they are; any other value becomes an XML property list.
    if (object.typeId() == QMetaType::QByteArray)
        return writeToFile(object.toByteArray(), path, atomically);
    return writePropertyListToFile(object, path, NSPropertyListXMLFormat_v1_0, atomically);
}

bool createPathPreviousPath(NSFileManager& self, const QString& path, const QString& previousPath)
{
    const QByteArray to = rep(self, path);
    struct stat st {};
    if (to.isEmpty() || ::lstat(to.constData(), &st) == 0)
        return false;
    // A previous path that is missing, a file or a link counts as no old folder.
    if (!isRealFolder(self, previousPath))
        return createPath(self, path, nullptr);
    // rename needs the parent of the new path to exist.
    if (!createPathToFile(self, path, nullptr))
        return false;
    const QByteArray from = rep(self, previousPath);
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Across file systems: the source goes only once the copy is complete and on disk.
    if (!copyItem(self, previousPath, path, true))
        return false;
    // copyItem has synced the bytes of each file, but not the folder entries and links. syncfs
    // covers these for the whole file system; if it fails, the source stays beside the copy.
    const int fd = ::open(to.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced && self.removeItemAtPath(previousPath);
}

bool createWritableTemporaryPath(NSFileManager& self, const QString& path)
{
    const QString standard = stringByStandardizingPath(path);
    // All refusals come before the removal below. Both sides are standardized, so another spelling
    // of the home folder is recognized too.
    if (path.isEmpty() || standard == u"/" || standard.isEmpty() ||
        standard == stringByStandardizingPath(QDir::homePath()) || isSymbolicLinkAtPath(self, path))
        return false;
    if (self.attributesOfItemAtPath(path) && !self.removeItemAtPath(path))
        return false;
    return createPath(self, path, nullptr) && self.isWritableFileAtPath(path);
}

// The conversion is asked for its exception here, so an unusable path is logged with name and
// reason. unlink takes files and links, not folders.
bool unlinkFileAtPath(NSFileManager& self, const QString& path)
{
    NSException raised;
    const QByteArray bytes = self.fileSystemRepresentation(path, &raised);
    if (bytes.isEmpty()) {
        NSLog(QStringLiteral("getFileSystemRepresentation '%@':\n%@\n%@"), path, raised.name, raised.reason);
        return false;
    }
    return ::unlink(bytes.constData()) == 0;
}

bool removePath(NSFileManager& self, const QString& path)
{
    if (path.isEmpty())
        return false;
    // Tried in this order: the normal removal; if that failed, whether nothing is there, which
    // counts as success; and last a plain unlink.
    if (self.removeItemAtPath(path) || !self.attributesOfItemAtPath(path) || unlinkFileAtPath(self, path))
        return true;
    NSLog(QStringLiteral("Couldn't remove path %@"), path);
    return false;
}

bool renamePath(NSFileManager& self, const QString& path, const QString& newName)
{
    if (path.isEmpty() || !_isPlainName(newName))
        return false;
    const QByteArray from = rep(self, path);
    const QByteArray to = rep(self, stringByAppendingPathComponent(stringByDeletingLastPathComponent(path), newName));
    if (from.isEmpty() || to.isEmpty())
        return false;
    // A hard link cannot replace anything; files go that way, folders by a checked rename.
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        // link fails with EEXIST where rename would silently replace, so test and creation are one
        // step. For a moment the file has both names, then the old one goes.
        if (::link(from.constData(), to.constData()) == 0)
            return ::unlink(from.constData()) == 0;
        // Other errors, as from a file system without hard links, fall through to the check and
        // rename that folders use.
        if (errno == EEXIST)
            return false;
    }
    if (::lstat(to.constData(), &st) == 0)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

bool writeData(NSFileManager& self, const QByteArray& data, const QString& path, bool append)
{
    // Makes the file if needed, so the open below needs no O_CREAT. The file is then written in
    // place, not replaced, and keeps its mode.
    if (!createFile(self, path))
        return false;
    const int fd = ::open(rep(self, path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = append ? ::lseek(fd, 0, SEEK_END) >= 0 : ::ftruncate(fd, 0) == 0;
    ok = ok && writeAll(fd, data.constData(), size_t(data.size()));
    return ::close(fd) == 0 && ok;
}

bool writeString(NSFileManager& self, const QString& text, const QString& path, bool append)
{
    // Empty text answers false before the file is touched, so it cannot be used to empty a file.
    return !text.isEmpty() && writeData(self, text.toUtf8(), path, append);
}

bool _isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..";
}

bool _copyItem(NSFileManager& self, const QString& from, const QString& to)
{
    return copyItem(self, from, to, false);
}

bool updatePath(NSFileManager& self, const QString& path, const QString& toPath, bool overwrite,
                bool hideFileExtensions)
{
    bool ok = true;
    for (const QString& name : self.contentsOfDirectoryAtPath(path).value_or(QStringList())) {
        const QString s = stringByAppendingPathComponent(path, name);
        const QString d = stringByAppendingPathComponent(toPath, name);
        // Two real folders are merged entry by entry. If only one side is a folder, the pair is
        // treated below as a single item.
        if (isRealFolder(self, d) && isRealFolder(self, s)) {
            ok = updatePath(self, s, d, overwrite, hideFileExtensions) && ok;
            continue;
        }
        if (self.attributesOfItemAtPath(d)) {
            const std::optional<QDateTime> sourceDate = fileModificationDateAtPath(self, s);
            const std::optional<QDateTime> destinationDate = fileModificationDateAtPath(self, d);
            // Strictly newer: with equal dates nothing is copied. As copies keep the source's
            // date, a second run over unchanged files skips them. A date that cannot be read also
            // means no copy, unless overwrite is set.
            if (overwrite || (sourceDate && destinationDate && *sourceDate > *destinationDate))
                ok = _copyItem(self, s, d) && ok;
        } else {
            ok = _copyItem(self, s, d) && ok;
        }
        // Comes after the copy, which puts a new file with the source's attributes in place. Items
        // that were skipped as up to date are marked too, and a failed mark does not change the
        // result.
        if (hideFileExtensions && !isRealFolder(self, d) && self.attributesOfItemAtPath(d))
            setExtensionHidden(d);
    }
    return ok;
}

bool updatePath(NSFileManager& self, const QString& path, const QString& toPath, bool overwrite)
{
    return updatePath(self, path, toPath, overwrite, false);
}

bool updatePath(NSFileManager& self, const QString& path, const QString& toPath)
{
    return updatePath(self, path, toPath, false, false);
}

} // namespace VireoFileManagerExtensions

namespace Deinstallation {

void directory(NSFileManager& self, const QString& path, const QStringList& removeFiles)
{
    for (const QString& name : removeFiles) {
        // A name such as "../x" would lead out of the folder, so it is passed over and the rest go
        // on.
        if (!VireoFileManagerExtensions::_isPlainName(name))
            continue;
        const QString item = stringByAppendingPathComponent(path, name);
        // removePath also answers true when nothing was there; without the first test, missing
        // items would be reported as removed.
        if (self.attributesOfItemAtPath(item) && VireoFileManagerExtensions::removePath(self, item))
            didRemoveFile(self, item);
    }
}

void didRemoveFile(NSFileManager&, const QString& path)
{
    NSLog(QStringLiteral("Removed: %@"), path);
}

} // namespace Deinstallation
