#pragma once
/// @file
/// The file manager over POSIX calls. Paths travel as QString; a path's bytes on disk come from
/// fileSystemRepresentation, which keeps names that are not valid UTF-8 intact (each stray byte
/// stands as one code unit U+DC80 + byte, as the listing decodes it).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/NSException.h"

// Attribute keys and values.
inline constexpr const char* NSFileType = "NSFileType";
inline constexpr const char* NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* NSFileTypeSocket = "NSFileTypeSocket";
inline constexpr const char* NSFileTypeCharacterSpecial = "NSFileTypeCharacterSpecial";
inline constexpr const char* NSFileTypeBlockSpecial = "NSFileTypeBlockSpecial";
inline constexpr const char* NSFileTypeUnknown = "NSFileTypeUnknown";
inline constexpr const char* NSFileSize = "NSFileSize";
inline constexpr const char* NSFileModificationDate = "NSFileModificationDate";
inline constexpr const char* NSFilePosixPermissions = "NSFilePosixPermissions";
inline constexpr const char* NSFileReferenceCount = "NSFileReferenceCount";
inline constexpr const char* NSFileOwnerAccountID = "NSFileOwnerAccountID";
inline constexpr const char* NSFileGroupOwnerAccountID = "NSFileGroupOwnerAccountID";
inline constexpr const char* NSFileOwnerAccountName = "NSFileOwnerAccountName";
inline constexpr const char* NSFileGroupOwnerAccountName = "NSFileGroupOwnerAccountName";
inline constexpr const char* NSFileSystemNumber = "NSFileSystemNumber";
inline constexpr const char* NSFileSystemFileNumber = "NSFileSystemFileNumber";

// URL resource keys.
inline constexpr const char* NSURLNameKey = "NSURLNameKey";
inline constexpr const char* NSURLPathKey = "_NSURLPathKey";
inline constexpr const char* NSURLIsDirectoryKey = "NSURLIsDirectoryKey";
inline constexpr const char* NSURLIsRegularFileKey = "NSURLIsRegularFileKey";
inline constexpr const char* NSURLIsSymbolicLinkKey = "NSURLIsSymbolicLinkKey";
inline constexpr const char* NSURLIsHiddenKey = "NSURLIsHiddenKey";
inline constexpr const char* NSURLIsReadableKey = "NSURLIsReadableKey";
inline constexpr const char* NSURLIsWritableKey = "NSURLIsWritableKey";
inline constexpr const char* NSURLIsExecutableKey = "NSURLIsExecutableKey";
inline constexpr const char* NSURLFileSizeKey = "NSURLFileSizeKey";
inline constexpr const char* NSURLContentModificationDateKey = "NSURLContentModificationDateKey";
inline constexpr const char* NSURLContentAccessDateKey = "NSURLContentAccessDateKey";
inline constexpr const char* NSURLAttributeModificationDateKey = "NSURLAttributeModificationDateKey";
inline constexpr const char* NSURLCreationDateKey = "NSURLCreationDateKey";

// Beside the system's error numbers: the item is no regular file (a pipe, device, socket or
// folder), so its bytes are not read.
inline constexpr int kNotRegularFileError = -1;

class NSFileManager {
public:
    static NSFileManager& defaultManager();

    // Follows symbolic links: a link to a folder is a folder, a dangling link is nothing.
    // `error`, when given, gets the system's error number when nothing could be found there
    // (ENOENT, but also EACCES for a folder on the way that cannot be entered, ENAMETOOLONG).
    bool fileExistsAtPath(const QString& path, bool* isDirectory = nullptr, int* error = nullptr) const;
    bool isReadableFileAtPath(const QString& path) const;
    bool isWritableFileAtPath(const QString& path) const;
    bool isExecutableFileAtPath(const QString& path) const;

    // Names in the order the file system lists them, without "." and "..", hidden names
    // included; AppleDouble side files ("._name") are left out. Absent when it cannot be listed,
    // with the system's error number in `error` when given.
    std::optional<QStringList> contentsOfDirectoryAtPath(const QString& path, int* error = nullptr) const;
    // The same names, each with what the listing says it is, so that a walk need not ask the
    // file system again about each entry. Unknown where the file system does not say.
    enum class EntryType : unsigned char { Unknown, File, Folder, Link, Other };
    struct DirectoryEntry {
        QString name;
        EntryType type = EntryType::Unknown;
    };
    std::optional<std::vector<DirectoryEntry>> entriesOfDirectoryAtPath(const QString& path,
                                                                       int* error = nullptr) const;

    // attributes may hold NSFilePosixPermissions and NSFileModificationDate for the new folders.
    bool createDirectoryAtPath(const QString& path, bool withIntermediateDirectories,
                               const QVariantMap* attributes) const;
    bool createFileAtPath(const QString& path, const QByteArray& contents,
                          const QVariantMap* attributes) const;
    // The regular file's bytes; with `maxLength` at most that many from its start (0 only
    // checks that it opens). Opened without waiting, and refused unless it is a regular file:
    // a pipe without a writer would hold the open for ever, a device would stream without end.
    // Absent on failure, with the system's error number or kNotRegularFileError in `error`.
    std::optional<QByteArray> contentsAtPath(const QString& path, std::optional<qint64> maxLength = std::nullopt,
                                             int* error = nullptr) const;

    // Of the item itself (a symbolic link is not followed).
    std::optional<QVariantMap> attributesOfItemAtPath(const QString& path) const;
    // NSFileModificationDate (sub-second, through utimensat) and NSFilePosixPermissions.
    bool setAttributes(const QVariantMap& attributes, const QString& path) const;

    // Removes a file, a link (not its target) or a whole folder tree.
    bool removeItemAtPath(const QString& path) const;
    // A rename; fails across file systems.
    bool moveItemAtPath(const QString& path, const QString& toPath) const;
    bool createSymbolicLinkAtPath(const QString& path, const QString& destination) const;
    std::optional<QString> destinationOfSymbolicLinkAtPath(const QString& path) const;
    QString currentDirectoryPath() const;

    // The bytes to hand to the system for the path; empty when it has none (an empty path, a
    // NUL character, a lone surrogate that did not come from a file name). `raised`, when
    // given, tells why in the platform's terms.
    QByteArray fileSystemRepresentation(const QString& path, NSException* raised = nullptr) const;
    // How many of the path's first units have a representation of at most maxBytes bytes (all
    // of them when it fits); a surrogate pair is never split. -1 when those units have none.
    qsizetype fileSystemRepresentationPrefixLength(const QString& path, qsizetype maxBytes) const;
    QString stringWithFileSystemRepresentation(const char* bytes, qsizetype length) const;
    QString stringWithFileSystemRepresentation(const QByteArray& bytes) const
    {
        return stringWithFileSystemRepresentation(bytes.constData(), bytes.size());
    }
};

// The path made absolute, "~" expanded, every symbolic link resolved and "." and ".."
// removed; a part that does not exist is kept, standardized. Empty for an empty path.
QString stringByResolvingSymlinksInPath(const QString& path);

// Whether the path leads (links followed) to a regular file: not a folder, and not a pipe or
// device whose reading could wait for ever.
bool isRegularFileAtPath(const QString& path);

// Writes the whole data. Atomically: a new file renamed over the old one. Otherwise an existing
// file is truncated and rewritten in place. NO when any byte could not be written.
// `permissions`, when given, is the file's mode afterwards; else a new file gets 0666 less the
// umask and an atomic write keeps the old file's mode. An atomic write waits for the disk
// before the rename unless `synced` is false (for files that can be made again, where the
// rename alone keeps them whole when the process is interrupted).
bool writeToFile(const QByteArray& data, const QString& path, bool atomically,
                 std::optional<unsigned> permissions = std::nullopt, bool synced = true);

// An atomic write with more to say than writeToFile's arguments.
struct AtomicWrite {
    std::optional<unsigned> permissions;
    bool synced = true;
    // Extended attributes the new file gets before it takes the path, so that it never stands
    // there without them; one the file system refuses is left out.
    std::vector<std::pair<QByteArray, QByteArray>> extendedAttributes;
    // False: NO with errno EEXIST, rather than replace, when something is at the path.
    bool replaceExisting = true;
    // No name until the file is in place, where the file system has unnamed files: writers
    // on many threads then add nothing to the folder they all write into (each addition waits
    // for the others), and a run cut short leaves nothing behind.
    bool unnamed = false;
};
bool writeToFile(const QByteArray& data, const QString& path, const AtomicWrite& how);

// An atomic write in its two halves, for a writer that fills the file on one thread and puts
// it in place on another, later, after checks of its own. Where the file system has them the
// file has no name until it is put in place (a run cut short leaves nothing behind); elsewhere
// it is a temporary beside the path. Removed when let go of before it is in place.
class TemporaryFile {
public:
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile();
    // Its file system and file number, which it keeps in place.
    std::pair<qint64, qint64> identity() const { return identity_; }
    // Whether it has a name yet (a temporary's).
    bool isNamed() const { return fd_ < 0; }
    // Puts it at `path`, replacing what is there only when `replaceExisting` (else NO with
    // errno EEXIST). NO with errno set on failure; then it stays for another try.
    bool moveIntoPlace(const QString& path, bool replaceExisting);

private:
    friend std::optional<TemporaryFile> writeTemporaryBeside(const QByteArray&, const QString&, const AtomicWrite&);
    TemporaryFile() = default;
    void closeUnnamed();
    int fd_ = -1;
    QByteArray name_;
    std::pair<qint64, qint64> identity_;
    bool placed_ = false;
};
// The first half: the data in a new file in the folder of `path`, with how's permissions (else
// those of the file at `path`, else 0666 less the umask), attributes and sync. Absent with
// errno set when any of it failed; then nothing is left.
std::optional<TemporaryFile> writeTemporaryBeside(const QByteArray& data, const QString& path, const AtomicWrite& how);

// An atomic write goes first to a temporary file beside the target: hidden, named ".dropsize-"
// and six letters or digits, whatever the target's name (so that it fits wherever that
// does). Folder listings leave such files out, as they leave out AppleDouble side files.
bool isTemporaryFileName(const QString& name);
// Removes the temporary files in the folder that were last written more than `age` seconds
// ago: what writes cut short (a killed process) left. Answers how many went.
int removeStaleTemporaryFiles(const QString& folder, int64_t age);

// The value of a URL resource key for the item at the path (links not followed). Absent with
// *error set when the item cannot be read; absent without an error for a key that does not
// apply (the size of a folder) or that is unknown.
std::optional<QVariant> getResourceValue(const QString& path, const QString& key, QString* error);
