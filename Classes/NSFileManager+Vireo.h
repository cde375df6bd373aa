#pragma once
// The file helpers of the file intake: folders, listings, modification dates, links and aliases.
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

} // namespace VireoFileManagerExtensions

namespace NSStringVireoLinkExtensions {

// An alias file's target (also a folder), else the path with its symbolic links resolved; a
// broken alias gives its own path, links resolved. Absent for an empty path.
std::optional<QString> stringByResolvingLinkOfPath(const QString& self);

} // namespace NSStringVireoLinkExtensions

// A file-system reference for an existing item; tells whether it is a folder.
bool getAliasFSRef(FSRef* ref, const QString& path, bool* isDirectory);
