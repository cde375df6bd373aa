/*
 * Keeps classic Mac file metadata on Linux: resources, type codes, comments, labels, locks and
 * custom icons, stored through FileMetadata, extended attributes, permissions and inode flags. A
 * ResourceFork holds a path, not an open file, and reads the resource map anew for each operation.
 * Comments and labels are either written at once or put in static queues, which delayed calls
 * empty in batches. The queues have no lock, so setters and delayed calls must not run at the same
 * time on different threads.
 */
#include "Classes/NSFileManager+FinderMetadata.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringDecoder>
#include <atomic>
#include <cerrno>

#include "Classes/NSFileManager+Vireo.h"
#include "Classes/NSObject+Vireo.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/NSPathUtilities.h"

using FileMetadata::ResourceMap;

namespace {

constexpr uint32_t kBusyType = 0x62726F6B; // 'brok'
constexpr int kCommentsPerBatch = 25;
constexpr int kLabelsPerBatch = 10;
// The delay lies before the first batch and between batches, so 60 waiting comments go out as 25,
// 25 and 10 in three delayed runs.
constexpr double kBatchDelay = 0.2;
// Linux file managers keep comments short; a value beyond this is no comment of ours.
constexpr qsizetype kMaxCommentBytes = 64 * 1024;

// Starts at 1 because the ResourceFork methods take a number of 0 or less as having no fork. Being
// atomic, it gives forks made on different threads different numbers.
std::atomic<int32_t> nextRefNum{1};

QByteArray representation(const QString& path)
{
    return NSFileManager::defaultManager().fileSystemRepresentation(path);
}

bool exists(const QString& path, bool* isDirectory = nullptr)
{
    return !path.isEmpty() && NSFileManager::defaultManager().fileExistsAtPath(path, isDirectory);
}

// Keyed by path, so a newer comment for the same item replaces the waiting one. The address of
// each map also identifies its delayed call, which is why folders and files are scheduled
// independently.
QMap<QString, QString>& pendingComments(bool isDirectory)
{
    static QMap<QString, QString> folders, files;
    return isDirectory ? folders : files;
}

QMap<QString, int>& pendingLabels()
{
    static QMap<QString, int> labels;
    return labels;
}

// Empty until setFinderCommentWriter is called, and then used for queued comments only.
VireoFileManagerExtensions::FinderCommentWriter& commentWriter()
{
    static VireoFileManagerExtensions::FinderCommentWriter writer;
    return writer;
}

void scheduleAfterBatchDelay(void* target, const char* selector, std::function<void()> action)
{
    // A new request for the same target and selector replaces the one still waiting, so a burst of
    // setters ends in a single run after the last of them.
    NSObjectVireoExtensions::cancelPreviousPerformRequestsAndPerformSelector(
        target, QString::fromLatin1(selector), QVariant(), kBatchDelay, std::move(action));
}

void _setFinderComments(NSFileManager& self, bool isDirectory)
{
    QMap<QString, QString>& pending = pendingComments(isDirectory);
    QStringList paths, comments;
    // The batch leaves the queue before anything is written, so a writer may queue further
    // comments without disturbing this loop. An entry whose writing fails is not put back.
    while (!pending.isEmpty() && paths.size() < kCommentsPerBatch) {
        paths << pending.firstKey();
        comments << pending.first();
        pending.erase(pending.begin());
    }
    if (!paths.isEmpty()) {
        if (commentWriter()) {
            // The two lists run in parallel: comments[i] belongs to paths[i].
            commentWriter()(paths, comments, isDirectory);
        } else {
            for (qsizetype i = 0; i < paths.size(); ++i)
                VireoFileManagerExtensions::setFinderComment(self, comments[i], paths[i]);
        }
    }
    if (!pending.isEmpty()) {
        // self is captured by reference, so the file manager has to outlive the delayed call.
        scheduleAfterBatchDelay(&pending, isDirectory ? "setContainerComments:" : "setFileComments:",
                                [&self, isDirectory] { _setFinderComments(self, isDirectory); });
    }
}

// The inode flags of the item, through a descriptor that reads nothing.
std::optional<int> inodeFlags(const QByteArray& path, int* fdOut = nullptr)
{
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    int flags = 0;
    // File systems without inode flags fail here, which callers see as no value, not as flags of
    // 0.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // With fdOut the open descriptor passes to the caller, who must close it. When no value is
    // returned there is nothing to close.
    if (fdOut)
        *fdOut = fd;
    else
        ::close(fd);
    return flags;
}

} // namespace

// ---- ResourceFork --------------------------------------------------------------------------

ResourceFork::ResourceFork(QString path, bool writable)
    : _refNum(nextRefNum.fetch_add(1)), path_(std::move(path)), writable_(writable)
{
}

std::shared_ptr<ResourceFork> ResourceFork::resourceForkForReadingAtPath(const QString& path)
{
    bool isDirectory = false;
    if (!exists(path, &isDirectory) || isDirectory)
        return nullptr;
    const std::optional<QByteArray> fork = FileMetadata::resourceForkData(path);
    // A reader is only handed out for a fork that parses, so an item without resources gives null,
    // not an empty object.
    if (!fork || fork->isEmpty() || !ResourceMap::fromData(*fork))
        return nullptr;
    return std::shared_ptr<ResourceFork>(new ResourceFork(path, false));
}

std::shared_ptr<ResourceFork> ResourceFork::resourceForkForWritingAtPath(const QString& path)
{
    // The limit of 255 counts bytes of the file name, not characters: 128 letters of two bytes
    // each make 256 and are refused.
    const QString name = lastPathComponent(path);
    if (path.isEmpty() || name.isEmpty() || name == u"/" || name == u"." || name == u".." ||
        representation(name).size() > 255)
        return nullptr;
    bool isDirectory = false;
    // A missing file is created first, since the fork needs an item to belong to.
    if (!exists(path, &isDirectory) &&
        !VireoFileManagerExtensions::createFile(NSFileManager::defaultManager(), path))
        return nullptr;
    // Asks again because the file may only just have been created. This also turns away folders
    // and items whose resource map cannot be read.
    if (!exists(path, &isDirectory) || isDirectory || !FileMetadata::readResourceMap(path))
        return nullptr;
    return std::shared_ptr<ResourceFork>(new ResourceFork(path, true));
}

bool ResourceFork::addData(const std::optional<QByteArray>& data, uint32_t type, int16_t ID)
{
    if (!data || !writable_ || _refNum <= 0)
        return false;
    // Changes one resource by reading the whole map and writing it back. No lock spans the two
    // steps, so writers to the same file have to take turns.
    std::optional<ResourceMap> map = FileMetadata::readResourceMap(path_);
    if (!map)
        return false;
    map->setData(type, ID, *data);
    return FileMetadata::writeResourceMap(path_, *map);
}

std::optional<QByteArray> ResourceFork::dataForType(uint32_t type, int16_t ID) const
{
    if (_refNum <= 0)
        return std::nullopt;
    // Reads from the file each time, so it also finds what another ResourceFork on the same path
    // has written since.
    const std::optional<ResourceMap> map = FileMetadata::readResourceMap(path_);
    return map ? map->dataForType(type, ID) : std::nullopt;
}

std::vector<int16_t> ResourceFork::idsForType(uint32_t type) const
{
    const std::optional<ResourceMap> map = FileMetadata::readResourceMap(path_);
    return map ? map->ids(type) : std::vector<int16_t>();
}

bool ResourceFork::addString(const QString& text, uint32_t type, int16_t ID)
{
    QByteArray ascii;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i; // one character, one "?"
        // After a surrogate pair, unit still holds the high half, which is above 0x7F and gives
        // the one "?".
        ascii += unit < 0x80 ? char(unit) : '?';
    }
    // The length has to fit in one byte. Longer text is refused, not cut.
    if (ascii.size() > 255)
        return false;
    // Stores a Pascal string, the length byte followed by the characters: "abc" becomes the bytes
    // 3, 'a', 'b', 'c'.
    return addData(char(uchar(ascii.size())) + ascii, type, ID);
}

bool ResourceFork::removeType(uint32_t type, int16_t ID)
{
    if (!writable_ || _refNum <= 0)
        return false;
    std::optional<ResourceMap> map = FileMetadata::readResourceMap(path_);
    if (!map)
        return false;
    // A resource that is already absent counts as removed, and the file is not rewritten.
    if (!map->remove(type, ID))
        return true;
    return FileMetadata::writeResourceMap(path_, *map);
}

// ---- File-manager operations ---------------------------------------------------------------

namespace VireoFileManagerExtensions {

std::optional<uint32_t> fileHFSTypeCodeAtPath(NSFileManager&, const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    const std::optional<FileMetadata::FinderInfo> info = FileMetadata::finderInfo(*path);
    // Without Finder info the code is 0. No value at all is kept for a missing or empty path
    // argument.
    return info ? info->fileType() : 0;
}

bool setFileHFSTypeCode(NSFileManager&, uint32_t code, const QString& path)
{
    return exists(path) && FileMetadata::setFileType(path, code);
}

std::optional<QString> finderComment(NSFileManager&, const QString& path, bool)
{
    if (!exists(path))
        return std::nullopt;
    const std::optional<QByteArray> value =
        FileMetadata::extendedAttribute(representation(path), kFinderCommentAttribute);
    if (!value || value->isEmpty() || value->size() > kMaxCommentBytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error at once, instead of being
    // held back for a next call. Bytes that are not valid UTF-8 are thus no comment, rather than
    // text with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*value);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> finderComment(NSFileManager& self, const QString& path)
{
    return finderComment(self, path, true);
}

bool setFinderComment(NSFileManager&, const std::optional<QString>& comment, const QString& path)
{
    if (!exists(path))
        return false;
    const QByteArray bytes = representation(path);
    // No comment and an empty one are the same: the attribute is removed, not stored empty.
    if (!comment || comment->isEmpty())
        return FileMetadata::removeExtendedAttribute(bytes, kFinderCommentAttribute);
    const QByteArray value = comment->toUtf8();
    // Measured in UTF-8 bytes against the limit that finderComment applies, so no comment is
    // stored that reading would then reject.
    if (value.size() > kMaxCommentBytes)
        return false;
    return FileMetadata::setExtendedAttribute(bytes, kFinderCommentAttribute, value);
}

bool setFinderComment(NSFileManager& self, const std::optional<QString>& comment, const QString& path,
                      bool asynchronous)
{
    if (!asynchronous)
        return setFinderComment(self, comment, path);
    bool isDirectory = false;
    if (!exists(path, &isDirectory))
        return false;
    QMap<QString, QString>& pending = pendingComments(isDirectory);
    // A missing comment is queued as an empty string, which setFinderComment later takes as
    // removal.
    pending.insert(path, comment.value_or(QString()));
    scheduleAfterBatchDelay(&pending, isDirectory ? "setContainerComments:" : "setFileComments:",
                            [&self, isDirectory] { _setFinderComments(self, isDirectory); });
    // True means queued here, not written. A later failure does not reach the caller.
    return true;
}

void setFileComments(NSFileManager& self)
{
    // Writes one batch at once and schedules the rest. A delayed call that was already waiting
    // stays, and does nothing if it finds the queue empty.
    _setFinderComments(self, false);
}

void setContainerComments(NSFileManager& self)
{
    _setFinderComments(self, true);
}

void setFinderCommentWriter(FinderCommentWriter writer)
{
    commentWriter() = std::move(writer);
}

int finderLabel(NSFileManager&, const QString& path)
{
    if (!exists(path))
        return 0;
    const std::optional<FileMetadata::FinderInfo> info = FileMetadata::finderInfo(path);
    return info ? info->label() : 0;
}

bool _setFinderLabel(NSFileManager&, int label, const QString& path)
{
    // The label takes bits 1 to 3 of the Finder flags, hence the shift: label 3 is stored as 6.
    // The old bits have to be cleared first, because going from 5 (binary 1010) to 2 (0100) by
    // setting bits alone would give 1110, label 7.
    if (!exists(path) || label < 0 || label > 7)
        return false;
    // Two edits of the stored Finder info, each of which keeps the rest of it.
    return FileMetadata::setFinderFlags(path, FileMetadata::kColor, false) &&
           (label == 0 || FileMetadata::setFinderFlags(path, uint16_t(label << 1), true));
}

bool setFinderLabel(NSFileManager& self, int label, const QString& path)
{
    return _setFinderLabel(self, label, path);
}

bool setFinderLabel(NSFileManager& self, int label, const QString& path, bool asynchronous)
{
    if (!asynchronous)
        return setFinderLabel(self, label, path);
    if (!exists(path))
        return false;
    // A second label for the same path replaces the waiting one, so only the last is written.
    pendingLabels().insert(path, label);
    scheduleAfterBatchDelay(&pendingLabels(), "setFinderLabels:", [&self] { setFinderLabels(self); });
    return true;
}

void setFinderLabels(NSFileManager& self)
{
    QMap<QString, int>& pending = pendingLabels();
    // Each entry is dropped once tried, whether or not the label could be set, so one bad item
    // cannot hold up the queue.
    for (int done = 0; done < kLabelsPerBatch && !pending.isEmpty(); ++done) {
        _setFinderLabel(self, pending.first(), pending.firstKey());
        pending.erase(pending.begin());
    }
    if (!pending.isEmpty())
        scheduleAfterBatchDelay(&pending, "setFinderLabels:", [&self] { setFinderLabels(self); });
}

bool isFileImmutableAtPath(NSFileManager&, const QString& path)
{
    if (!exists(path))
        return false;
    const std::optional<int> flags = inodeFlags(representation(path));
    // Where the flags cannot be read, the item counts as not immutable.
    return flags && (*flags & FS_IMMUTABLE_FL);
}

bool setFileImmutable(NSFileManager&, bool immutable, const QString& path)
{
    if (!exists(path))
        return false;
    int fd = -1;
    const std::optional<int> flags = inodeFlags(representation(path), &fd);
    if (!flags)
        return false;
    bool ok = true;
    // An item already in the wanted state is not written to, so this succeeds even without the
    // privilege that changing the flag needs. The new value is built from the flags just read,
    // which keeps the others.
    if (bool(*flags & FS_IMMUTABLE_FL) != immutable) {
        int changed = immutable ? (*flags | FS_IMMUTABLE_FL) : (*flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &changed) == 0;
    }
    ::close(fd);
    return ok;
}

bool isFileLockedAtPath(NSFileManager& self, const QString& path)
{
    const std::optional<QVariantMap> attributes = self.attributesOfItemAtPath(path);
    if (path.isEmpty() || !attributes)
        return false;
    const unsigned mode = attributes->value(QString::fromLatin1(NSFilePosixPermissions)).toUInt();
    // An item also counts as locked when its owner lacks read or write permission: 0444 & 0600 is
    // 0400, so it is locked, while 0644 gives 0600 and is not.
    return isFileImmutableAtPath(self, path) || (mode & 0600) != 0600;
}

bool setFileLocked(NSFileManager& self, bool locked, const QString& path)
{
    const std::optional<QVariantMap> attributes = self.attributesOfItemAtPath(path);
    if (path.isEmpty() || !attributes)
        return false;
    const unsigned mode = attributes->value(QString::fromLatin1(NSFilePosixPermissions)).toUInt();
    const QString key = QString::fromLatin1(NSFilePosixPermissions);
    // Locking takes away only the owner's write bit, turning 0644 into 0444.
    if (locked) {
        // The mode first: an immutable item takes no change of mode. Without the privilege
        // for the flag the missing write permission is the lock.
        if (!self.setAttributes({{key, mode & ~0200u}}, path))
            return false;
        setFileImmutable(self, true, path);
        return true;
    }
    // The reverse order of locking: the flag has to go before the mode can change. Both owner bits
    // are set because isFileLockedAtPath tests both, so 0444 becomes 0644.
    return setFileImmutable(self, false, path) && self.setAttributes({{key, mode | 0600u}}, path);
}

bool isFileBusyAtPath(NSFileManager& self, const QString& path)
{
    // A path without a value compares unequal to the code and so is not busy.
    return fileHFSTypeCodeAtPath(self, path) == kBusyType;
}

bool setFileBusy(NSFileManager& self, bool busy, const QString& path)
{
    // The mark takes the place of the file's type code. Clearing it writes 0 and does not bring an
    // earlier code back.
    return setFileHFSTypeCode(self, busy ? kBusyType : 0, path);
}

bool getFSRef(NSFileManager& self, FSRef* ref, const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray bytes = self.fileSystemRepresentation(path);
    return !bytes.isEmpty() && FSPathMakeRef(bytes, ref, nullptr) == noErr;
}

std::optional<QString> getPathFromFSRef(NSFileManager&, const FSRef& ref)
{
    return FSRefPOSIXPath(ref);
}

bool existsCustomIconForPath(NSFileManager& self, const QString& path)
{
    bool isDirectory = false;
    if (!exists(path, &isDirectory))
        return false;
    return existsCustomIconForPath(self, path, isDirectory);
}

bool existsCustomIconForPath(NSFileManager& self, const QString& path, bool isDirectory)
{
    if (path.isEmpty())
        return false;
    if (isDirectory) {
        // The carriage return is part of the name of the file that holds a folder's custom icon.
        if (self.attributesOfItemAtPath(stringByAppendingPathComponent(path, QStringLiteral("Icon\r"))))
            return true;
        if (!pathExtension(path).isEmpty())
            return false;
        const QString parent = stringByDeletingLastPathComponent(stringByStandardizingPath(path));
        // Folders without an extension directly below the root or the home folder count as having
        // their own icon. "/opt" has the parent "/" and gives true, while "/opt/x" gives false
        // unless "/opt" is the home folder.
        return parent == u"/" || parent == stringByStandardizingPath(QStringLiteral("~"));
    }
    const std::optional<FileMetadata::FinderInfo> info = FileMetadata::finderInfo(path);
    // Files answer by their Finder flag alone, without a look at the icon itself.
    return info && info->hasFlag(FileMetadata::kHasCustomIcon);
}

} // namespace VireoFileManagerExtensions

namespace VireoFileAttributesExtensions {

std::optional<QString> fileTypeForWorkspace(const QVariantMap& self)
{
    // Folders are answered first, so a type code stored on one plays no part.
    if (self.value(QString::fromLatin1(NSFileType)).toString() == QLatin1String(NSFileTypeDirectory))
        return QStringLiteral("'fldr'");
    const uint32_t code = self.value(QString::fromLatin1(NSFileHFSTypeCode)).toUInt();
    if (code == 0)
        return std::nullopt;
    const QString quoted = u'\'' + FileMetadata::fourCharString(code) + u'\'';
    if (quoted == u"''" || quoted == u"'\?\?\?\?'")
        return std::nullopt;
    return quoted;
}

} // namespace VireoFileAttributesExtensions
