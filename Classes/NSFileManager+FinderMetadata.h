#pragma once
/// @file
/// Resource forks and Finder metadata of files: the ResourceFork class over the metadata store's
/// resource map, type codes, Finder comments (the freedesktop attribute "user.xdg.comment",
/// which Linux file managers show), labels in the Finder info, locks and the immutable flag,
/// custom icons.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/CoreServices.h"
#include "platform/foundation/NSFileManager.h"

// A file's resource fork, opened for reading or for writing. Every change reads the stored
// fork again first and fails when it cannot be read, so that nothing is written over a fork
// that another writer changed or that is damaged.
class ResourceFork {
public:
    // None when the file does not exist, has no resource fork (for reading) or has one that
    // cannot be read. For writing the file is made when missing (its name at most 255 bytes).
    static std::shared_ptr<ResourceFork> resourceForkForReadingAtPath(const QString& path);
    static std::shared_ptr<ResourceFork> resourceForkForWritingAtPath(const QString& path);

    // Adds the resource with no name, or replaces the data of the one with this type and ID,
    // and stores the fork. NO for absent data, on a fork opened for reading, or when the fork
    // could not be read or stored.
    bool addData(const std::optional<QByteArray>& data, uint32_t type, int16_t ID);
    std::optional<QByteArray> dataForType(uint32_t type, int16_t ID) const;
    // The text as a Pascal string: one length byte (the bytes that follow, at most 255), then
    // the text as ASCII, each character that ASCII lacks as "?".
    bool addString(const QString& text, uint32_t type, int16_t ID);
    // YES when the resource does not exist (any more).
    bool removeType(uint32_t type, int16_t ID);
    // The IDs of one type, in the fork's order.
    std::vector<int16_t> idsForType(uint32_t type) const;

    // A positive number while the fork is open.
    int32_t _refNum = 0;

private:
    ResourceFork(QString path, bool writable);
    QString path_;
    bool writable_ = false;
};

inline constexpr const char* NSFileHFSTypeCode = "NSFileHFSTypeCode";
inline constexpr const char* kFinderCommentAttribute = "user.xdg.comment";

namespace VireoFileManagerExtensions {

// The type code of the Finder info (0 without one); absent for an absent or empty path.
std::optional<uint32_t> fileHFSTypeCodeAtPath(NSFileManager& self, const std::optional<QString>& path);
bool setFileHFSTypeCode(NSFileManager& self, uint32_t code, const QString& path);

// The comment, or absent when the item has none. There is no Finder to ask: useAppleScript
// changes nothing.
std::optional<QString> finderComment(NSFileManager& self, const QString& path, bool useAppleScript);
std::optional<QString> finderComment(NSFileManager& self, const QString& path);
// Stores the comment on the existing item; an absent or empty comment removes it.
bool setFinderComment(NSFileManager& self, const std::optional<QString>& comment, const QString& path);
// Asynchronously: the comment waits among the pending folder or file comments (by path) and
// they are written 0.2 seconds after the last such request, at most 25 at a time with 0.2
// seconds between the batches. Needs the main run loop.
bool setFinderComment(NSFileManager& self, const std::optional<QString>& comment, const QString& path,
                      bool asynchronous);
// The flushes: write (up to 25 of) the pending comments and schedule the next batch.
void setFileComments(NSFileManager& self);
void setContainerComments(NSFileManager& self);
// Writes one batch of comments; the paths and comments correspond. Tests put their own writer
// in place to count the batches; an empty one restores the writer that stores each comment.
using FinderCommentWriter =
    std::function<void(const QStringList& paths, const QStringList& comments, bool isDirectory)>;
void setFinderCommentWriter(FinderCommentWriter writer);

// The label number 0…7 of the Finder info; 0 without one.
int finderLabel(NSFileManager& self, const QString& path);
bool setFinderLabel(NSFileManager& self, int label, const QString& path);
// As for comments: pending labels, written 0.2 seconds later, 10 at a time.
bool setFinderLabel(NSFileManager& self, int label, const QString& path, bool asynchronous);
void setFinderLabels(NSFileManager& self);
bool _setFinderLabel(NSFileManager& self, int label, const QString& path);

// Locked: immutable, or the owner lacks read or write permission. Locking clears the owner's
// write permission and sets the immutable flag where the user may; unlocking clears the flag
// and gives the owner read and write permission.
bool isFileLockedAtPath(NSFileManager& self, const QString& path);
bool setFileLocked(NSFileManager& self, bool locked, const QString& path);
// The immutable flag (FS_IOC_GETFLAGS); setting it needs the privilege, without which NO.
bool isFileImmutableAtPath(NSFileManager& self, const QString& path);
bool setFileImmutable(NSFileManager& self, bool immutable, const QString& path);
// Busy: the type code 'brok'.
bool isFileBusyAtPath(NSFileManager& self, const QString& path);
bool setFileBusy(NSFileManager& self, bool busy, const QString& path);

bool getFSRef(NSFileManager& self, FSRef* ref, const QString& path);
std::optional<QString> getPathFromFSRef(NSFileManager& self, const FSRef& ref);

// A folder has a custom icon when it holds "Icon\r"; otherwise a package has none and a folder
// directly in the home folder or in "/" has one (a system icon). A file has one when its
// Finder flags say so.
bool existsCustomIconForPath(NSFileManager& self, const QString& path);
bool existsCustomIconForPath(NSFileManager& self, const QString& path, bool isDirectory);

} // namespace VireoFileManagerExtensions

namespace VireoFileAttributesExtensions {

// "'fldr'" for a folder's attributes; else the quoted type code under NSFileHFSTypeCode, or
// absent when there is none, it is empty or "'????'".
std::optional<QString> fileTypeForWorkspace(const QVariantMap& self);

} // namespace VireoFileAttributesExtensions
