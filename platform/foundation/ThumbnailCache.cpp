/*
 * Locates, writes and removes thumbnail files in a per-user cache, one folder per size class. An
 * entry's name is the MD5 of the file's URI, so store and removeEntry find the same entry only
 * because both go through entryPath and fileURI. The caller supplies finished PNG bytes;
 * entryTexts supplies key and value pairs describing the source file.
 */
#include "platform/foundation/ThumbnailCache.h"

#include <QCryptographicHash>

#include <cerrno>
#include <unistd.h>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

namespace ThumbnailCache {

namespace {

// What a path keeps unescaped in a file URI besides letters, digits and "-._~", as file
// managers write it.
constexpr char kPathCharacters[] = "/!$&'()*+,;=:@[]";

// Normal leaves the switch and shares the final return with values outside the enum. maximumPixels
// is built the same way, and a new size class needs a case in both.
QString folderName(SizeClass size)
{
    switch (size) {
    case SizeClass::Normal: break;
    case SizeClass::Large: return QStringLiteral("large");
    case SizeClass::XLarge: return QStringLiteral("x-large");
    case SizeClass::XXLarge: return QStringLiteral("xx-large");
    }
    return QStringLiteral("normal");
}

// The folder and its missing parents; folders made here get mode 0700, since the cache
// shows what the user's files contain.
bool makePrivateFolder(const QString& folder)
{
    NSFileManager& files = NSFileManager::defaultManager();
    bool isDirectory = false;
    if (files.fileExistsAtPath(folder, &isDirectory))
        return isDirectory;
    const QVariantMap attributes{{QLatin1String(NSFilePosixPermissions), 0700}};
    // The outcome is judged by looking again rather than by this call, so a folder that another
    // process made in the meantime still counts as success. Folders that already existed keep
    // their mode.
    files.createDirectoryAtPath(folder, true, &attributes);
    return files.fileExistsAtPath(folder, &isDirectory) && isDirectory;
}

QString absolute(const QString& path)
{
    if (isAbsolutePath(path))
        return path;
    return stringByAppendingPathComponent(NSFileManager::defaultManager().currentDirectoryPath(), path);
}

} // namespace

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
    // An unset variable gives an empty base, which falls back to .cache in the home folder just as
    // a relative one does.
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

QString entryPath(const QString& path, SizeClass size)
{
    const QByteArray md5 = QCryptographicHash::hash(fileURI(path), QCryptographicHash::Md5).toHex();
    return cacheDirectory() + QLatin1Char('/') + folderName(size) + QLatin1Char('/') + QString::fromLatin1(md5) +
           QStringLiteral(".png");
}

std::optional<std::vector<std::pair<QByteArray, QByteArray>>> entryTexts(const QString& path)
{
    // Date and size are read with symlinks resolved, so for a link they describe its target, while
    // the URI is still built from the path that was passed in.
    const auto attributes = NSFileManager::defaultManager().attributesOfItemAtPath(stringByResolvingSymlinksInPath(path));
    if (path.isEmpty() || !attributes)
        return std::nullopt;
    const QDateTime modified = attributes->value(QLatin1String(NSFileModificationDate)).toDateTime();
    return std::vector<std::pair<QByteArray, QByteArray>>{
        {"Thumb::URI", fileURI(path)},
        {"Thumb::MTime", QByteArray::number(modified.toSecsSinceEpoch())},
        {"Thumb::Size", QByteArray::number(attributes->value(QLatin1String(NSFileSize)).toLongLong())}};
}

bool store(const QString& path, SizeClass size, const QByteArray& png)
{
    // The source must exist when its thumbnail is stored. removeEntry makes no such demand, so
    // entries of deleted files can still be cleared.
    if (path.isEmpty() || png.isEmpty() || !NSFileManager::defaultManager().fileExistsAtPath(path))
        return false;
    const QString target = entryPath(path, size);
    if (!makePrivateFolder(stringByDeletingLastPathComponent(target)))
        return false;
    return writeToFile(png, target, true, 0600);
}

bool removeEntry(const QString& path, SizeClass size)
{
    if (path.isEmpty())
        return false;
    const QByteArray entry = NSFileManager::defaultManager().fileSystemRepresentation(entryPath(path, size));
    // An entry that was not there counts as removed; other errors, such as missing permission,
    // give false.
    return ::unlink(entry.constData()) == 0 || errno == ENOENT;
}

bool remove(const QString& path)
{
    bool ok = true;
    // removeEntry stands before && so that it runs for each size even after an earlier failure;
    // the other way round, the first failure would leave the remaining sizes in place.
    for (SizeClass size : kSizeClasses)
        ok = removeEntry(path, size) && ok;
    return ok;
}

} // namespace ThumbnailCache
