#include "platform/foundation/TypeCodes.h"

#include <QtEndian>

#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSStringEncoding.h"

namespace FileMetadata {

// Codes are Mac OS Roman, which maps every byte, so reading never fails; writing fails on a
// character it has not.
uint32_t fourCharCode(const QString& text)
{
    if (text.size() != 4)
        return 0;
    const std::optional<QByteArray> bytes = NSStringEncodingEncode(text, NSMacOSRomanStringEncoding);
    if (!bytes || bytes->size() != 4)
        return 0;
    return qFromBigEndian<quint32>(bytes->constData());
}

QString fourCharString(uint32_t code)
{
    char bytes[4];
    qToBigEndian(code, bytes);
    return NSStringEncodingDecode(bytes, 4, NSMacOSRomanStringEncoding).value_or(QString::fromLatin1(bytes, 4));
}

} // namespace FileMetadata

std::optional<QByteArray> finderInfoOfFile(const QString& path)
{
    if (NSFileManager::defaultManager().fileSystemRepresentation(path).isEmpty())
        return std::nullopt;
    // The metadata store reads the attribute, or else the side file of the item the path
    // names, links resolved.
    const std::optional<FileMetadata::FinderInfo> info = FileMetadata::finderInfo(path);
    if (!info)
        return std::nullopt;
    return info->bytes();
}

QString quotedTypeCode(const QByteArray& fourBytes)
{
    if (fourBytes.size() != 4)
        return u'\'' + QString::fromLatin1(fourBytes) + u'\'';
    return u'\'' + FileMetadata::fourCharString(qFromBigEndian<quint32>(fourBytes.constData())) + u'\'';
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
    // Four NUL characters are a valid code (no type), which fourCharCode cannot tell from failure.
    const uint32_t code = FileMetadata::fourCharCode(fourCharacters);
    if (code == 0 && fourCharacters != QString(4, QChar(0)))
        return false;
    if (NSFileManager::defaultManager().fileSystemRepresentation(path).isEmpty())
        return false;
    return FileMetadata::setFileType(path, code);
}
