#pragma once
/// @file
/// The file helpers of the file intake: folders, listings, modification dates, links and aliases.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "platform/foundation/CoreServices.h"
#include "platform/foundation/NSFileManager.h"

namespace VireoFileManagerExtensions {

// YES when something exists at the path afterwards (an existing item counts); else an empty
// file is made. createPathAndFile first makes the missing parent folders.
bool createFile(NSFileManager& self, const QString& path);
bool createPathAndFile(NSFileManager& self, const QString& path);

// createPath on the file's folder (the path less its last component).
bool createPathToFile(NSFileManager& self, const QString& path, const QVariantMap* attributes);
// YES when a folder is there or was made with its missing parents; NO when something else is.
bool createPath(NSFileManager& self, const QString& path, const QVariantMap* attributes);
// Every entry, in the listing's order; empty when the folder cannot be listed.
QStringList directoryContentsAtPath(NSFileManager& self, const QString& path, bool fullPath);
QStringList _directoryContentsAtPath(NSFileManager& self, const QString& path, bool fullPath,
                                     bool files, bool folders);
std::optional<QVariant> getResourceForKey(NSFileManager& self, const QString& key,
                                          const QString& path, QString* error);
std::optional<QDateTime> fileModificationDateAtPath(NSFileManager& self, const QString& path);
bool setFileModificationDate(NSFileManager& self, const std::optional<QDateTime>& date,
                             const QString& path);

// Creating and removing. Names that are joined to a folder may hold no "/" and be no "." or
// "..". A rename never replaces an existing item.
bool createPathAndWriteObject(NSFileManager& self, const QVariant& object, const QString& path,
                              bool atomically);
// NO when something exists at the new path; else the old folder is moved there when it exists
// (copied and then removed across file systems), or the new folder is made.
bool createPathPreviousPath(NSFileManager& self, const QString& path, const QString& previousPath);
// Removes what is at the path and makes the folder anew; YES when it is then writable. Refuses
// "", "/", the home folder and a symbolic link (whose target would be removed).
bool createWritableTemporaryPath(NSFileManager& self, const QString& path);
bool unlinkFileAtPath(NSFileManager& self, const QString& path);
// YES when nothing is at the path afterwards; logs "Couldn't remove path %@" otherwise.
bool removePath(NSFileManager& self, const QString& path);
bool renamePath(NSFileManager& self, const QString& path, const QString& newName);

// Writing.
bool writeData(NSFileManager& self, const QByteArray& data, const QString& path, bool append);
bool writeString(NSFileManager& self, const QString& text, const QString& path, bool append);
// Copies every item of the source folder that the destination lacks, or that is newer there
// (every item with overwrite), into the destination tree. A copy keeps links as links, the
// modification date, the mode, the metadata attributes and the "._" side file; a replaced file
// is written beside and renamed over the old one. With hideFileExtensions every destination
// item that is no folder is marked extension-hidden.
bool updatePath(NSFileManager& self, const QString& path, const QString& toPath, bool overwrite,
                bool hideFileExtensions);
bool updatePath(NSFileManager& self, const QString& path, const QString& toPath, bool overwrite);
bool updatePath(NSFileManager& self, const QString& path, const QString& toPath);
// A name that joined to a folder stays in it: not empty, no "/", not "." or "..".
bool _isPlainName(const QString& name);
// One item copied as updatePath copies it (a folder with all it holds).
bool _copyItem(NSFileManager& self, const QString& from, const QString& to);

// Zip archives, through the zip and unzip programs. An archive is written beside its place
// and renamed over it only when complete. Extraction goes into a fresh staging folder in the
// destination; entries and links that would lead outside it make the whole extraction fail,
// and only a clean one is moved into place.
bool compressFileAtPath(NSFileManager& self, const QString& path, const QString& toPath, bool keepParent);
bool compressFileAtPath(NSFileManager& self, const QString& path, const QString& toPath);
bool compressFiles(NSFileManager& self, const QStringList& names, const QString& inDirectory,
                   const QString& toPath, bool append);
bool compressFiles(NSFileManager& self, const QStringList& names, const QString& inDirectory,
                   const QString& toPath);
bool decompressFileAtPath(NSFileManager& self, const QString& path, const QString& toPath);
// Keeps the newest `maxNumberOfArchives` entries whose names begin with the prefix (ignoring
// case, taken literally) and removes the others; answers the name of the next archive, the
// prefix and " %Y-%m-%d %H-%M-%S". Absent for a maximum of 0 or an empty prefix.
std::optional<QString> archiveDirectoryContentsAtPath(NSFileManager& self, const QString& path,
                                                      const QString& prefix, int maxNumberOfArchives);

// Listing. Deep walks never go into linked folders.
QStringList directoryFilesAtPath(NSFileManager& self, const QString& path, bool fullPath);
QStringList directoryFoldersAtPath(NSFileManager& self, const QString& path, bool fullPath);
QStringList deepDirectoryContentsAtPath(NSFileManager& self, const QString& path);
QStringList deepDirectoryFilesAtPath(NSFileManager& self, const QString& path);
QStringList deepDirectoryFoldersAtPath(NSFileManager& self, const QString& path);
void _deepDirectoryContents(NSFileManager& self, QStringList& list, const QString& path, bool files,
                            bool folders);
QStringList directoryContentsAtPathMatchingExtension(NSFileManager& self, const QString& path,
                                                     const std::optional<QString>& extension,
                                                     bool fullPath = false);
QStringList directoryContentsAtPathMatchingWildcard(NSFileManager& self, const QString& path,
                                                    const std::optional<QString>& wildcard,
                                                    bool fullPath = false);
// Whether a file lies anywhere below the folder; onlyVisible skips names beginning with "."
// and items with the Finder's invisible flag.
bool directoryContainsFilesAtPath(NSFileManager& self, const QString& path, bool onlyVisible);
bool isVolumeMountedAtPath(NSFileManager& self, const QString& path);

// Questions.
QString resolveAlias(NSFileManager& self, const QString& path, bool noUI, bool* isDirectory);
bool isAliasFileAtPath(NSFileManager& self, const QString& path, bool* isDirectory);
bool isSymbolicLinkAtPath(NSFileManager& self, const QString& path);
bool isDirectoryAtPath(NSFileManager& self, const QString& path);
std::optional<QDateTime> fileCreationDateAtPath(NSFileManager& self, const QString& path);
// Linux keeps no settable creation date: asking for one answers NO (a modification date given
// with it is set all the same).
bool setFileCreationDate(NSFileManager& self, const std::optional<QDateTime>& creationDate,
                         const std::optional<QDateTime>& modificationDate, const QString& path);
// What the user may still write on the volume (f_bavail); 0 when it cannot be read.
uint64_t freeDiskSpaceAtPath(NSFileManager& self, const QString& path);
QVariantMap permissionsAtPath(NSFileManager& self, const QString& path, bool executable);
QVariantMap permissionsAtPathByDeletingLastPathComponent(NSFileManager& self, const QString& path,
                                                         bool executable);

// Lock files: "<path>.lock", a property list of "userName" and "processNumber", made at once
// with its contents (no two processes ever both hold it). Absent when another holds it.
std::optional<QString> lockFileAtPath(NSFileManager& self, const QString& path, bool override);
bool unlockFileAtPath(NSFileManager& self, const QString& path);
// A path where nothing exists, "name-1.ext", "name-2.ext" …, the name shortened (never inside
// a character) to stay within 255 bytes on disk; absent when the extension alone is too long.
std::optional<QString> nonExistingFilenameAtPath(NSFileManager& self, const std::optional<QString>& path);

} // namespace VireoFileManagerExtensions

namespace Deinstallation {

// Removes each named item of the folder that exists and reports it through didRemoveFile.
void directory(NSFileManager& self, const QString& path, const QStringList& removeFiles);
// Logs "Removed: %@".
void didRemoveFile(NSFileManager& self, const QString& path);

} // namespace Deinstallation

namespace NSStringVireoLinkExtensions {

// An alias file's target (also a folder), else the path with its symbolic links resolved; a
// broken alias gives its own path, links resolved. Absent for an empty path.
std::optional<QString> stringByResolvingLinkOfPath(const QString& self);

// What is at a path, its symbolic links resolved but an alias file taken as itself: the path
// stringByResolvingLinkOfPath gives unless the file is an alias, and what one stat showed. For
// a walk that reads the file's head anyway, which shows whether it can be an alias at all.
struct LinkedPath {
    QString path;
    bool folder = false;
    // What the stat showed, when there was one.
    std::optional<struct stat> info;
};
// Absent when nothing is there (a link that leads nowhere included).
std::optional<LinkedPath> linkedPath(const QString& self);

} // namespace NSStringVireoLinkExtensions

// A file-system reference for an existing item; tells whether it is a folder.
bool getAliasFSRef(FSRef* ref, const QString& path, bool* isDirectory, struct stat* info = nullptr);
