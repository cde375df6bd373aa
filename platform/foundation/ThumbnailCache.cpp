#include "platform/foundation/ThumbnailCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/NSFileManager.h"

namespace ThumbnailCache {

namespace {

const char kPNGSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

uint32_t crc32(const QByteArray& bytes)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (char b : bytes)
        c = table[(c ^ uint8_t(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBE32(QByteArray& out, uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

uint32_t readBE32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

QString folderName(SizeClass size)
{
    return size == SizeClass::Large ? QStringLiteral("large") : QStringLiteral("normal");
}

// Makes the folder and any missing parents; folders made here get mode 0700, since the
// cache shows what the user's files contain.
bool makePrivateFolder(const QString& folder)
{
    QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.exists())
        return false;
    const QString parent = info.absolutePath();
    if (parent != folder && !makePrivateFolder(parent))
        return false;
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(folder).isDir();
}

} // namespace

int maximumPixels(SizeClass size)
{
    return size == SizeClass::Large ? 256 : 128;
}

QString cacheDirectory()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) // relative values are to be ignored
        base = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base) + QStringLiteral("/thumbnails");
}

QByteArray fileURI(const QString& path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
}

QString entryPath(const QString& path, SizeClass size)
{
    const QByteArray md5 = QCryptographicHash::hash(fileURI(path), QCryptographicHash::Md5).toHex();
    return cacheDirectory() + QLatin1Char('/') + folderName(size) + QLatin1Char('/') +
           QString::fromLatin1(md5) + QStringLiteral(".png");
}

QByteArray withTextChunks(const QByteArray& png,
                          const std::vector<std::pair<QByteArray, QByteArray>>& texts)
{
    // The header chunk comes first: signature, then IHDR (length 13).
    constexpr qsizetype kHeaderEnd = 8 + 8 + 13 + 4;
    if (png.size() < kHeaderEnd || !png.startsWith(QByteArray(kPNGSignature, 8)) ||
        readBE32(png.constData() + 8) != 13 || png.mid(12, 4) != "IHDR")
        return {};
    QByteArray out = png.left(kHeaderEnd);
    for (const auto& [keyword, text] : texts) {
        QByteArray body = "tEXt" + keyword + '\0' + text;
        appendBE32(out, uint32_t(body.size() - 4));
        out.append(body);
        appendBE32(out, crc32(body));
    }
    out.append(png.mid(kHeaderEnd));
    return out;
}

bool store(const QString& path, SizeClass size, const QByteArray& png)
{
    struct stat st;
    if (path.isEmpty() || png.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const QByteArray tagged = withTextChunks(
        png, {{"Thumb::URI", fileURI(path)},
              {"Thumb::MTime", QByteArray::number(qint64(st.st_mtim.tv_sec))},
              {"Thumb::Size", QByteArray::number(qint64(st.st_size))}});
    if (tagged.isEmpty())
        return false;
    const QString target = entryPath(path, size);
    if (!makePrivateFolder(QFileInfo(target).absolutePath()))
        return false;
    return writeToFile(tagged, target, true, 0600);
}

bool remove(const QString& path)
{
    if (path.isEmpty())
        return false;
    bool ok = true;
    for (SizeClass size : {SizeClass::Normal, SizeClass::Large})
        if (::unlink(QFile::encodeName(entryPath(path, size)).constData()) != 0 && errno != ENOENT)
            ok = false;
    return ok;
}

} // namespace ThumbnailCache
