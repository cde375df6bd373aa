#pragma once
// The thumbnail job for one file, cut in two: the preparation (classify, load, render, sharpen,
// encode, the square icon), which touches nothing outside the process and may run on any
// thread, and the settings it depends on, read on the main thread. A thumbnail file is written
// in two steps as well: its bytes into its folder, not yet under its name, on any thread; and
// the link or rename that puts them in place, which stays with the delegate's commit and its
// order.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <sys/stat.h>

#include "platform/app/NSWorkspace.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/ThumbnailCache.h"
#include "platform/graphics/NSImage.h"

class NSUserDefaults;

namespace ThumbnailJob {

// The platform's option for custom icons that leave out the newest icon members.
inline constexpr int kIconOptions = 4;
// The values of "create", the output mode; any other value writes nothing.
enum OutputMode : int64_t { kThumbnailFile = 0, kThumbnailFileWithIcon = 1, kIconOnSource = 2 };
// JPEG keeps no transparency, so its pictures are laid on white.
inline constexpr int64_t kJPEGFileType = int64_t(NSBitmapImageFileType::JPEG);

// The settings the preparation reads; the naming settings stay with the commit.
struct Settings {
    int64_t fileType = kJPEGFileType;
    int64_t width = 128;
    int64_t height = 128;
    int64_t antialiasing = 3;
    int64_t create = kThumbnailFile;
    int64_t sharpen = 0;
    int64_t sizing = 0;
    float scale = 1.0f;
    float quality = 0.8f;
    // Not empty: the job makes the thumbnail-cache entries of these classes (PNG, fitted into
    // each class's square) in place of a thumbnail file, and nothing above counts.
    std::vector<ThumbnailCache::SizeClass> cacheClasses;

    bool operator==(const Settings&) const = default;
};

// Each with the default the job names for it.
Settings readSettings(NSUserDefaults& defaults);
// The settings of the cache entries of those classes, whatever the stored settings say.
Settings cacheSettings(const std::vector<ThumbnailCache::SizeClass>& classes);
// The settings of one PNG whose longer side is at most `side`, as a desktop thumbnailer makes.
Settings thumbnailerSettings(int side);

// The reason a file failed for a system error number or kNotRegularFileError ("permission
// denied", "name too long", "not a regular file"…).
QString reasonForFileError(int error);
// The fingerprint of the settings that shape a thumbnail's bytes (16 hex digits). Every
// thumbnail file carries it in its mark; settings that write the same bytes (a quality where
// the format has none, a box in scale mode) have the same fingerprint, and so do runs of any
// version, on any path.
QByteArray fingerprint(const Settings& settings);
// The fingerprint in the mark of the file at `path` (links followed): present when Dropsize
// made the file, whatever the settings were.
std::optional<QByteArray> fingerprintOfFile(const QString& path);

// What one open, one stat and one small read show of a file (links followed): each question a
// walk and -update ask about a source or a thumbnail, answered at once.
struct FileFacts {
    qint64 device = 0, inode = 0, size = 0;
    // Nanoseconds since the epoch: the content's last change, and the file's (its name, mode).
    qint64 modified = 0, changed = 0;
    bool regular = false, folder = false;
    // The fingerprint of its mark: present when Dropsize made it.
    std::optional<QByteArray> mark;
    // It could be an alias file (see aliasTargetOfFile); NO for every picture.
    bool mayBeAlias = false;

    std::pair<qint64, qint64> identity() const { return {device, inode}; }
};
// Absent, with the system's error number in `error` when given, when nothing is at `path`.
std::optional<FileFacts> factsOfFile(const QString& path, int* error = nullptr);
// The same, telling `look` of the file while it is open: its descriptor, its facts and its head
// (its first bytes as read for them, up to 4 KiB; empty unless it is a regular file), so that
// other questions about it need not open and read it again. Not told of a file that cannot be
// opened.
using LookAtFile = std::function<void(int fd, const FileFacts& facts, const QByteArray& head)>;
std::optional<FileFacts> factsOfFile(const QString& path, int* error, const LookAtFile& look);

// Which file stands at a path, and as it was: a file replaced or rewritten since has another.
struct FileStamp {
    quint64 device = 0, inode = 0;
    qint64 size = -1, modified = 0, changed = 0;
    bool operator==(const FileStamp&) const = default;
};
// Of what is at the path itself, or with `followLink` of what a link there leads to.
std::optional<FileStamp> stampAtPath(const QString& path, bool followLink = false);
// Of what a stat showed.
FileStamp stampOfStat(const struct stat& st);

// Whether two paths lead to the same file, links followed (a thumbnail must never replace its
// source).
bool leadToSameFile(const QString& a, const QString& b);

// What stands at a thumbnail's path: nothing; something Dropsize made, which the thumbnail
// replaces; or anything else, which it never does.
enum class Occupant { None, Ours, Foreign };
// Ours: a file with our mark, or what an earlier version (which marked nothing) left there, a
// picture no larger than the box and newer than its source. A link counts as ours too: it is
// replaced, and what it names stays as it is. Touches only the two files: any thread.
Occupant occupantOf(const QString& target, const QString& source, const Settings& settings);

// How a thumbnail file is written: beside its path and renamed into place (a link there is
// replaced, never followed; an interrupted run leaves no torn thumbnail), not synced (a
// thumbnail can be made again), the mark beside the bytes where the format has no field for it.
AtomicWrite thumbnailWrite(const Settings& settings);

// A thumbnail's bytes in its folder, not yet at its path, waiting for the commit that puts them
// in place. An uncommitted one is removed when its last holder lets go of it.
class StagedFile {
public:
    StagedFile(QString target, TemporaryFile temporary, Occupant occupant, std::optional<FileStamp> occupantStamp);
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const QString& target() const { return target_; }
    const TemporaryFile& temporary() const { return temporary_; }
    // What stood at the target when the bytes were written, if that same file (or nothing)
    // is still there now; absent when it must be judged again.
    std::optional<Occupant> occupantIfUnchanged() const;
    // Puts the bytes at the target; NO with errno set (EEXIST: something took a free path
    // meanwhile) and the bytes kept for another try.
    bool moveIntoPlace(bool replaceExisting);

private:
    QString target_;
    TemporaryFile temporary_;
    Occupant occupant_;
    std::optional<FileStamp> occupantStamp_;
};

// The bytes of the thumbnail of `source` written beside `target`, when its folder is there and
// nothing forbids the write: not its own source, nor a file Dropsize did not make (such a
// write is refused before any temporary exists). Absent otherwise, and when the write failed:
// the commit then judges and writes as it would have without it, and says why in its order.
// `beforeFirstWrite` is told the folder first. `targetSeen`: the target's stamp (absent: nothing
// there) as another thread looked at it before, which then stands for the look here: the commit
// checks again either way. Any thread.
std::shared_ptr<StagedFile> stage(const QByteArray& data, const QString& source, const QString& target,
                                  const Settings& settings,
                                  const std::function<void(const QString& folder)>& beforeFirstWrite = {},
                                  const std::optional<std::optional<FileStamp>>& targetSeen = std::nullopt);

// What the preparation of one file gave.
struct Prepared {
    // The first reason the job met before a thumbnail path is needed; then nothing else counts.
    std::optional<QString> failure;
    // Output mode 2: the icon of the square picture, for the source (a picture that cannot be
    // drawn is a failure). Mode 1: the icon of the square thumbnail. `noIconImage` when no
    // square image came out, which takes an icon away.
    std::shared_ptr<NSWorkspace::IconPictures> icon;
    bool noIconImage = false;
    // The encoded thumbnail (modes 0 and 1); empty when the encoder gave nothing.
    QByteArray data;
    // Those bytes written ahead beside the thumbnail's path, if they were.
    std::shared_ptr<StagedFile> staged;
    // Lines logged while preparing, for the commit to write in the batch's order.
    QStringList log;
    // The thumbnail's pixel size (0 × 0 in mode 2 and when nothing was rendered) and the time
    // the preparation took, for the report.
    int pixelsWide = 0;
    int pixelsHigh = 0;
    qint64 nanoseconds = 0;
    // The failure is that memory ran out, which may not happen to the same work done alone.
    bool outOfMemory = false;

    // The file is of no kind the job reads, or (filling the cache) an entry of the cache
    // itself; neither asks for a failure entry.
    bool passedOver = false;
    // Cache entries: every class asked for was current already, so nothing was read.
    bool upToDate = false;
    // The entries to store, each a PNG that carries the entry texts; on failure of a file
    // of a kind we read, the failure entry.
    std::vector<std::pair<ThumbnailCache::SizeClass, QByteArray>> cacheEntries;
    QByteArray failureEntry;
};

// `reserve` is told the bytes that the picture's pixels will need once its size is known and
// before they are decoded (the batch bounds what is in flight); it may block.
Prepared prepare(const QString& path, const Settings& settings,
                 const std::function<void(int64_t bytes)>& reserve = {});

// Whether the thumbnail at `target` is current for `source`: a file there (not a link to one),
// modified after the source, and made with settings of the same fingerprint. Touches only
// the two files, so it may run on any thread.
bool isUpToDate(const QString& source, const QString& target, const Settings& settings);
// The same for a source whose facts are known; `made` receives those of the thumbnail when it
// is current.
bool isUpToDate(const FileFacts& source, const QString& target, const Settings& settings, FileFacts* made = nullptr);

} // namespace ThumbnailJob
