#include "platform/foundation/FileMetadata.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/foundation/NSFileManager.h"

namespace FileMetadata {
namespace {

QByteArray bytesOf(const QString& path)
{
    return NSFileManager::defaultManager().fileSystemRepresentation(path);
}

bool exists(const QByteArray& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0;
}

// One entry: the attribute when there is one, else the side file's entry. Nothing when the
// file has neither; `failed` tells apart an entry that is there but cannot be read.
std::optional<QByteArray> readEntry(const QString& path, const char* attribute, uint32_t id,
                                    bool* failed = nullptr)
{
    if (failed)
        *failed = false;
    const QByteArray local = bytesOf(path);
    if (local.isEmpty()) {
        if (failed)
            *failed = true;
        return std::nullopt;
    }
    if (!extendedAttributesRefused()) {
        if (std::optional<QByteArray> value = extendedAttribute(local, attribute))
            return value;
        if (!isAttributeAbsence(errno)) {
            if (failed)
                *failed = true;
            return std::nullopt;
        }
    } else if (!exists(local)) {
        if (failed)
            *failed = true;
        return std::nullopt;
    }
    const std::optional<AppleDouble> ad = readSideFile(path);
    if (!ad) {
        if (failed)
            *failed = true;
        return std::nullopt;
    }
    if (const QByteArray* entry = ad->entry(id))
        return *entry;
    return std::nullopt;
}

// Stores one entry; empty bytes remove it from both places.
bool writeEntry(const QString& path, const char* attribute, uint32_t id, const QByteArray& bytes)
{
    const QByteArray local = bytesOf(path);
    if (!exists(local))
        return false;
    const bool attributes = !extendedAttributesRefused();
    if (bytes.isEmpty()) {
        bool ok = !attributes || removeExtendedAttribute(local, attribute);
        if (sideHasEntry(path, id))
            ok = setSideEntry(path, id, QByteArray()) && ok;
        return ok;
    }
    if (attributes) {
        if (setExtendedAttribute(local, attribute, bytes)) {
            // An older copy in a side file would only mislead other readers.
            if (sideHasEntry(path, id))
                setSideEntry(path, id, QByteArray());
            return true;
        }
        if (!isAttributeRefusal(errno))
            return false;
    }
    if (!setSideEntry(path, id, bytes))
        return false;
    // The attribute is read first, so a stale one must go.
    return !attributes || removeExtendedAttribute(local, attribute);
}

// Changes the stored Finder info in place; false (and nothing written) when the stored one
// cannot be read, so that an edit never replaces what it could not see.
template <class Edit>
bool editFinderInfo(const QString& path, Edit edit)
{
    bool failed = false;
    const std::optional<QByteArray> bytes = readEntry(path, kFinderInfoAttribute, kEntryFinderInfo, &failed);
    if (failed)
        return false;
    FinderInfo info = bytes ? FinderInfo::fromBytes(*bytes).value_or(FinderInfo()) : FinderInfo();
    edit(info);
    return setFinderInfo(path, info);
}

} // namespace

std::optional<FinderInfo> finderInfo(const QString& path)
{
    const std::optional<QByteArray> bytes = readEntry(path, kFinderInfoAttribute, kEntryFinderInfo);
    if (!bytes)
        return std::nullopt;
    return FinderInfo::fromBytes(*bytes);
}

bool setFinderInfo(const QString& path, const FinderInfo& info)
{
    return writeEntry(path, kFinderInfoAttribute, kEntryFinderInfo, info.isEmpty() ? QByteArray() : info.bytes());
}

bool setFinderFlags(const QString& path, uint16_t flags, bool on)
{
    return editFinderInfo(path, [&](FinderInfo& info) { info.setFlag(flags, on); });
}

bool setFileType(const QString& path, uint32_t type)
{
    return editFinderInfo(path, [&](FinderInfo& info) { info.setFileType(type); });
}

std::optional<QByteArray> resourceForkData(const QString& path)
{
    return readEntry(path, kResourceForkAttribute, kEntryResourceFork);
}

bool setResourceForkData(const QString& path, const QByteArray& data)
{
    return writeEntry(path, kResourceForkAttribute, kEntryResourceFork, data);
}

std::optional<ResourceMap> readResourceMap(const QString& path)
{
    bool failed = false;
    const std::optional<QByteArray> bytes = readEntry(path, kResourceForkAttribute, kEntryResourceFork, &failed);
    if (failed)
        return std::nullopt;
    if (!bytes) // no fork at all is an empty one
        return ResourceMap();
    return ResourceMap::fromData(*bytes);
}

bool writeResourceMap(const QString& path, const ResourceMap& map)
{
    if (map.isEmpty())
        return setResourceForkData(path, QByteArray());
    const QByteArray bytes = map.data();
    if (bytes.isEmpty())
        return false;
    return setResourceForkData(path, bytes);
}

} // namespace FileMetadata
