#include "platform/foundation/CoreServices.h"

#include <QStringDecoder>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/foundation/DesktopEntry.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

namespace {

// Link entries are a few hundred bytes; anything much larger is no alias and is not read.
constexpr qint64 kMaxAliasFileSize = DesktopEntry::kMaxFileSize;
constexpr qint64 kTextSniffLength = 512;

// An absolute path without empty, "." or ".." parts: with no link on the way, it is its own
// resolution.
bool isPlainAbsolutePath(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return false;
    if (path.size() == 1)
        return true;
    qsizetype start = 1;
    for (;;) {
        const qsizetype end = path.indexOf('/', start);
        const QByteArrayView part = QByteArrayView(path).sliced(start, (end < 0 ? path.size() : end) - start);
        if (part.isEmpty() || part == ".." || part == ".")
            return false;
        if (end < 0)
            return true;
        start = end + 1;
    }
}

// The stat of what `path` names if no part of it is a symbolic link: one lookup of the whole
// path, where resolving the links part by part looks up every leading part again. NO when a
// part is a link, or the system cannot say (the caller then resolves part by part).
bool statIfWithoutLinks(const QByteArray& path, struct stat* st)
{
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed))
        return false;
    open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const int fd = int(::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how));
    if (fd < 0) {
        if (errno == ENOSYS)
            unsupported.store(true, std::memory_order_relaxed);
        return false;
    }
    const bool ok = ::fstat(fd, st) == 0;
    ::close(fd);
    return ok;
}

// Paths that cannot lead to an item, including over-long names and symbolic link loops, all count
// as not found; errors without a case of their own become ioErr.
OSErr errorOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return fnfErr;
    case EACCES:
    case EPERM:
        return permErr;
    default:
        return ioErr;
    }
}

// stat follows symbolic links, so the result describes what a link leads to. A path with no file
// system form gives paramErr without touching errno.
OSErr statPath(const QString& path, struct stat* st)
{
    const QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(path);
    if (bytes.isEmpty())
        return paramErr;
    if (::stat(bytes.constData(), st) != 0)
        return errorOfErrno(errno);
    return noErr;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The local path of a file URL, or absent for any other URL.
std::optional<QString> pathOfFileURL(const QString& url)
{
    if (!url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return std::nullopt;
    QByteArray rest = url.mid(5).toUtf8();
    if (rest.startsWith("//")) {
        // For "//localhost/tmp/a" the slash is at 11, the host is the 9 characters from 2, and
        // "/tmp/a" remains. With no slash after the host, nothing remains and the check for an
        // absolute path fails.
        const qsizetype slash = rest.indexOf('/', 2);
        const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2);
        if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0)
            return std::nullopt;
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    // The query and fragment are cut before decoding, so that an escaped "%3F" or "%23" survives
    // as part of a file name.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == '?' || rest[i] == '#') {
            rest.truncate(i);
            break;
        }
    }
    // Decoded by hand: QByteArray::fromPercentEncoding takes any two characters after a "%"
    // for hex digits ("%zz" would become a byte), and a malformed escape must stay as written.
    QByteArray bytes;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexDigit(rest[i + 1]) >= 0 &&
            hexDigit(rest[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter "A".
            bytes += char(hexDigit(rest[i + 1]) * 16 + hexDigit(rest[i + 2]));
            i += 2;
        } else {
            bytes += rest[i];
        }
    }
    // An escape can decode to a zero byte, which would end the path early in C calls.
    if (!bytes.startsWith('/') || bytes.contains('\0'))
        return std::nullopt;
    return NSFileManager::defaultManager().stringWithFileSystemRepresentation(bytes);
}

QByteArray percentEncodedPath(const QByteArray& bytes)
{
    // Slashes stay as separators, while "%", "?" and "#" are escaped, so pathOfFileURL gets the
    // same bytes back.
    return bytes.toPercentEncoding("/");
}

} // namespace

bool mayBeAliasFile(qint64 size, QByteArrayView head)
{
    // A link entry is UTF-8 text without NUL bytes; a picture shows that it is none within its
    // first bytes, so a walk over pictures does not read each of them whole to find out.
    if (size > kMaxAliasFileSize)
        return false;
    head = head.first(std::min<qsizetype>(head.size(), kTextSniffLength));
    if (head.contains('\0'))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(head); // stateful: a sequence cut at the end is no error
    return !decoder.hasError();
}

std::optional<QString> aliasTargetOfFile(const QString& path)
{
    struct stat st {};
    if (statPath(path, &st) != noErr || !S_ISREG(st.st_mode) || st.st_size > kMaxAliasFileSize)
        return std::nullopt;
    NSFileManager& files = NSFileManager::defaultManager();
    const std::optional<QByteArray> start = files.contentsAtPath(path, kTextSniffLength);
    if (!start || !mayBeAliasFile(st.st_size, *start))
        return std::nullopt;
    const std::optional<QByteArray> data = files.contentsAtPath(path);
    if (!data)
        return std::nullopt;
    const std::optional<QHash<QString, QString>> entry = DesktopEntry::values(*data);
    if (!entry || entry->value(QStringLiteral("Type")) != u"Link" || !entry->contains(QStringLiteral("URL")))
        return std::nullopt;
    return pathOfFileURL(entry->value(QStringLiteral("URL")));
}

OSErr FSPathMakeRef(const QByteArray& fileSystemRepresentation, FSRef* ref, bool* isDirectory, struct stat* info)
{
    if (isDirectory)
        *isDirectory = false;
    if (fileSystemRepresentation.isEmpty() || fileSystemRepresentation.contains('\0'))
        return paramErr;
    struct stat st {};
    const bool withoutLinks =
        isPlainAbsolutePath(fileSystemRepresentation) && statIfWithoutLinks(fileSystemRepresentation, &st);
    if (!withoutLinks && ::stat(fileSystemRepresentation.constData(), &st) != 0)
        return errorOfErrno(errno);
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    if (info)
        *info = st;
    if (ref) {
        const QString path = NSFileManager::defaultManager().stringWithFileSystemRepresentation(fileSystemRepresentation);
        ref->path = withoutLinks ? path : stringByResolvingSymlinksInPath(path);
    }
    return noErr;
}

// The reference changes only on success; on an error it still names the original item, and both
// flags are false.
OSErr FSResolveAliasFileWithMountFlags(FSRef* ref, bool resolveAliasChains, bool* targetIsFolder,
                                       bool* wasAliased, unsigned long mountFlags)
{
    (void)mountFlags; // volumes need no mounting here
    if (targetIsFolder)
        *targetIsFolder = false;
    if (wasAliased)
        *wasAliased = false;
    if (!ref || ref->path.isEmpty())
        return paramErr;
    QString current = ref->path;
    struct stat st {};
    if (const OSErr err = statPath(current, &st); err != noErr)
        return err;
    bool aliased = false;
    // st always describes current, so the loop stops as soon as a folder is reached.
    for (int hops = 0; !S_ISDIR(st.st_mode); ++hops) {
        const std::optional<QString> target = aliasTargetOfFile(current);
        if (!target)
            break;
        // The check comes after another alias is found: 32 hops may succeed, and a 33rd alias is
        // the error. This also ends a loop of aliases.
        if (hops == kMaxAliasChain)
            return aliasChainTooLongErr;
        aliased = true;
        // An unusable target path is the alias's fault and not the caller's, so paramErr becomes
        // fnfErr.
        if (const OSErr err = statPath(*target, &st); err != noErr)
            return err == paramErr ? fnfErr : err;
        current = stringByResolvingSymlinksInPath(*target);
        if (!resolveAliasChains)
            break;
    }
    ref->path = current;
    if (targetIsFolder)
        *targetIsFolder = S_ISDIR(st.st_mode);
    if (wasAliased)
        *wasAliased = aliased;
    return noErr;
}

std::optional<QString> FSRefPOSIXPath(const FSRef& ref)
{
    if (ref.path.isEmpty())
        return std::nullopt;
    return ref.path;
}

bool makeAliasFile(const QString& aliasPath, const QString& targetPath)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    if (aliasPath.isEmpty() || targetPath.isEmpty())
        return false;
    // The tilde is expanded first; otherwise "~/a" would count as relative and be joined to the
    // current directory.
    QString target = stringByExpandingTildeInPath(targetPath);
    if (!target.startsWith(u'/'))
        target = stringByAppendingPathComponent(fm.currentDirectoryPath(), target);
    const QByteArray bytes = fm.fileSystemRepresentation(target);
    if (bytes.isEmpty())
        return false;
    // The target is not checked for existence here, so an alias may be written before its target
    // is there; resolving it then gives fnfErr.
    const std::optional<QByteArray> entry = DesktopEntry::linkEntry(
        lastPathComponent(target), QStringLiteral("file://") + QString::fromLatin1(percentEncodedPath(bytes)));
    return entry && writeToFile(*entry, aliasPath, true);
}
