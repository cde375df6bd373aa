#include "platform/foundation/TypeCodes.h"

#include <QtEndian>
#include <unicode/ucnv.h>

#include <memory>

#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/NSFileManager.h"

namespace {

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Mac OS Roman maps every byte, so reading never fails; writing stops at a character it has not.
std::unique_ptr<UConverter, ConverterClose> macRoman()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open("macintosh", &status));
    if (U_FAILURE(status))
        return nullptr;
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

} // namespace

namespace FileMetadata {

uint32_t fourCharCode(const QString& text)
{
    auto converter = macRoman();
    if (!converter || text.size() != 4)
        return 0;
    char bytes[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(converter.get(), bytes, sizeof bytes,
                                      reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    if (U_FAILURE(status) || n != 4)
        return 0;
    return qFromBigEndian<quint32>(bytes);
}

QString fourCharString(uint32_t code)
{
    char bytes[4];
    qToBigEndian(code, bytes);
    auto converter = macRoman();
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = converter ? ucnv_toUChars(converter.get(), out, 8, bytes, 4, &status) : 0;
    if (!converter || U_FAILURE(status))
        return QString::fromLatin1(bytes, 4);
    return QString(reinterpret_cast<const QChar*>(out), n);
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
