#pragma once
// The file metadata store: a file's 32-byte Finder info and its resource fork, kept in the
// extended attributes "user.com.apple.FinderInfo" and "user.com.apple.ResourceFork" in the
// platform's own binary layouts. Where the file system refuses an attribute (no user
// attributes, or a value too large for it) the entry goes into an AppleDouble side file
// "._name" beside the file instead. Readers look at the attribute first, then the side file.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/foundation/AppleDouble.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "platform/foundation/FinderInfoRecord.h"
#include "platform/foundation/ResourceMap.h"
#include "platform/foundation/TypeCodes.h"

namespace FileMetadata {

inline constexpr const char* kFinderInfoAttribute = "user.com.apple.FinderInfo";
inline constexpr const char* kResourceForkAttribute = "user.com.apple.ResourceFork";

// The stored Finder info, or nothing when the file has none (or it cannot be read).
std::optional<FinderInfo> finderInfo(const QString& path);
// Stores the Finder info; an all-zero one removes it. False when it could not be stored.
bool setFinderInfo(const QString& path, const FinderInfo& info);
// Sets or clears Finder flags, keeping the rest of the Finder info.
bool setFinderFlags(const QString& path, uint16_t flags, bool on);
// Sets the type code, keeping the rest of the Finder info.
bool setFileType(const QString& path, uint32_t type);

// The raw resource fork, or nothing when the file has none (or it cannot be read).
std::optional<QByteArray> resourceForkData(const QString& path);
// Stores the raw resource fork; empty bytes remove it.
bool setResourceForkData(const QString& path, const QByteArray& data);

// The file's resource fork parsed: an empty map when it has none; nothing when the stored
// fork is not well-formed (so that a writer never replaces what it cannot read).
std::optional<ResourceMap> readResourceMap(const QString& path);
// Stores the map; an empty map removes the fork.
bool writeResourceMap(const QString& path, const ResourceMap& map);

} // namespace FileMetadata
