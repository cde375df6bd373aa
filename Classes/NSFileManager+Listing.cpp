// Listings, questions about items, lock files and unique names.
#include "Classes/NSFileManager+Vireo.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QStringDecoder>
#include <cerrno>

#include "Classes/NSProcessInfo+Vireo.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/NSPathUtilities.h"
#include "Classes/NSString+Vireo.h"
#include "Classes/NSString+Wildcard.h"
#include "platform/foundation/PropertyList.h"

namespace VireoFileManagerExtensions {

namespace {

constexpr int kMaxNameBytes = 255;

// Looks at the item itself, not at what a link points to. A path with no file system
// representation counts as a failure, and st is filled only when the answer is true.
bool lstatPath(NSFileManager& self, const QString& path, struct stat* st)
{
    const QByteArray bytes = self.fileSystemRepresentation(path);
    return !bytes.isEmpty() && ::lstat(bytes.constData(), st) == 0;
}

bool isInvisible(const QString& path)
{
    const std::optional<FileMetadata::FinderInfo> info = FileMetadata::finderInfo(path);
    return info && info->hasFlag(FileMetadata::kIsInvisible);
}

// Lock files store this name and unlocking compares it, so both must get it from here. A user
// without a passwd entry is named by the effective user ID as text, such as "1000".
QString currentUserName()
{
    const struct passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
}

QString lockPath(const QString& path)
{
    return path + QStringLiteral(".lock");
}

// The name's first `units` units, not ending inside a surrogate pair.
QString cutAtCharacter(const QString& text, qsizetype units)
{
    // For "a" followed by a character that takes two units, a cut at 2 would leave half of that
    // character, so it moves back to 1 and gives "a".
    if (units > 0 && units < text.size() && text[units - 1].isHighSurrogate())
        --units;
    return text.left(std::max<qsizetype>(units, 0));
}

} // namespace

QStringList directoryFilesAtPath(NSFileManager& self, const QString& path, bool fullPath)
{
    return _directoryContentsAtPath(self, path, fullPath, true, false);
}

QStringList directoryFoldersAtPath(NSFileManager& self, const QString& path, bool fullPath)
{
    return _directoryContentsAtPath(self, path, fullPath, false, true);
}

// Appends full paths depth first, a listed folder ahead of its contents. The flags choose what is
// appended, not where the walk goes: with folders off, subfolders are still entered. A folder that
// cannot be listed adds nothing and the walk goes on.
void _deepDirectoryContents(NSFileManager& self, QStringList& list, const QString& path, bool files,
                            bool folders)
{
    for (const QString& name : self.contentsOfDirectoryAtPath(path).value_or(QStringList())) {
        const QString item = stringByAppendingPathComponent(path, name);
        bool isDirectory = false;
        if (!self.fileExistsAtPath(item, &isDirectory))
            continue;
        if (!isDirectory) {
            if (files)
                list << item;
            continue;
        }
        if (folders)
            list << item;
        // A linked folder is listed, never walked: its target may be an ancestor.
        if (!isSymbolicLinkAtPath(self, item))
            _deepDirectoryContents(self, list, item, files, folders);
    }
}

QStringList deepDirectoryContentsAtPath(NSFileManager& self, const QString& path)
{
    QStringList list;
    _deepDirectoryContents(self, list, path, true, true);
    return list;
}

QStringList deepDirectoryFilesAtPath(NSFileManager& self, const QString& path)
{
    QStringList list;
    _deepDirectoryContents(self, list, path, true, false);
    return list;
}

QStringList deepDirectoryFoldersAtPath(NSFileManager& self, const QString& path)
{
    QStringList list;
    _deepDirectoryContents(self, list, path, false, true);
    return list;
}

QStringList directoryContentsAtPathMatchingExtension(NSFileManager& self, const QString& path,
                                                     const std::optional<QString>& extension, bool fullPath)
{
    QStringList result;
    if (!extension)
        return result;
    // Names are listed bare for the comparison, and the folder is put in front of the matches
    // alone.
    for (const QString& name : directoryContentsAtPath(self, path, false))
        if (NSStringVireoExtensions::isEqualToStringNoCase(pathExtension(name), QStringView(*extension)))
            result << (fullPath ? stringByAppendingPathComponent(path, name) : name);
    return result;
}

QStringList directoryContentsAtPathMatchingWildcard(NSFileManager& self, const QString& path,
                                                    const std::optional<QString>& wildcard, bool fullPath)
{
    QStringList result;
    if (!wildcard)
        return result;
    // The pattern sees the bare name, so text in the folder's path cannot make an item match.
    for (const QString& name : directoryContentsAtPath(self, path, false))
        if (WildcardExtensions::isCaseInsensitiveLikeWildcard(name, *wildcard))
            result << (fullPath ? stringByAppendingPathComponent(path, name) : name);
    return result;
}

// Searches depth first and stops at the first file, so folders that hold nothing but folders give
// false. A linked folder is neither counted nor searched, which keeps a link to an ancestor from
// recursing without end.
bool directoryContainsFilesAtPath(NSFileManager& self, const QString& path, bool onlyVisible)
{
    for (const QString& name : self.contentsOfDirectoryAtPath(path).value_or(QStringList())) {
        const QString item = stringByAppendingPathComponent(path, name);
        // A skipped folder takes its contents with it: a visible file inside a hidden folder does
        // not count.
        if (onlyVisible && (name.isEmpty() || name.startsWith(u'.') || isInvisible(item)))
            continue;
        bool isDirectory = false;
        if (!self.fileExistsAtPath(item, &isDirectory))
            continue;
        if (!isDirectory)
            return true;
        if (!isSymbolicLinkAtPath(self, item) && directoryContainsFilesAtPath(self, item, onlyVisible))
            return true;
    }
    return false;
}

bool isVolumeMountedAtPath(NSFileManager& self, const QString& path)
{
    if (!path.startsWith(QLatin1String("/Volumes/")))
        return true;
    // Keeps "/", "Volumes" and the volume's name: "/Volumes/Disk/a/b" is tested as
    // "/Volumes/Disk". A missing file on a mounted volume therefore still gives true.
    const QStringList components = pathComponents(path);
    return self.fileExistsAtPath(pathWithComponents(components.mid(0, 3)));
}

// Each failure on the way gives back the path as it came, so the returned path alone does not tell
// a broken alias from a plain file.
QString resolveAlias(NSFileManager&, const QString& path, bool noUI, bool* isDirectory)
{
    if (isDirectory)
        *isDirectory = false;
    FSRef ref;
    bool folder = false;
    if (!getAliasFSRef(&ref, path, &folder))
        return path;
    if (folder) {
        if (isDirectory)
            *isDirectory = true;
        return path;
    }
    bool targetIsFolder = false;
    bool wasAliased = false;
    // Follows chains of aliases and overwrites ref with the final target, so the path below has to
    // be taken from ref after this call.
    if (FSResolveAliasFileWithMountFlags(&ref, true, &targetIsFolder, &wasAliased,
                                         noUI ? kResolveAliasFileNoUI : 0) != noErr)
        return path;
    if (isDirectory)
        *isDirectory = targetIsFolder;
    if (!wasAliased)
        return path;
    return FSRefPOSIXPath(ref).value_or(path);
}

bool isAliasFileAtPath(NSFileManager& self, const QString& path, bool* isDirectory)
{
    if (isDirectory)
        *isDirectory = false;
    bool folder = false;
    if (path.isEmpty() || !self.fileExistsAtPath(path, &folder))
        return false;
    // Here the flag tells about the item itself, whereas resolveAlias reports on the target.
    if (isDirectory)
        *isDirectory = folder;
    return !folder && aliasTargetOfFile(path).has_value();
}

bool isSymbolicLinkAtPath(NSFileManager& self, const QString& path)
{
    struct stat st {};
    return lstatPath(self, path, &st) && S_ISLNK(st.st_mode);
}

bool isDirectoryAtPath(NSFileManager& self, const QString& path)
{
    bool isDirectory = false;
    return !path.isEmpty() && self.fileExistsAtPath(path, &isDirectory) && isDirectory;
}

std::optional<QDateTime> fileCreationDateAtPath(NSFileManager& self, const QString& path)
{
    const std::optional<QVariant> value =
        getResourceForKey(self, QString::fromLatin1(NSURLCreationDateKey), path, nullptr);
    if (!value || value->typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value->toDateTime();
}

bool setFileCreationDate(NSFileManager& self, const std::optional<QDateTime>& creationDate,
                         const std::optional<QDateTime>& modificationDate, const QString& path)
{
    if (path.isEmpty() || (!creationDate && !modificationDate))
        return false;
    // The modification date is written even when a creation date was passed too, though the answer
    // is then false. True means that a modification date alone was asked for and stored.
    const bool modified = !modificationDate || setFileModificationDate(self, modificationDate, path);
    return modified && !creationDate;
}

uint64_t freeDiskSpaceAtPath(NSFileManager& self, const QString& path)
{
    const QByteArray bytes = self.fileSystemRepresentation(path);
    struct statvfs vfs {};
    if (bytes.isEmpty() || ::statvfs(bytes.constData(), &vfs) != 0)
        return 0;
    // f_bavail leaves out the blocks reserved for the superuser and counts in units of f_frsize:
    // 1000 blocks of 4096 bytes give 4096000. Widening both first forms the product in 64 bits.
    // The 0 returned above for a failure looks the same as a full volume.
    return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
}

QVariantMap permissionsAtPath(NSFileManager& self, const QString& path, bool executable)
{
    const std::optional<QVariantMap> attributes = self.attributesOfItemAtPath(path);
    QVariantMap result;
    if (!attributes)
        return result;
    for (const char* key : {NSFileOwnerAccountName, NSFileGroupOwnerAccountName, NSFileOwnerAccountID,
                            NSFileGroupOwnerAccountID, NSFilePosixPermissions}) {
        const auto found = attributes->find(QString::fromLatin1(key));
        if (found != attributes->end())
            result.insert(found.key(), found.value());
    }
    const QString mode = QString::fromLatin1(NSFilePosixPermissions);
    // Clears the three execute bits: 0755 becomes 0644. When no mode was found, none is added.
    if (!executable && result.contains(mode))
        result.insert(mode, result.value(mode).toUInt() & ~0111u);
    return result;
}

QVariantMap permissionsAtPathByDeletingLastPathComponent(NSFileManager& self, const QString& path,
                                                         bool executable)
{
    return permissionsAtPath(self, stringByDeletingLastPathComponent(path), executable);
}

// Returns the lock's path when the lock was taken. It does not wait for a held lock, and the
// holder is not compared, so without override a second call by the same process fails too.
std::optional<QString> lockFileAtPath(NSFileManager& self, const QString& path, bool override)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString lock = lockPath(path);
    const QVariantMap holder{{QStringLiteral("userName"), currentUserName()},
                             {QStringLiteral("processNumber"), qint64(NSProcessInfoVireoExtensions::processNumber())}};
    const QByteArray data = NSPropertyListSerialization::dataWithPropertyList(holder, NSPropertyListXMLFormat_v1_0);
    if (data.isEmpty() || !createPathToFile(self, lock, nullptr))
        return std::nullopt;
    const QByteArray target = self.fileSystemRepresentation(lock);
    if (target.isEmpty())
        return std::nullopt;
    // The whole lock is written under a private name and then linked into place: the link
    // fails when a lock exists, so of two processes only one ever gets it.
    QByteArray temp = target + ".XXXXXX";
    // mkstemp puts the real name into temp, which link, rename and unlink then use. That name
    // extends the target's, so both lie in one folder, as link and rename need a common file
    // system.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return std::nullopt;
    // mkstemp creates the file for its owner alone; 0644 lets other users read who holds the lock.
    // A short write counts as a failure.
    bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, data.constData(), size_t(data.size())) == data.size();
    // close() stands first so that the descriptor is closed even after a failed write.
    written = ::close(fd) == 0 && written;
    std::optional<QString> answer;
    // The second round serves the case where the first found and removed an unreadable lock.
    for (int attempt = 0; written && attempt < 2 && !answer; ++attempt) {
        if (override) {
            // rename replaces a present lock in one step and uses up the private name, so this
            // return leaves nothing to unlink.
            if (::rename(temp.constData(), target.constData()) == 0)
                return lock;
            break;
        }
        // The finished file gets a second name, so removing the private one below leaves the lock
        // in place.
        if (::link(temp.constData(), target.constData()) == 0) {
            answer = lock;
            break;
        }
        if (errno != EEXIST)
            break;
        // A lock that reads as a dictionary is held; anything else there is no lock.
        if (dictionaryWithContentsOfFile(lock))
            break;
        ::unlink(target.constData());
    }
    ::unlink(temp.constData());
    return answer;
}

bool unlockFileAtPath(NSFileManager& self, const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString lock = lockPath(path);
    const std::optional<QVariantMap> holder = dictionaryWithContentsOfFile(lock);
    // User and process number must both match, so another process of the same user cannot release
    // the lock. A missing or unreadable lock gives false as well.
    if (!holder || holder->value(QStringLiteral("userName")).toString() != currentUserName() ||
        holder->value(QStringLiteral("processNumber")).toLongLong() != NSProcessInfoVireoExtensions::processNumber())
        return false;
    return self.removeItemAtPath(lock);
}

// The name is free only at the moment of the test and nothing is created, so a caller must still
// cope with another process taking it first.
std::optional<QString> nonExistingFilenameAtPath(NSFileManager& self, const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    if (path->isEmpty() || !self.attributesOfItemAtPath(*path))
        return path;
    const QString folder = stringByDeletingLastPathComponent(*path);
    const QString name = lastPathComponent(*path);
    const QString extension = pathExtension(name);
    const QString base = stringByDeletingPathExtension(name);
    const QString suffix = extension.isEmpty() ? QString() : u'.' + extension;
    // Measured in bytes, as the limit is: ".txt" takes 4. Without an extension a single "x" is
    // measured and taken off again, which gives 0 without asking for the representation of an
    // empty string.
    const qsizetype suffixBytes = self.fileSystemRepresentation(suffix.isEmpty() ? QStringLiteral("x") : suffix).size() -
                                  (suffix.isEmpty() ? 1 : 0);
    for (int n = 1; n < 1000000; ++n) {
        const QString number = QStringLiteral("-%1").arg(n);
        // For ".txt" and "-1" this leaves 255 - 4 - 2 = 249 bytes, and for "-10" it leaves 248.
        // The number is ASCII, so its length in units is also its length in bytes.
        const qsizetype room = kMaxNameBytes - suffixBytes - number.size();
        if (room < 1)
            return std::nullopt; // the extension alone leaves no room for a name
        // Shorten the base a character at a time until its bytes fit.
        QString shortened = base;
        // Dropping one character may free several bytes, hence the new measurement each time. The
        // base may shrink to nothing, which leaves a name such as "-1.txt".
        while (!shortened.isEmpty() && self.fileSystemRepresentation(shortened).size() > room)
            shortened = cutAtCharacter(shortened, shortened.size() - 1);
        const QString candidate = stringByAppendingPathComponent(folder, shortened + number + suffix);
        if (!self.attributesOfItemAtPath(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace VireoFileManagerExtensions
