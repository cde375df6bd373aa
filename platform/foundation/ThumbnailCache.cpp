/*
 * Maps a file to its PNG entries in the thumbnail cache, and checks, writes and deletes those
 * entries. A path becomes a file URI, the URI's MD5 becomes the entry name, and a size class or
 * the failure folder supplies the directory. For a new entry, a caller takes the texts from the
 * file, puts them into a PNG made elsewhere and hands the bytes to one of the store functions,
 * which don't check that the texts are there. Freshness is judged by reading the stored PNG's
 * texts back and comparing them with the file's. No state is kept in memory between calls; the
 * cache folder is looked up anew for every entry path.
 */
#include "platform/foundation/ThumbnailCache.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

namespace ThumbnailCache {

namespace {

// What a path keeps unescaped in a file URI besides letters, digits and "-._~", as file
// managers write it.
constexpr char kPathCharacters[] = "/!$&'()*+,;=:@[]";

// The failure entries of this program and version: another version may read what this
// one could not, and tries again.
const QString kFailureFolder = QStringLiteral("fail/dropsize-" DROPSIZE_VERSION);
constexpr char kSoftware[] = "Dropsize " DROPSIZE_VERSION;

QString entryName(const QString& path)
{
    // The hash covers the URI, not the raw path, so a relative and an absolute spelling of one
    // path share an entry. The name is 32 hex digits and the extension.
    return QString::fromLatin1(QCryptographicHash::hash(fileURI(path), QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

// Declared ahead because the store functions call it before its definition in the second unnamed
// namespace, which is the same namespace as this one.
bool storeAt(const QString& path, const QString& target, const QByteArray& png);

// The folder and its missing parents; folders made here get mode 0700, since the cache
// shows what the user's files contain.
bool makePrivateFolder(const QString& folder)
{
    NSFileManager& files = NSFileManager::defaultManager();
    bool isDirectory = false;
    // A folder that already exists is accepted with whatever mode it has; a plain file in its
    // place is a failure.
    if (files.fileExistsAtPath(folder, &isDirectory))
        return isDirectory;
    const QVariantMap attributes{{QLatin1String(NSFilePosixPermissions), 0700}};
    files.createDirectoryAtPath(folder, true, &attributes);
    // Success is judged by looking again, not by the creation's result, so a folder that another
    // process made in the meantime counts too.
    return files.fileExistsAtPath(folder, &isDirectory) && isDirectory;
}

QString absolute(const QString& path)
{
    if (isAbsolutePath(path))
        return path;
    return stringByAppendingPathComponent(NSFileManager::defaultManager().currentDirectoryPath(), path);
}

} // namespace

QString className(SizeClass size)
{
    // Normal leaves the switch and shares the final return, so a value outside the enumeration
    // also gives "normal".
    switch (size) {
    case SizeClass::Normal: break;
    case SizeClass::Large: return QStringLiteral("large");
    case SizeClass::XLarge: return QStringLiteral("x-large");
    case SizeClass::XXLarge: return QStringLiteral("xx-large");
    }
    return QStringLiteral("normal");
}

std::optional<SizeClass> sizeClassNamed(const QString& name)
{
    for (SizeClass size : kSizeClasses)
        if (className(size) == name)
            return size;
    return std::nullopt;
}

int maximumPixels(SizeClass size)
{
    switch (size) {
    case SizeClass::Normal: break;
    case SizeClass::Large: return 256;
    case SizeClass::XLarge: return 512;
    case SizeClass::XXLarge: return 1024;
    }
    return 128;
}

QString cacheDirectory()
{
    NSFileManager& files = NSFileManager::defaultManager();
    QString base = files.stringWithFileSystemRepresentation(qgetenv("XDG_CACHE_HOME"));
    if (base.isEmpty() || !isAbsolutePath(base)) // relative values are to be ignored
        base = stringByAppendingPathComponent(stringByExpandingTildeInPath(QStringLiteral("~")), QStringLiteral(".cache"));
    return stringByAppendingPathComponent(stringByStandardizingPath(base), QStringLiteral("thumbnails"));
}

QByteArray fileURI(const QString& path)
{
    const QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(
        stringByStandardizingPath(absolute(path)));
    return "file://" + bytes.toPercentEncoding(kPathCharacters);
}

bool isInCache(const QString& path)
{
    const QString folder = cacheDirectory();
    const QString standardized = stringByStandardizingPath(absolute(path));
    // The slash keeps out siblings whose names merely begin alike, such as a folder
    // "thumbnails-old" beside the cache.
    return standardized == folder || standardized.startsWith(folder + QLatin1Char('/'));
}

QString entryPath(const QString& path, SizeClass size)
{
    return cacheDirectory() + QLatin1Char('/') + className(size) + QLatin1Char('/') + entryName(path);
}

QString failureEntryPath(const QString& path)
{
    return cacheDirectory() + QLatin1Char('/') + kFailureFolder + QLatin1Char('/') + entryName(path);
}

std::optional<Texts> entryTexts(const QString& path, const QByteArray& mimeType)
{
    // Links are resolved for the time and size, which are thus the target's, while the URI below
    // keeps the path as it was given.
    const auto attributes = NSFileManager::defaultManager().attributesOfItemAtPath(stringByResolvingSymlinksInPath(path));
    if (path.isEmpty() || !attributes)
        return std::nullopt;
    const QDateTime modified = attributes->value(QLatin1String(NSFileModificationDate)).toDateTime();
    Texts texts{{"Thumb::URI", fileURI(path)},
                {"Thumb::MTime", QByteArray::number(modified.toSecsSinceEpoch())},
                {"Thumb::Size", QByteArray::number(attributes->value(QLatin1String(NSFileSize)).toLongLong())}};
    if (!mimeType.isEmpty())
        texts.emplace_back("Thumb::Mimetype", mimeType);
    texts.emplace_back("Software", kSoftware);
    return texts;
}

std::optional<Texts> pngTexts(const QByteArray& png)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!png.startsWith(signature))
        return std::nullopt;
    Texts texts;
    // Each chunk: length, type, data, checksum. The texts of an entry come before its pixels.
    qsizetype at = signature.size();
    // Twelve bytes are the least a chunk takes: four each for length, type and checksum.
    while (png.size() - at >= 12) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        // The loop condition keeps the subtraction from going negative. With 20 bytes left, a
        // length of 8 still fits and 9 ends the scan; the texts found before a cut-off chunk are
        // still returned.
        if (type == "IDAT" || type == "IEND" || length > quint32(png.size() - at - 12))
            break;
        if (type == "tEXt") {
            const QByteArray data = png.mid(at + 8, qsizetype(length));
            const qsizetype end = data.indexOf('\0');
            // Skips a chunk with no separator (-1) and one with an empty keyword (0).
            if (end > 0)
                texts.emplace_back(data.left(end), data.mid(end + 1));
        }
        at += 12 + qsizetype(length);
    }
    return texts;
}

bool isCurrent(const QString& path, std::optional<SizeClass> size, const Texts& texts)
{
    const auto wanted = [&texts](const QByteArray& key) {
        for (const auto& [k, v] : texts)
            if (k == key)
                return std::optional<QByteArray>(v);
        return std::optional<QByteArray>();
    };
    const std::optional<QByteArray> bytes =
        NSFileManager::defaultManager().contentsAtPath(size ? entryPath(path, *size) : failureEntryPath(path));
    const std::optional<Texts> found = bytes ? pngTexts(*bytes) : std::nullopt;
    if (!found)
        return false;
    // A key missing from the caller's texts never matches, so incomplete texts make an entry count
    // as stale.
    const auto has = [&found](const QByteArray& key, const std::optional<QByteArray>& value) {
        return value && std::find(found->begin(), found->end(), std::pair(key, *value)) != found->end();
    };
    // Size and MIME type are not compared; a change that leaves the modification second as it was
    // goes unnoticed.
    return has("Thumb::URI", wanted("Thumb::URI")) && has("Thumb::MTime", wanted("Thumb::MTime"));
}

bool store(const QString& path, SizeClass size, const QByteArray& png)
{
    return storeAt(path, entryPath(path, size), png);
}

bool storeFailure(const QString& path, const QByteArray& png)
{
    return storeAt(path, failureEntryPath(path), png);
}

namespace {

bool storeAt(const QString& path, const QString& target, const QByteArray& png)
{
    if (path.isEmpty() || png.isEmpty() || !NSFileManager::defaultManager().fileExistsAtPath(path))
        return false;
    if (!makePrivateFolder(stringByDeletingLastPathComponent(target)))
        return false;
    // Renamed into place but not synced: an entry can be made again, and a wait for the disk at
    // every file, in the order of the batch, would hold up a cache filler's every worker.
    return writeToFile(png, target, true, 0600, false);
}

bool unlinkEntry(const QString& entry)
{
    const QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(entry);
    // An entry that was already gone counts as removed; errno is read only after unlink has
    // failed.
    return ::unlink(bytes.constData()) == 0 || errno == ENOENT;
}

} // namespace

bool removeFailure(const QString& path) { return !path.isEmpty() && unlinkEntry(failureEntryPath(path)); }

bool removeEntry(const QString& path, SizeClass size)
{
    return !path.isEmpty() && unlinkEntry(entryPath(path, size));
}

bool remove(const QString& path)
{
    bool ok = true;
    // The removal stands left of the && so that the remaining classes are still tried after one
    // fails. The failure entry is left alone.
    for (SizeClass size : kSizeClasses)
        ok = removeEntry(path, size) && ok;
    return ok;
}

} // namespace ThumbnailCache
