#include "platform/foundation/FinderInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unicode/ucnv.h>

#include <memory>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

namespace {

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

std::unique_ptr<UConverter, ConverterClose> macRoman()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open("macintosh", &status));
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

quint32 bigEndian32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// An AppleDouble file: magic 0x00051607, version 2, 16 filler bytes, an entry count, then
// (id, offset, length) triples; entry 9 holds the Finder info.
std::optional<QByteArray> finderInfoFromAppleDouble(const QByteArray& sidePath)
{
    const int fd = ::open(sidePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    struct stat st {};
    uchar header[26];
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header) &&
        bigEndian32(header) == 0x00051607 && bigEndian32(header + 4) == 0x00020000) {
        const int entries = (header[24] << 8) | header[25];
        for (int k = 0; k < entries && !result; ++k) {
            uchar entry[12];
            if (::pread(fd, entry, sizeof entry, off_t(26 + 12 * k)) != ssize_t(sizeof entry))
                break;
            if (bigEndian32(entry) != 9)
                continue;
            const quint64 offset = bigEndian32(entry + 4);
            const quint64 length = bigEndian32(entry + 8);
            if (length < quint64(kFinderInfoLength) || offset + length > quint64(st.st_size))
                break;
            QByteArray info(kFinderInfoLength, '\0');
            if (::pread(fd, info.data(), kFinderInfoLength, off_t(offset)) == kFinderInfoLength)
                result = info;
        }
    }
    ::close(fd);
    return result;
}

} // namespace

std::optional<QByteArray> finderInfoOfFile(const QString& path)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    const QByteArray bytes = fm.fileSystemRepresentation(path);
    if (bytes.isEmpty())
        return std::nullopt;
    QByteArray info(kFinderInfoLength, '\0');
    if (::getxattr(bytes.constData(), kFinderInfoAttributeName, info.data(), size_t(info.size())) ==
        kFinderInfoLength)
        return info;
    // The side file sits beside the item the path names, links resolved.
    const QString resolved = stringByResolvingSymlinksInPath(path);
    const QString side = stringByAppendingPathComponent(stringByDeletingLastPathComponent(resolved),
                                                        QStringLiteral("._") + lastPathComponent(resolved));
    const QByteArray sideBytes = fm.fileSystemRepresentation(side);
    if (sideBytes.isEmpty() || !fm.fileExistsAtPath(path))
        return std::nullopt;
    return finderInfoFromAppleDouble(sideBytes);
}

QString quotedTypeCode(const QByteArray& fourBytes)
{
    QString code;
    if (auto converter = macRoman()) {
        UChar out[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(converter.get(), out, 8, fourBytes.constData(),
                                        int32_t(fourBytes.size()), &status);
        if (U_SUCCESS(status))
            code = QString(reinterpret_cast<const QChar*>(out), n);
    }
    if (code.isEmpty())
        code = QString::fromLatin1(fourBytes);
    return u'\'' + code + u'\'';
}

std::optional<QString> quotedTypeCodeOfFile(const QString& path)
{
    const std::optional<QByteArray> info = finderInfoOfFile(path);
    if (!info)
        return std::nullopt;
    const QByteArray type = info->left(4);
    if (type == QByteArray(4, '\0'))
        return std::nullopt;
    return quotedTypeCode(type);
}

bool setTypeCode(const QString& path, const QString& fourCharacters)
{
    auto converter = macRoman();
    if (!converter)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    char type[8];
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(converter.get(), type, sizeof type,
                                      reinterpret_cast<const UChar*>(fourCharacters.utf16()),
                                      int32_t(fourCharacters.size()), &status);
    if (U_FAILURE(status) || n != 4)
        return false;
    const QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(path);
    if (bytes.isEmpty())
        return false;
    QByteArray info(kFinderInfoLength, '\0');
    if (::getxattr(bytes.constData(), kFinderInfoAttributeName, info.data(), size_t(info.size())) !=
        kFinderInfoLength)
        info.fill('\0');
    info.replace(0, 4, QByteArray(type, 4));
    return ::setxattr(bytes.constData(), kFinderInfoAttributeName, info.constData(),
                      size_t(info.size()), 0) == 0;
}
