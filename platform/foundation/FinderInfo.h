#pragma once
// Type codes from a file's Finder info: 32 bytes in the extended attribute
// "user.com.apple.FinderInfo", or in an AppleDouble side file "._name" beside the file where
// the file system keeps no extended attributes.
#include <QByteArray>
#include <QString>
#include <optional>

inline constexpr const char* kFinderInfoAttributeName = "user.com.apple.FinderInfo";
inline constexpr int kFinderInfoLength = 32;

// The 32 bytes, from the attribute or else a well-formed side file; absent when neither has them.
std::optional<QByteArray> finderInfoOfFile(const QString& path);
// The type code between apostrophes ("'PDF '"); absent without Finder info or for a zero type.
std::optional<QString> quotedTypeCodeOfFile(const QString& path);
// Sets the first four bytes of the Finder info attribute, keeping the other 28 (Mac OS Roman).
bool setTypeCode(const QString& path, const QString& fourCharacters);
// The quoted form of a four-byte code, bytes read as Mac OS Roman.
QString quotedTypeCode(const QByteArray& fourBytes);
