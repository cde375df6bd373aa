#pragma once
// Four-character type codes, as the platform writes them: four bytes read and written as
// Mac OS Roman, the first character in the most significant byte. A file's own type code is
// the first word of its Finder info (see FileMetadata).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace FileMetadata {

// The code of exactly four characters that Mac OS Roman can write; 0 otherwise.
uint32_t fourCharCode(const QString& text);
// The four characters of a code.
QString fourCharString(uint32_t code);

} // namespace FileMetadata

// The file's Finder info (32 bytes), from the attribute or else a well-formed side file;
// absent when neither has it.
std::optional<QByteArray> finderInfoOfFile(const QString& path);
// The type code between apostrophes ("'PDF '"); absent without Finder info or for a zero type.
std::optional<QString> quotedTypeCodeOfFile(const QString& path);
// Sets the type code of the Finder info, keeping its other 28 bytes.
bool setTypeCode(const QString& path, const QString& fourCharacters);
// The quoted form of a four-byte code.
QString quotedTypeCode(const QByteArray& fourBytes);
