/*
 * Wraps the Linux file calls behind QString paths: reading, listing, attributes, links, removal
 * and atomic writing. Paths go through encodeFileName() to raw bytes before a system call, and
 * names that come back go through decodeFileName(), so names that are not UTF-8 survive the round
 * trip. An atomic write fills a temporary beside the target with writeTemporaryBeside(), then
 * TemporaryFile::moveIntoPlace() gives it the final name; a temporary that is not placed is
 * removed by its destructor. Shared state is the ring of recently read file times, the count of
 * open unnamed files and the umask taken at load.
 */
#include "platform/foundation/NSFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cctype>
#include <ctime>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/foundation/NSPathUtilities.h"

namespace {

// Bytes that are no valid UTF-8 become these lone low surrogates and back; decoding valid
// UTF-8 never yields a surrogate, so the mapping is exact both ways.
constexpr char16_t kEscapeBase = 0xDC00;

// Turns file-name bytes into UTF-16, the inverse of encodeFileName(). It cannot fail: whatever is
// not valid UTF-8 is carried as one escape unit per byte.
QString decodeFileName(const unsigned char* s, qsizetype n)
{
    // Most names are plain ASCII (every entry of a folder listed comes here): widened at once.
    qsizetype plain = 0;
    while (plain < n && s[plain] < 0x80)
        ++plain;
    if (plain == n)
        return QString::fromLatin1(reinterpret_cast<const char*>(s), n);
    QString out;
    // A byte never yields more than one unit (four bytes give two, an invalid byte gives one), so
    // n units are enough.
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.append(QChar(char16_t(c)));
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        // The lead-byte ranges leave out C0, C1 and F5 to FF, which start no valid sequence. Those
        // bytes, and stray continuation bytes, keep length 0 and end up escaped.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2, code = c & 0x1F, minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, code = c & 0x0F, minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, code = c & 0x07, minimum = 0x10000;
        }
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char t = s[i + k];
            if ((t & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (t & 0x3F);
        }
        // The lead byte alone does not rule out overlong three- and four-byte forms, encoded
        // surrogates or values past the Unicode range. Letting a surrogate through here would make
        // it look like one of the escapes.
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (!valid) {
            // Only the one byte is consumed and the next is examined afresh. E2 82 41 thus becomes
            // U+DCE2, U+DC82 and a plain "A", rather than swallowing the letter.
            out.append(QChar(char16_t(kEscapeBase + c)));
            ++i;
            continue;
        }
        // Splits the value into a surrogate pair: for U+1F600 the remainder is 0xF600, whose upper
        // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
        if (code >= 0x10000) {
            out.append(QChar(char16_t(0xD800 + ((code - 0x10000) >> 10))));
            out.append(QChar(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF))));
        } else {
            out.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return out;
}

// With maxBytes at 0 or more, encoding stops before the first character whose bytes would pass
// that many; *fitting is then the number of units encoded.
bool encodeFileName(const QString& path, QByteArray* out, NSException* raised,
                    qsizetype maxBytes = -1, qsizetype* fitting = nullptr)
{
    // Every failure returns through here. *out may then hold the bytes encoded so far, so callers
    // must drop it when the result is false.
    auto fail = [&](const char* why) {
        if (raised) {
            raised->name = QString::fromLatin1(NSCharacterConversionException);
            raised->reason = QStringLiteral("Conversion of the path to its file system "
                                            "representation failed: %1").arg(QLatin1String(why));
        }
        return false;
    };
    const char16_t* s = reinterpret_cast<const char16_t*>(path.utf16());
    const qsizetype n = path.size();
    // Most paths are plain ASCII: each unit is its own byte, with nothing to escape or check.
    if (maxBytes < 0) {
        // The shortcut is taken only without a byte limit, since it does not count what fits. A
        // NUL also leaves it, so that the loop below can refuse it.
        bool ascii = true;
        for (qsizetype i = 0; i < n && ascii; ++i)
            ascii = s[i] != 0 && s[i] < 0x80;
        if (ascii) {
            *out = path.toLatin1();
            return true;
        }
    }
    out->clear();
    // Three bytes a unit is the upper bound: a unit of the basic plane takes up to three, and a
    // surrogate pair takes four for two units.
    out->reserve(path.size() * 3);
    qsizetype start = 0;
    qsizetype before = 0;
    // Undoes the last character when it went past the limit. `before` and `start` are the byte and
    // unit positions where that character began, so neither a UTF-8 sequence nor a surrogate pair
    // is ever cut in half.
    auto overflowed = [&] {
        if (maxBytes < 0 || out->size() <= maxBytes)
            return false;
        out->truncate(before);
        *fitting = start;
        return true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        // Checks the character added by the previous round, which keeps the test in one place even
        // for the escape branch that continues early. The last character has no next round and is
        // checked after the loop.
        if (overflowed())
            return true;
        // Every character takes a byte at least: with none left, what follows cannot fit.
        if (maxBytes >= 0 && out->size() == maxBytes) {
            *fitting = i;
            return true;
        }
        start = i;
        before = out->size();
        char32_t c = s[i];
        // A system call would end the path at the NUL and act on a different, shorter path.
        if (c == 0)
            return fail("the path contains a NUL character");
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                // Joins the pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
                // step of i skips the second half.
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            } else {
                return fail("the path contains a lone surrogate");
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            // A low surrogate reaching this point has no high one before it. Only U+DC80 to U+DCFF
            // are accepted, because decodeFileName() escapes nothing below 0x80; U+DCE9 goes back
            // to the single byte 0xE9.
            if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
                out->append(char(c - kEscapeBase));
                continue;
            }
            return fail("the path contains a lone surrogate");
        }
        if (c < 0x80) {
            out->append(char(c));
        } else if (c < 0x800) {
            out->append(char(0xC0 | (c >> 6)));
            out->append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->append(char(0xE0 | (c >> 12)));
            out->append(char(0x80 | ((c >> 6) & 0x3F)));
            out->append(char(0x80 | (c & 0x3F)));
        } else {
            out->append(char(0xF0 | (c >> 18)));
            out->append(char(0x80 | ((c >> 12) & 0x3F)));
            out->append(char(0x80 | ((c >> 6) & 0x3F)));
            out->append(char(0x80 | (c & 0x3F)));
        }
    }
    if (overflowed())
        return true;
    if (fitting)
        *fitting = n;
    return true;
}

constexpr char kTemporaryPrefix[] = ".dropsize-";

// True for the ten-character prefix followed by exactly six ASCII letters or digits. Both ways of
// naming a temporary, mkostemp's template and linkUnderTemporaryName(), must keep to this shape,
// or listings would show their files and the stale clean-up would miss them.
bool isTemporaryName(const char* name)
{
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0 || std::strlen(name) != prefix + 6)
        return false;
    for (const char* c = name + prefix; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

// A rename that fails with EEXIST when the target exists. Where the file system has no such
// rename, a hard link does the same; where it has no links either, a plain rename after a look.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes mean that the file system or the kernel lacks the flag. Any other error,
    // EEXIST among them, is a real answer and is left in errno.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    struct stat st {};
    // lstat, not stat, so that a link pointing nowhere still counts as a taken name. errno is set
    // by hand to give callers the same answer as the other two routes.
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

// The bytes for a system call, or nothing both for an empty path and for one that cannot be
// encoded. Callers test for empty before the call and treat the two cases alike.
QByteArray rep(const QString& path)
{
    QByteArray bytes;
    if (path.isEmpty() || !encodeFileName(path, &bytes, nullptr))
        return {};
    return bytes;
}

QDateTime dateOfTimespec(const timespec& t)
{
    // Drops the digits below a millisecond: 12 s and 345678901 ns become 12345 ms.
    // rememberedDate() exists to keep what is lost here.
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000,
                                          Qt::UTC);
}

// A date carries milliseconds; a file's time has nanoseconds. The last times read are kept so
// that setting a date read from the same path restores the time exactly.
struct ReadTime {
    QByteArray path;
    qint64 msecs = 0;
    timespec time{};
};
std::array<ReadTime, 32> gReadTimes;
size_t gNextReadTime = 0;

// Converts a file time and notes the full value in the ring. The ring has 32 slots filled in turn,
// so a time can be restored exactly only until 32 further reads have passed over its slot.
QDateTime rememberedDate(const QByteArray& path, const timespec& t)
{
    const QDateTime date = dateOfTimespec(t);
    ReadTime& slot = gReadTimes[gNextReadTime++ % gReadTimes.size()];
    slot.path = path;
    slot.msecs = date.toMSecsSinceEpoch();
    slot.time = t;
    return date;
}

// The reverse of dateOfTimespec(), with the nanoseconds back when this path and millisecond are
// still in the ring. For the file read as 12345 ms that gives 345678901 ns instead of 345000000.
timespec timespecOfDate(const QByteArray& path, const QDateTime& date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    // An unused slot has an empty path and 0 ms. The test for an empty path keeps it from
    // answering for the epoch.
    for (const ReadTime& slot : gReadTimes)
        if (slot.msecs == ms && slot.path == path && !path.isEmpty())
            return slot.time;
    timespec t{};
    t.tv_sec = time_t(ms / 1000);
    long rest = long(ms % 1000);
    // Division rounds toward zero, but tv_nsec may not be negative. For -1500 ms the first result
    // is -1 s and -500 ms; the correction makes it -2 s and +500 ms, the same instant.
    if (rest < 0) {
        rest += 1000;
        t.tv_sec -= 1;
    }
    t.tv_nsec = rest * 1000000;
    return t;
}

QString fileTypeOfMode(mode_t mode)
{
    // A type that none of the tests names, such as a FIFO, keeps this value.
    const char* type = NSFileTypeUnknown;
    if (S_ISREG(mode))
        type = NSFileTypeRegular;
    else if (S_ISDIR(mode))
        type = NSFileTypeDirectory;
    else if (S_ISLNK(mode))
        type = NSFileTypeSymbolicLink;
    else if (S_ISSOCK(mode))
        type = NSFileTypeSocket;
    else if (S_ISCHR(mode))
        type = NSFileTypeCharacterSpecial;
    else if (S_ISBLK(mode))
        type = NSFileTypeBlockSpecial;
    return QString::fromLatin1(type);
}

// The account name, or empty when the id has no entry or the lookup fails.
// attributesOfItemAtPath() then leaves the name out and still gives the number.
QString userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->gr_name);
}

// Writes everything or returns false; part of the data may then be in the file. Short writes
// continue from where they stopped.
bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // The cap of 1 GiB stays below the most that Linux transfers in one call.
        const ssize_t n = ::write(fd, p, size_t(std::min<qsizetype>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Nothing written and no error would otherwise loop forever.
        if (n == 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// The process's umask, read once as the library loads, before any thread of ours runs: reading
// it means setting it and setting it back, and a file or folder another thread created in
// between would take the mask set meanwhile instead of the user's. Nothing here sets it else.
const mode_t processUmask = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}();

mode_t currentUmask() { return processUmask; }

// Sets the permissions when the attributes hold them; no attributes or no such entry is success. A
// value that is not a number, or lies outside 0 to 07777, fails without touching the file. chmod
// follows links, so a caller that means the link itself has to sort links out first.
bool applyPermissions(const QByteArray& path, const QVariantMap* attributes)
{
    if (!attributes || !attributes->contains(QLatin1String(NSFilePosixPermissions)))
        return true;
    bool ok = false;
    const qint64 mode = attributes->value(QLatin1String(NSFilePosixPermissions)).toLongLong(&ok);
    return ok && mode >= 0 && mode <= 07777 && ::chmod(path.constData(), mode_t(mode)) == 0;
}

// Removes the item and everything below it. lstat makes a link to a folder count as a link, so the
// link goes and the folder it names keeps its contents.
bool removeTree(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    // The names are collected and the folder closed before going deeper. The folder is therefore
    // not changed while it is being read, and a deep tree does not hold a descriptor for each
    // level.
    std::vector<QByteArray> children;
    if (DIR* dir = ::opendir(path.constData())) {
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                children.push_back(path + '/' + entry->d_name);
        }
        ::closedir(dir);
    }
    bool ok = true;
    for (const QByteArray& child : children)
        ok = removeTree(child) && ok;
    return ::rmdir(path.constData()) == 0 && ok;
}

} // namespace

NSFileManager& NSFileManager::defaultManager()
{
    // Never destroyed: defaults are written from an exit handler.
    static NSFileManager* manager = new NSFileManager;
    return *manager;
}

// Empty on failure. `raised` is filled only when a character cannot be converted; an empty path
// leaves it untouched.
QByteArray NSFileManager::fileSystemRepresentation(const QString& path, NSException* raised) const
{
    QByteArray bytes;
    if (path.isEmpty() || !encodeFileName(path, &bytes, raised))
        return {};
    return bytes;
}

// How many UTF-16 units of the path fit in maxBytes bytes, ending on a whole character. With "aé"
// and a limit of 2, "a" takes one byte and "é" would end at three, so the answer is 1. The result
// is -1 when an unencodable character is met before the limit; what lies beyond it is not looked
// at.
qsizetype NSFileManager::fileSystemRepresentationPrefixLength(const QString& path, qsizetype maxBytes) const
{
    QByteArray bytes;
    qsizetype fitting = 0;
    // A negative limit means no limit to encodeFileName(), so it is raised to 0 here.
    if (!encodeFileName(path, &bytes, nullptr, std::max<qsizetype>(maxBytes, 0), &fitting))
        return -1;
    return fitting;
}

QString NSFileManager::stringWithFileSystemRepresentation(const char* bytes, qsizetype length) const
{
    if (!bytes)
        return {};
    return decodeFileName(reinterpret_cast<const unsigned char*>(bytes), length);
}

// Follows links, so a link whose target is missing does not exist for this method. A path that
// cannot be encoded is reported as ENOENT.
bool NSFileManager::fileExistsAtPath(const QString& path, bool* isDirectory, int* error) const
{
    const QByteArray p = rep(path);
    struct stat st {};
    const bool exists = !p.isEmpty() && ::stat(p.constData(), &st) == 0;
    if (isDirectory)
        *isDirectory = exists && S_ISDIR(st.st_mode);
    if (error)
        *error = exists ? 0 : p.isEmpty() ? ENOENT : errno;
    return exists;
}

// access() asks for the process's real user and follows links; the two methods below work the same
// way. On a folder, the execute right of the last one means that it may be entered.
bool NSFileManager::isReadableFileAtPath(const QString& path) const
{
    const QByteArray p = rep(path);
    return !p.isEmpty() && ::access(p.constData(), R_OK) == 0;
}

bool NSFileManager::isWritableFileAtPath(const QString& path) const
{
    const QByteArray p = rep(path);
    return !p.isEmpty() && ::access(p.constData(), W_OK) == 0;
}

bool NSFileManager::isExecutableFileAtPath(const QString& path) const
{
    const QByteArray p = rep(path);
    return !p.isEmpty() && ::access(p.constData(), X_OK) == 0;
}

// The names alone, with the same omissions and the same error codes as entriesOfDirectoryAtPath().
std::optional<QStringList> NSFileManager::contentsOfDirectoryAtPath(const QString& path, int* error) const
{
    const auto entries = entriesOfDirectoryAtPath(path, error);
    if (!entries)
        return std::nullopt;
    QStringList names;
    names.reserve(qsizetype(entries->size()));
    for (const DirectoryEntry& entry : *entries)
        names << entry.name;
    return names;
}

std::optional<std::vector<NSFileManager::DirectoryEntry>> NSFileManager::entriesOfDirectoryAtPath(const QString& path,
                                                                                                 int* error) const
{
    const QByteArray p = rep(path);
    if (p.isEmpty()) {
        if (error)
            *error = ENOENT;
        return std::nullopt;
    }
    DIR* dir = ::opendir(p.constData());
    if (!dir) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // AppleDouble side files carry another file's metadata, and temporaries are half a file
        // or one about to take another's name: no walk may take them for files.
        if ((name[0] == '.' && name[1] == '_') || isTemporaryName(name))
            continue;
        EntryType type = EntryType::Unknown;
        switch (entry->d_type) {
        case DT_REG: type = EntryType::File; break;
        case DT_DIR: type = EntryType::Folder; break;
        case DT_LNK: type = EntryType::Link; break;
        // Some file systems do not report types. The entry stays Unknown, and whoever needs the
        // kind has to look at the item itself.
        case DT_UNKNOWN: break;
        default: type = EntryType::Other; break;
        }
        entries.push_back(DirectoryEntry{stringWithFileSystemRepresentation(name, qsizetype(std::strlen(name))), type});
    }
    // Taken before closedir, which may change errno.
    const int failure = errno;
    ::closedir(dir);
    if (error)
        *error = failure;
    // A listing that broke off is dropped as a whole, so that a caller does not take half a folder
    // for the full one.
    if (failure != 0)
        return std::nullopt;
    return entries;
}

// Creates the folder and, when asked, its missing parents. With withIntermediateDirectories an
// existing folder is success; without it an existing last folder is a failure. The permissions go
// to each folder created here and not to those already present.
bool NSFileManager::createDirectoryAtPath(const QString& path, bool withIntermediateDirectories,
                                          const QVariantMap* attributes) const
{
    const QByteArray p = rep(path);
    if (p.isEmpty())
        return false;
    std::vector<QByteArray> steps;
    if (withIntermediateDirectories) {
        // Collects each parent from the top down: "/a/b" gives "/a", and the whole path is added
        // after the loop. Starting at 1 skips the root, and a doubled slash gives no second step.
        for (qsizetype i = 1; i < p.size(); ++i)
            if (p[i] == '/' && p[i - 1] != '/')
                steps.push_back(p.left(i));
    }
    steps.push_back(p);
    bool createdLast = false;
    for (size_t k = 0; k < steps.size(); ++k) {
        const QByteArray& step = steps[k];
        const bool last = k + 1 == steps.size();
        // The umask cuts this mode down; applyPermissions() then sets requested permissions
        // exactly, as chmod ignores the umask.
        if (::mkdir(step.constData(), 0777) == 0) {
            if (!applyPermissions(step, attributes))
                return false;
            createdLast = last;
            continue;
        }
        if (errno != EEXIST || (last && !withIntermediateDirectories))
            return false;
        // EEXIST also comes for a file of that name. stat follows links, so a link to a folder
        // serves as a parent.
        struct stat st {};
        if (::stat(step.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    if (createdLast && attributes && attributes->contains(QLatin1String(NSFileModificationDate))) {
        QVariantMap date;
        date.insert(QLatin1String(NSFileModificationDate),
                    attributes->value(QLatin1String(NSFileModificationDate)));
        return setAttributes(date, path);
    }
    return true;
}

// The file is in place before the attributes are set, so false can also mean that it was written
// but an attribute could not be applied.
bool NSFileManager::createFileAtPath(const QString& path, const QByteArray& contents,
                                     const QVariantMap* attributes) const
{
    if (!writeToFile(contents, path, true))
        return false;
    return !attributes || setAttributes(*attributes, path);
}

// Reads a regular file, at most maxLength bytes when that is given; a longer file is cut there
// without an error. Anything but a regular file, after following links, gives
// kNotRegularFileError.
std::optional<QByteArray> NSFileManager::contentsAtPath(const QString& path, std::optional<qint64> maxLength,
                                                       int* error) const
{
    auto failed = [error](int failure) -> std::optional<QByteArray> {
        if (error)
            *error = failure;
        return std::nullopt;
    };
    if (maxLength && *maxLength < 0)
        return failed(EINVAL);
    const QByteArray p = rep(path);
    if (p.isEmpty())
        return failed(ENOENT);
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the type check
    // below. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd < 0) {
        // A socket does not open at all; it is still no regular file rather than "no device".
        const int failure = errno;
        return failed(failure == ENXIO && ::stat(p.constData(), &st) == 0 && !S_ISREG(st.st_mode)
                          ? kNotRegularFileError
                          : failure);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int failure = S_ISREG(st.st_mode) ? errno : kNotRegularFileError;
        ::close(fd);
        return failed(failure);
    }
    // Read straight into a buffer of the file's size and one byte more, so that the end is
    // seen without growing it; a file that grows meanwhile goes on in doubled buffers.
    qsizetype expected = qsizetype(st.st_size) + 1;
    if (maxLength)
        expected = std::min<qsizetype>(expected, qsizetype(*maxLength) + 1);
    QByteArray data;
    qsizetype size = 0;
    try {
        // A 10-byte file gets 11 bytes: the first read takes 10 and the next finds the end with
        // room left. With a maximum of 4 the buffer is 5 and the loop stops at 4. Files that state
        // size 0 but have contents, as in /proc, start at 1 byte and grow by doubling.
        data.resize(std::max<qsizetype>(1, expected));
        for (;;) {
            if (maxLength && size >= *maxLength)
                break;
            if (size == data.size())
                data.resize(data.size() * 2);
            qsizetype want = data.size() - size;
            if (maxLength)
                want = std::min<qsizetype>(want, qsizetype(*maxLength) - size);
            const ssize_t n = ::read(fd, data.data() + size, size_t(want));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int failure = errno;
                ::close(fd);
                return failed(failure);
            }
            if (n == 0)
                break;
            size += n;
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return failed(ENOMEM);
    }
    // Cuts off the unused tail of the buffer, which would otherwise be returned as file contents.
    data.resize(size);
    ::close(fd);
    if (error)
        *error = 0;
    return data;
}

// Describes the item itself: for a link, the type, size and dates are the link's own. Nothing is
// returned when the item cannot be examined.
std::optional<QVariantMap> NSFileManager::attributesOfItemAtPath(const QString& path) const
{
    const QByteArray p = rep(path);
    struct stat st {};
    if (p.isEmpty() || ::lstat(p.constData(), &st) != 0)
        return std::nullopt;
    QVariantMap attributes;
    attributes.insert(QLatin1String(NSFileType), fileTypeOfMode(st.st_mode));
    attributes.insert(QLatin1String(NSFileSize), qint64(st.st_size));
    // Goes through the ring so that a later setAttributes() on the same path can put back the
    // exact time.
    attributes.insert(QLatin1String(NSFileModificationDate), rememberedDate(p, st.st_mtim));
    attributes.insert(QLatin1String(NSFilePosixPermissions), qint64(st.st_mode & 07777));
    attributes.insert(QLatin1String(NSFileReferenceCount), qint64(st.st_nlink));
    attributes.insert(QLatin1String(NSFileOwnerAccountID), qint64(st.st_uid));
    attributes.insert(QLatin1String(NSFileGroupOwnerAccountID), qint64(st.st_gid));
    attributes.insert(QLatin1String(NSFileSystemNumber), qint64(st.st_dev));
    attributes.insert(QLatin1String(NSFileSystemFileNumber), qint64(st.st_ino));
    if (const QString owner = userName(st.st_uid); !owner.isEmpty())
        attributes.insert(QLatin1String(NSFileOwnerAccountName), owner);
    if (const QString grp = groupName(st.st_gid); !grp.isEmpty())
        attributes.insert(QLatin1String(NSFileGroupOwnerAccountName), grp);
    return attributes;
}

// Applies the modification date and the permissions and ignores other keys. One that fails does
// not keep the other from being tried; the result is true only when all that was asked for worked.
bool NSFileManager::setAttributes(const QVariantMap& attributes, const QString& path) const
{
    const QByteArray p = rep(path);
    struct stat st {};
    if (p.isEmpty() || ::lstat(p.constData(), &st) != 0)
        return false;
    bool ok = true;
    const auto date = attributes.find(QLatin1String(NSFileModificationDate));
    if (date != attributes.end()) {
        const QDateTime when = date->toDateTime();
        if (!when.isValid()) {
            ok = false;
        } else {
            timespec times[2];
            times[0].tv_sec = 0;
            // Leaves the access time as it is; only the second entry, the modification time, is
            // set.
            times[0].tv_nsec = UTIME_OMIT;
            times[1] = timespecOfDate(p, when);
            ok = ::utimensat(AT_FDCWD, p.constData(), times, AT_SYMLINK_NOFOLLOW) == 0 && ok;
        }
    }
    if (attributes.contains(QLatin1String(NSFilePosixPermissions))) {
        // Linux cannot change a link's own mode; the item here is the link.
        ok = !S_ISLNK(st.st_mode) && applyPermissions(p, &attributes) && ok;
    }
    return ok;
}

bool NSFileManager::removeItemAtPath(const QString& path) const
{
    const QByteArray p = rep(path);
    return !p.isEmpty() && removeTree(p);
}

// Never replaces an existing target. It only renames, so a move to another file system fails
// instead of copying.
bool NSFileManager::moveItemAtPath(const QString& path, const QString& toPath) const
{
    const QByteArray from = rep(path);
    const QByteArray to = rep(toPath);
    return !from.isEmpty() && !to.isEmpty() && renameWithoutReplacing(from, to);
}

// The destination is stored as given and need not exist. An existing item at `path` makes the call
// fail.
bool NSFileManager::createSymbolicLinkAtPath(const QString& path, const QString& destination) const
{
    const QByteArray p = rep(path);
    const QByteArray d = rep(destination);
    return !p.isEmpty() && !d.isEmpty() && ::symlink(d.constData(), p.constData()) == 0;
}

std::optional<QString> NSFileManager::destinationOfSymbolicLinkAtPath(const QString& path) const
{
    const QByteArray p = rep(path);
    if (p.isEmpty())
        return std::nullopt;
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(p.constData(), buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        // readlink cuts a long target silently and adds no end mark. Only a result shorter than
        // the buffer is known to be whole; a full buffer is enlarged fourfold and read again,
        // until it has passed 1 MiB.
        if (size_t(n) < buffer.size())
            return stringWithFileSystemRepresentation(buffer.data(), n);
        if (buffer.size() > (1u << 20))
            return std::nullopt;
        buffer.resize(buffer.size() * 4);
    }
}

QString NSFileManager::currentDirectoryPath() const
{
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        // ERANGE means that the buffer was too small; any other failure, such as a current folder
        // that was deleted, gives an empty string.
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 4);
    }
    return stringWithFileSystemRepresentation(buffer.data(), qsizetype(std::strlen(buffer.data())));
}

// Walks the path part by part and puts each link's target in its place, giving an absolute path
// without "." or "..". `pending` holds what is still to be walked and `resolved` what is settled.
// Parts that do not exist are kept, so a path to a file not yet made still gets an answer.
QString stringByResolvingSymlinksInPath(const QString& path)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    QString input = stringByExpandingTildeInPath(path);
    if (input.isEmpty())
        return {};
    if (!input.startsWith(u'/'))
        input = fm.currentDirectoryPath() + u'/' + input;

    // Ends loops such as two links naming each other: the first 40 links are followed, and the
    // next one is kept as text.
    constexpr int kMaxLinks = 40;
    QStringList pending = input.split(u'/', Qt::SkipEmptyParts);
    QStringList resolved;
    int links = 0;
    // While resolving is off (a part does not exist, or too many links), parts are kept as
    // text; it resumes once ".." climbs back above the part where it stopped.
    qsizetype unresolvedFrom = -1;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == u".")
            continue;
        if (part == u"..") {
            // At the root there is nothing to remove, so ".." stays at the root.
            if (!resolved.isEmpty())
                resolved.removeLast();
            // For "/a/missing/../b" resolving stops at size 2; ".." brings the size down to 1,
            // which is below 2, so "b" is looked up again.
            if (unresolvedFrom >= 0 && resolved.size() < unresolvedFrom)
                unresolvedFrom = -1;
            continue;
        }
        resolved << part;
        if (unresolvedFrom >= 0)
            continue;
        const QByteArray bytes = fm.fileSystemRepresentation(u'/' + resolved.join(u'/'));
        struct stat st {};
        if (bytes.isEmpty() || ::lstat(bytes.constData(), &st) != 0) {
            unresolvedFrom = resolved.size();
            continue;
        }
        if (!S_ISLNK(st.st_mode))
            continue;
        const std::optional<QString> target = fm.destinationOfSymbolicLinkAtPath(u'/' + resolved.join(u'/'));
        if (!target || target->isEmpty() || ++links > kMaxLinks) {
            unresolvedFrom = resolved.size();
            continue;
        }
        // A relative target starts from the link's folder, so the link's own name goes first. With
        // "/a/link" naming "../b", "a" remains, ".." removes it and the result is "/b". An
        // absolute target starts over from the root.
        resolved.removeLast();
        if (target->startsWith(u'/'))
            resolved.clear();
        // The target's parts go before the rest of the path, as they may contain links of their
        // own.
        pending = target->split(u'/', Qt::SkipEmptyParts) + pending;
    }
    return u'/' + resolved.join(u'/');
}

bool writeToFile(const QByteArray& data, const QString& path, bool atomically,
                 std::optional<unsigned> permissions, bool synced)
{
    if (atomically)
        return writeToFile(data, path, AtomicWrite{permissions, synced, {}});
    // The direct route empties the file at once and writes into it, so a failure leaves it
    // incomplete. The atomic route above keeps the old contents until the new ones are whole.
    const QByteArray p = rep(path);
    if (p.isEmpty() || (permissions && *permissions > 07777))
        return false;
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                          permissions ? mode_t(*permissions) : mode_t(0666));
    if (fd < 0)
        return false;
    // open applies the umask to its mode and ignores the mode for a file that already exists;
    // fchmod sets the exact permissions in both cases.
    bool ok = !permissions || ::fchmod(fd, mode_t(*permissions)) == 0;
    ok = writeAll(fd, data) && ok;
    // Some file systems report a failed write only on close, so its result counts too.
    return (::close(fd) == 0) && ok;
}

namespace {

// Unnamed files waiting to be put in place hold a descriptor each; beyond this many at once
// (a quarter of what the process may open, at most 512) a write ahead takes a name instead,
// so that a deep look-ahead never leaves the readers of the sources without descriptors.
std::atomic<int> gOpenUnnamed{0};

int unnamedAllowance()
{
    // A limit of 1024 descriptors allows 256 unnamed files, and 4096 would give 1024 but is held
    // at 512. The value is worked out once, so a limit changed later is not noticed.
    static const int allowance = [] {
        rlimit files {};
        const rlim_t limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
        return int(std::min<rlim_t>(limit / 4, 512));
    }();
    return allowance;
}

// Links the open unnamed file under a free temporary name beside `target`.
bool linkUnderTemporaryName(int fd, const QByteArray& target, QByteArray* name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The file has no name of its own, so it is reached through its descriptor's entry in /proc.
    // AT_SYMLINK_FOLLOW makes linkat link the open file and not that entry.
    const QByteArray from = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Everything up to the last slash is kept: for "/a/b.txt" the candidate starts with "/a/".
        // A link cannot cross file systems, so the name must be in the target's folder.
        QByteArray candidate = target.first(target.lastIndexOf('/') + 1) + kTemporaryPrefix;
        for (int i = 0; i < 6; ++i)
            candidate += kLetters[::arc4random_uniform(sizeof kLetters - 1)];
        if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0) {
            *name = candidate;
            return true;
        }
        // A taken name calls for another try with new letters, up to 100; any other error would
        // only repeat itself.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

// The source gives up its descriptor and counts as placed, so its destructor neither closes nor
// removes what the new object now owns.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)), identity_(other.identity_),
      placed_(std::exchange(other.placed_, true))
{
}

TemporaryFile::~TemporaryFile()
{
    // The failure that let it go is the caller's errno, not this clean-up's.
    const int error = errno;
    // Only a named temporary needs removing; an unnamed one disappears when its descriptor is
    // closed.
    if (!placed_ && !name_.isEmpty())
        ::unlink(name_.constData());
    closeUnnamed();
    errno = error;
}

// Closes the unnamed file and gives back its place in gOpenUnnamed, which writeTemporaryBeside()
// took. Setting fd_ to -1 lets the destructor call it again without closing or counting twice.
void TemporaryFile::closeUnnamed()
{
    if (fd_ < 0)
        return;
    ::close(std::exchange(fd_, -1));
    --gOpenUnnamed;
}

// Gives the temporary its final name, once: a further call after success fails with EINVAL. After
// a failure the object still owns the file, so the caller may try another path or let the
// destructor remove it. The path must be on the temporary's own file system, since this links or
// renames and does not copy.
bool TemporaryFile::moveIntoPlace(const QString& path, bool replaceExisting)
{
    const QByteArray p = rep(path);
    if (p.isEmpty() || placed_) {
        errno = EINVAL;
        return false;
    }
    if (fd_ >= 0) {
        // Linked where it goes: the link refuses a taken path by itself. Replacing takes a
        // name first, for the rename.
        if (!replaceExisting) {
            // The link is the placing itself, so the file goes from nameless to its final name
            // with no temporary name in between.
            placed_ = ::linkat(AT_FDCWD, ("/proc/self/fd/" + QByteArray::number(fd_)).constData(), AT_FDCWD,
                               p.constData(), AT_SYMLINK_FOLLOW) == 0;
            if (placed_)
                closeUnnamed();
            return placed_;
        }
        // linkat cannot replace an existing file but rename can. From here the file has a name,
        // which the destructor removes if the rename fails.
        if (!linkUnderTemporaryName(fd_, p, &name_))
            return false;
        closeUnnamed();
    }
    // rename swaps the files in one step, so someone opening the path finds either the old
    // contents or the new.
    placed_ = replaceExisting ? ::rename(name_.constData(), p.constData()) == 0 : renameWithoutReplacing(name_, p);
    return placed_;
}

// Writes the data completely, with mode and attributes set, to a temporary in the target's folder
// and leaves the target untouched. Returns nothing on failure, and the half-written temporary is
// removed on the way out.
std::optional<TemporaryFile> writeTemporaryBeside(const QByteArray& data, const QString& path, const AtomicWrite& how)
{
    const QByteArray p = rep(path);
    const std::optional<unsigned> permissions = how.permissions;
    if (p.isEmpty() || (permissions && *permissions > 07777)) {
        errno = EINVAL;
        return std::nullopt;
    }
    // In the target's folder, so that it stays on one file system. Unnamed when asked, where
    // the file system has such files and it can be linked from /proc.
    const qsizetype slash = p.lastIndexOf('/');
    TemporaryFile temporary;
    int fd = -1;
    // The count goes up before it is compared, so that threads arriving together cannot all take
    // the last place. The root is handled apart, because for "/x" the part before the slash is
    // empty and would not open.
    if (how.unnamed && ++gOpenUnnamed <= unnamedAllowance() && ::access("/proc/self/fd", X_OK) == 0)
        fd = ::open(slash == 0 ? "/" : p.first(slash).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Gives the place back when no unnamed file came of it, whether the allowance, /proc or the
    // file system was the reason. From here a named temporary is used.
    if (how.unnamed && fd < 0)
        --gOpenUnnamed;
    if (fd >= 0) {
        temporary.fd_ = fd;
    } else {
        // The six X's are replaced in place by mkostemp, so name_ then holds the real name.
        temporary.name_ = p.first(slash + 1) + kTemporaryPrefix + "XXXXXX";
        fd = ::mkostemp(temporary.name_.data(), O_CLOEXEC);
        if (fd < 0) {
            temporary.placed_ = true; // nothing to remove
            return std::nullopt;
        }
    }
    // Temporaries start with 0600, and fchmod does not apply the umask, so it is taken off here:
    // 0666 with a umask of 022 gives 0644. Permissions asked for come first, then those of the
    // file about to be replaced, and this default only for a new file.
    mode_t mode = 0666 & ~currentUmask();
    struct stat st {};
    if (permissions)
        mode = mode_t(*permissions);
    else if (::stat(p.constData(), &st) == 0)
        mode = st.st_mode & 07777;
    bool ok = ::fchmod(fd, mode) == 0 && ::fstat(fd, &st) == 0;
    // Device and inode stay the same through a link or rename on one file system, so they still
    // identify the file once it is in place.
    temporary.identity_ = {qint64(st.st_dev), qint64(st.st_ino)};
    // The results are not checked: an attribute that the file system refuses does not make the
    // write fail.
    for (const auto& [name, value] : how.extendedAttributes)
        ::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0);
    // fsync comes before the file takes its final name, so that after a crash the name does not
    // stand for data that never reached the disk.
    ok = ok && writeAll(fd, data) && (!how.synced || ::fsync(fd) == 0);
    // A named temporary is closed now; an unnamed one stays open, its only handle.
    if (temporary.fd_ < 0)
        ok = (::close(fd) == 0) && ok;
    if (!ok)
        return std::nullopt; // errno is the failure's; the temporary goes with it
    return temporary;
}

// Writes the temporary, then puts it in place. If the second step fails, leaving this scope
// removes the temporary, and the old file is unchanged.
bool writeToFile(const QByteArray& data, const QString& path, const AtomicWrite& how)
{
    std::optional<TemporaryFile> temporary = writeTemporaryBeside(data, path, how);
    return temporary && temporary->moveIntoPlace(path, how.replaceExisting);
}

bool isTemporaryFileName(const QString& name)
{
    return isTemporaryName(NSFileManager::defaultManager().fileSystemRepresentation(name).constData());
}

// Deletes temporaries left behind in this one folder, not in its subfolders, whose last change is
// more than `age` seconds ago, and returns how many went. The age must be longer than a write may
// pause, or a temporary still in use would be taken. A folder that cannot be opened counts as 0.
int removeStaleTemporaryFiles(const QString& folder, int64_t age)
{
    const QByteArray f = rep(folder);
    const int dirFd = f.isEmpty() ? -1 : ::open(f.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    // On success the stream owns the descriptor and closedir closes it, so it is closed by hand
    // only when this fails. The calls in the loop work relative to it and so stay in the folder
    // opened here.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    const time_t before = ::time(nullptr) - time_t(age);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        // Only regular files of our naming, never what a link names.
        if (isTemporaryName(entry->d_name) && ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_mtime < before && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

// Follows links, so a link to a regular file counts, unlike with the key NSURLIsRegularFileKey
// below.
bool isRegularFileAtPath(const QString& path)
{
    const QByteArray p = rep(path);
    struct stat st {};
    return !p.isEmpty() && ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// One property of an item by key. The error text is set only when the item cannot be examined; an
// unknown key, or a property that the item lacks, gives nothing and leaves `error` alone. Kind,
// size and dates are those of a link itself, while the three access keys follow it to its target.
std::optional<QVariant> getResourceValue(const QString& path, const QString& key, QString* error)
{
    const QByteArray p = rep(path);
    struct stat st {};
    if (p.isEmpty() || ::lstat(p.constData(), &st) != 0) {
        // Kept at once, as the string work below may change errno. ENOTDIR, where a parent in the
        // path is a file, reads as a missing file too.
        const int failure = p.isEmpty() ? ENOENT : errno;
        if (error) {
            const QString name = lastPathComponent(path);
            *error = (failure == ENOENT || failure == ENOTDIR)
                         ? QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened because "
                                          "there is no such file.").arg(name)
                         : QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened: %2")
                               .arg(name, QString::fromLocal8Bit(std::strerror(failure)));
        }
        return std::nullopt;
    }
    const QString k = key;
    if (k == QLatin1String(NSURLNameKey))
        return QVariant(lastPathComponent(path));
    if (k == QLatin1String(NSURLPathKey))
        return QVariant(path);
    if (k == QLatin1String(NSURLIsDirectoryKey))
        return QVariant(bool(S_ISDIR(st.st_mode)));
    if (k == QLatin1String(NSURLIsRegularFileKey))
        return QVariant(bool(S_ISREG(st.st_mode)));
    if (k == QLatin1String(NSURLIsSymbolicLinkKey))
        return QVariant(bool(S_ISLNK(st.st_mode)));
    if (k == QLatin1String(NSURLIsHiddenKey))
        return QVariant(lastPathComponent(path).startsWith(u'.'));
    if (k == QLatin1String(NSURLIsReadableKey))
        return QVariant(::access(p.constData(), R_OK) == 0);
    if (k == QLatin1String(NSURLIsWritableKey))
        return QVariant(::access(p.constData(), W_OK) == 0);
    if (k == QLatin1String(NSURLIsExecutableKey))
        return QVariant(::access(p.constData(), X_OK) == 0);
    if (k == QLatin1String(NSURLFileSizeKey)) {
        // Folders, links and devices have no size here, whereas attributesOfItemAtPath() gives
        // st_size for every item.
        if (!S_ISREG(st.st_mode))
            return std::nullopt;
        return QVariant(qint64(st.st_size));
    }
    if (k == QLatin1String(NSURLContentModificationDateKey))
        return QVariant(rememberedDate(p, st.st_mtim));
    if (k == QLatin1String(NSURLContentAccessDateKey))
        return QVariant(dateOfTimespec(st.st_atim));
    if (k == QLatin1String(NSURLAttributeModificationDateKey))
        return QVariant(dateOfTimespec(st.st_ctim));
    if (k == QLatin1String(NSURLCreationDateKey)) {
        struct statx sx {};
        // statx can succeed without a creation time. Only the returned mask tells whether the file
        // system supplied one; without this test the date would come out as 1970.
        if (::statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
            (sx.stx_mask & STATX_BTIME)) {
            timespec t{};
            t.tv_sec = time_t(sx.stx_btime.tv_sec);
            t.tv_nsec = long(sx.stx_btime.tv_nsec);
            return QVariant(dateOfTimespec(t));
        }
        return std::nullopt;
    }
    return std::nullopt;
}
