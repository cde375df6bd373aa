#pragma once
// Extended attributes of a file, by the bytes of its path (links followed, as the metadata
// store wants them). Every call leaves errno as the system set it, so that callers can tell
// an absent attribute from a file system that keeps none.
#include <QByteArray>
#include <optional>

namespace FileMetadata {

// The attribute's value; nothing (errno set) when it is absent or cannot be read.
std::optional<QByteArray> extendedAttribute(const QByteArray& path, const char* name);
bool setExtendedAttribute(const QByteArray& path, const char* name, const QByteArray& value);
// True also when there was no such attribute, or the file system keeps none.
bool removeExtendedAttribute(const QByteArray& path, const char* name);

// Errors by which a file system says it will not keep this attribute (no user attributes
// at all, none on this kind of file, or no room for a value of this size).
bool isAttributeRefusal(int error);
// Errors by which a read says the file has no such attribute, or the file system none.
bool isAttributeAbsence(int error);

// Whether every file system is to be treated as one that refuses extended attributes.
bool extendedAttributesRefused();
// For tests: treat every file system as one that refuses extended attributes.
void setExtendedAttributesRefusedForTesting(bool refused);

} // namespace FileMetadata
