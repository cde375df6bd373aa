/*
 * Reads and writes a file's type code as text, converting between its four bytes and Unicode with
 * ICU's "macintosh" converter. Storage is left to FileMetadata, which finds or replaces the whole
 * Finder info record. Each conversion opens its own converter, so no converter state carries over
 * between calls.
 */
#include "platform/foundation/FinderInfo.h"

#include <unicode/ucnv.h>

#include <memory>

#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/NSFileManager.h"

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

} // namespace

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
    QString code;
    if (auto converter = macRoman()) {
        UChar out[8];
        UErrorCode status = U_ZERO_ERROR;
        // Mac OS Roman gives one UTF-16 unit per byte, so eight units are ample for a four-byte
        // code. Input of more than eight bytes makes ICU report an overflow, and the Latin-1
        // fallback below takes over.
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
    // ICU by default writes a substitute for a character it cannot map. Stopping instead makes
    // that an error, so the code is refused rather than stored altered.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    char type[8];
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(converter.get(), type, sizeof type,
                                      reinterpret_cast<const UChar*>(fourCharacters.utf16()),
                                      int32_t(fourCharacters.size()), &status);
    // The count is of converted bytes and nothing is padded: "PDF" is refused, "PDF " is taken.
    if (U_FAILURE(status) || n != 4)
        return false;
    if (NSFileManager::defaultManager().fileSystemRepresentation(path).isEmpty())
        return false;
    // Plain char may be signed, and a byte from 0x80 up would then spread its sign bits over the
    // others. "PDF " becomes 0x50444620.
    const auto* code = reinterpret_cast<const uchar*>(type);
    return FileMetadata::setFileType(path, quint32(code[0]) << 24 | quint32(code[1]) << 16 |
                                               quint32(code[2]) << 8 | quint32(code[3]));
}
