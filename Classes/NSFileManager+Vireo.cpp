/*
 * Creates folders, lists them, reads and sets modification dates, and resolves links and aliases,
 * mostly as thin layers over NSFileManager. Listings go through one filtering routine, and the
 * modification date is read through the general resource lookup. Both link functions start from
 * getAliasFSRef, which turns a path into a file-system reference; one then follows an alias file
 * to its target, the other stops at the reference. Failures come back as NO, an absent value or an
 * empty list.
 */
#include "Classes/NSFileManager+Vireo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"

namespace VireoFileManagerExtensions {

bool createPathToFile(NSFileManager& self, const QString& path, const QVariantMap* attributes)
{
    return createPath(self, stringByDeletingLastPathComponent(path), attributes);
}

bool createPath(NSFileManager& self, const QString& path, const QVariantMap* attributes)
{
    if (path.isEmpty())
        return false;
    bool isDirectory = false;
    // An existing folder keeps its attributes: the given ones are used just for a folder made
    // here.
    if (self.fileExistsAtPath(path, &isDirectory))
        return isDirectory;
    return self.createDirectoryAtPath(path, true, attributes);
}

QStringList directoryContentsAtPath(NSFileManager& self, const QString& path, bool fullPath)
{
    return _directoryContentsAtPath(self, path, fullPath, true, true);
}

// With files true and folders false, a folder is skipped and a plain file kept; with both false
// the result is empty.
QStringList _directoryContentsAtPath(NSFileManager& self, const QString& path, bool fullPath,
                                     bool files, bool folders)
{
    const QStringList names = self.contentsOfDirectoryAtPath(path).value_or(QStringList());
    QStringList result;
    result.reserve(names.size());
    for (const QString& name : names) {
        const QString joined = stringByAppendingPathComponent(path, name);
        // The lookup per entry is needed just to tell the kinds apart. When both are wanted it is
        // skipped, so an entry that fileExistsAtPath would not find is still listed.
        if (!(files && folders)) {
            bool isDirectory = false;
            if (!self.fileExistsAtPath(joined, &isDirectory))
                continue;
            if (isDirectory ? !folders : !files)
                continue;
        }
        result << (fullPath ? joined : name);
    }
    return result;
}

std::optional<QVariant> getResourceForKey(NSFileManager& self, const QString& key,
                                          const QString& path, QString* error)
{
    // Cleared before the early returns, so an absent result can come with an empty error text.
    if (error)
        error->clear();
    if (path.isEmpty())
        return std::nullopt;
    // A file URL takes a relative path against the current folder.
    const QString absolute =
        path.startsWith(u'/') ? path : stringByAppendingPathComponent(self.currentDirectoryPath(), path);
    if (self.fileSystemRepresentation(absolute).isEmpty())
        return std::nullopt;
    return getResourceValue(absolute, key, error);
}

std::optional<QDateTime> fileModificationDateAtPath(NSFileManager& self, const QString& path)
{
    const std::optional<QVariant> value =
        getResourceForKey(self, QString::fromLatin1(NSURLContentModificationDateKey), path, nullptr);
    // A value of another type counts as absent, where toDateTime might give an invalid date
    // instead.
    if (!value || value->typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value->toDateTime();
}

bool setFileModificationDate(NSFileManager& self, const std::optional<QDateTime>& date,
                             const QString& path)
{
    if (!date || !date->isValid() || path.isEmpty())
        return false;
    QVariantMap attributes;
    attributes.insert(QString::fromLatin1(NSFileModificationDate), *date);
    return self.setAttributes(attributes, path);
}

} // namespace VireoFileManagerExtensions

namespace NSStringVireoLinkExtensions {

std::optional<QString> stringByResolvingLinkOfPath(const QString& self)
{
    if (self.isEmpty())
        return std::nullopt;
    FSRef ref;
    bool isDirectory = false;
    const bool referenced = getAliasFSRef(&ref, self, &isDirectory);
    // The reference holds the path with its links resolved: a walk asks this of every entry,
    // so it is not worked out a second time below.
    const QString linked = ref.path;
    // A folder is no alias file, so it goes straight to its link-resolved path.
    if (referenced && !isDirectory) {
        bool targetIsFolder = false;
        bool wasAliased = false;
        // Success alone is not enough: wasAliased separates a followed alias from an ordinary
        // file. The call works on ref itself, hence the copy of its path taken beforehand.
        if (FSResolveAliasFileWithMountFlags(&ref, true, &targetIsFolder, &wasAliased, 0) == noErr &&
            wasAliased) {
            if (std::optional<QString> target = FSRefPOSIXPath(ref))
                return target;
        }
    }
    // Without a reference, for instance when nothing exists there, the links are resolved from the
    // path text, and an empty outcome falls back to the path as given.
    const QString resolved = referenced ? linked : stringByResolvingSymlinksInPath(self);
    return resolved.isEmpty() ? self : resolved;
}

std::optional<LinkedPath> linkedPath(const QString& self)
{
    FSRef ref;
    bool isDirectory = false;
    struct stat st {};
    // The order matters: ref.path is read just after getAliasFSRef has succeeded and filled it.
    if (self.isEmpty() || !getAliasFSRef(&ref, self, &isDirectory, &st) || ref.path.isEmpty())
        return std::nullopt;
    return LinkedPath{ref.path, isDirectory, st};
}

} // namespace NSStringVireoLinkExtensions

bool getAliasFSRef(FSRef* ref, const QString& path, bool* isDirectory, struct stat* info)
{
    if (path.isEmpty())
        return false;
    NSException raised;
    const QByteArray representation =
        NSFileManager::defaultManager().fileSystemRepresentation(path, &raised);
    // The exception arrives as a filled object, not as a throw, so a non-empty name is the sign of
    // failure.
    if (!raised.name.isEmpty()) {
        NSLog(QStringLiteral("getFileSystemRepresentation '%@':\n%@\n%@"), path, raised.name, raised.reason);
        return false;
    }
    if (representation.isEmpty())
        return false;
    return FSPathMakeRef(representation, ref, isDirectory, info) == noErr;
}
