#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/NSFileManager.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace FileMetadata {

namespace {

bool g_attributesRefused = false;

uint32_t readBE32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

uint32_t readBE24(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 16 | uint32_t(u[1]) << 8 | uint32_t(u[2]);
}

uint16_t readBE16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint16_t(u[0] << 8 | u[1]);
}

void appendBE32(QByteArray& out, uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void appendBE24(QByteArray& out, uint32_t v)
{
    const char b[3] = {char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 3);
}

void appendBE16(QByteArray& out, uint16_t v)
{
    const char b[2] = {char(v >> 8), char(v)};
    out.append(b, 2);
}

void writeBE32At(QByteArray& out, qsizetype at, uint32_t v)
{
    out[at] = char(v >> 24);
    out[at + 1] = char(v >> 16);
    out[at + 2] = char(v >> 8);
    out[at + 3] = char(v);
}

QByteArray localPath(const QString& path)
{
    return QFile::encodeName(path);
}

bool exists(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0;
}

// Errors by which a file system says it will not keep this attribute (no user attributes
// at all, none on this kind of file, or no room for a value of this size).
bool isRefusal(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == ENOSPC ||
           error == E2BIG || error == ERANGE;
}

// Reads an attribute. Nothing with errno set when it is absent or cannot be read.
std::optional<QByteArray> getAttribute(const QByteArray& path, const char* name)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path.constData(), name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(qsizetype(size), '\0');
        const ssize_t got = ::getxattr(path.constData(), name, value.data(), size_t(size));
        if (got >= 0) {
            value.truncate(qsizetype(got));
            return value;
        }
        if (errno != ERANGE) // the value grew in between: ask again
            return std::nullopt;
    }
    return std::nullopt;
}

// ---- AppleDouble side files --------------------------------------------------------------

constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleVersion = 0x00020000;
constexpr uint32_t kEntryResourceFork = 2;
constexpr uint32_t kEntryFinderInfo = 9;
constexpr int kAppleDoubleHeader = 26; // magic, version, filler, entry count
// A resource fork holds at most 16 MB of data; a side file far beyond that is no side file.
constexpr off_t kMaxSideFileSize = off_t(64) << 20;

struct AppleDouble {
    QByteArray filler = QByteArray(16, '\0');
    std::vector<std::pair<uint32_t, QByteArray>> entries;

    static std::optional<AppleDouble> parse(const QByteArray& bytes)
    {
        if (bytes.size() < kAppleDoubleHeader || readBE32(bytes.constData()) != kAppleDoubleMagic ||
            readBE32(bytes.constData() + 4) != kAppleDoubleVersion)
            return std::nullopt;
        AppleDouble ad;
        ad.filler = bytes.mid(8, 16);
        const int count = readBE16(bytes.constData() + 24);
        if (kAppleDoubleHeader + qsizetype(count) * 12 > bytes.size())
            return std::nullopt;
        for (int i = 0; i < count; ++i) {
            const char* e = bytes.constData() + kAppleDoubleHeader + i * 12;
            const uint32_t id = readBE32(e), offset = readBE32(e + 4), length = readBE32(e + 8);
            if (uint64_t(offset) + length > uint64_t(bytes.size()))
                return std::nullopt;
            ad.entries.emplace_back(id, bytes.mid(offset, length));
        }
        return ad;
    }

    QByteArray serialize() const
    {
        QByteArray out;
        appendBE32(out, kAppleDoubleMagic);
        appendBE32(out, kAppleDoubleVersion);
        out.append(filler.leftJustified(16, '\0', true));
        appendBE16(out, uint16_t(entries.size()));
        uint32_t offset = uint32_t(kAppleDoubleHeader + entries.size() * 12);
        for (const auto& [id, data] : entries) {
            appendBE32(out, id);
            appendBE32(out, offset);
            appendBE32(out, uint32_t(data.size()));
            offset += uint32_t(data.size());
        }
        for (const auto& entry : entries)
            out.append(entry.second);
        return out;
    }

    const QByteArray* entry(uint32_t id) const
    {
        for (const auto& e : entries)
            if (e.first == id)
                return &e.second;
        return nullptr;
    }
};

// The side file's contents; an empty record when there is none; nothing when the file
// exists but is no AppleDouble file or cannot be read.
std::optional<AppleDouble> readSideFile(const QByteArray& sidePath)
{
    struct stat st;
    if (::lstat(sidePath.constData(), &st) != 0)
        return errno == ENOENT ? std::optional<AppleDouble>(AppleDouble{}) : std::nullopt;
    // Only a plain file of a sane size: a link could make us read (and then replace) a
    // file that is not this one's side file.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxSideFileSize)
        return std::nullopt;
    QFile file(QFile::decodeName(sidePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return AppleDouble::parse(file.readAll());
}

bool storeSideFile(const QByteArray& sidePath, const AppleDouble& ad)
{
    bool hasData = false;
    for (const auto& e : ad.entries)
        hasData = hasData || !e.second.isEmpty();
    if (!hasData)
        return ::unlink(sidePath.constData()) == 0 || errno == ENOENT;
    struct stat st;
    mode_t mode;
    if (::stat(sidePath.constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    return writeToFile(ad.serialize(), QFile::decodeName(sidePath), true, unsigned(mode));
}

// Replaces (or, with empty bytes, removes) one entry of the side file.
bool setSideEntry(const QString& path, uint32_t id, const QByteArray& bytes)
{
    const QByteArray side = localPath(appleDoublePath(path));
    std::optional<AppleDouble> ad = readSideFile(side);
    if (!ad) // never overwrite a side file we cannot read
        return false;
    bool found = false;
    for (auto it = ad->entries.begin(); it != ad->entries.end();) {
        if (it->first != id) {
            ++it;
            continue;
        }
        if (found || bytes.isEmpty()) {
            it = ad->entries.erase(it);
            continue;
        }
        if (id == kEntryFinderInfo && it->second.size() > kFinderInfoLength)
            it->second.replace(0, kFinderInfoLength, bytes); // keep what follows the 32 bytes
        else
            it->second = bytes;
        found = true;
        ++it;
    }
    if (!found && !bytes.isEmpty()) {
        // The platform puts the Finder info first and the resource fork last.
        if (id == kEntryFinderInfo)
            ad->entries.insert(ad->entries.begin(), {id, bytes});
        else
            ad->entries.emplace_back(id, bytes);
    }
    return storeSideFile(side, *ad);
}

bool sideHasEntry(const QString& path, uint32_t id)
{
    const std::optional<AppleDouble> ad = readSideFile(localPath(appleDoublePath(path)));
    return ad && ad->entry(id);
}

// One entry: the attribute when there is one, else the side file's entry. Nothing when the
// file has neither; `failed` tells apart an entry that is there but cannot be read.
std::optional<QByteArray> readEntry(const QString& path, const char* attribute, uint32_t id,
                                    bool* failed = nullptr)
{
    if (failed)
        *failed = false;
    const QByteArray local = localPath(path);
    if (!g_attributesRefused) {
        if (std::optional<QByteArray> value = getAttribute(local, attribute))
            return value;
        if (errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EPERM) {
            if (failed)
                *failed = true;
            return std::nullopt;
        }
    } else if (!exists(local)) {
        if (failed)
            *failed = true;
        return std::nullopt;
    }
    const std::optional<AppleDouble> ad = readSideFile(localPath(appleDoublePath(path)));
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
    if (path.isEmpty())
        return false;
    const QByteArray local = localPath(path);
    if (!exists(local))
        return false;
    if (bytes.isEmpty()) {
        bool ok = true;
        if (!g_attributesRefused && ::removexattr(local.constData(), attribute) != 0)
            ok = errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EPERM;
        if (sideHasEntry(path, id))
            ok = setSideEntry(path, id, QByteArray()) && ok;
        return ok;
    }
    if (!g_attributesRefused) {
        if (::setxattr(local.constData(), attribute, bytes.constData(), size_t(bytes.size()), 0) == 0) {
            // An older copy in a side file would only mislead other readers.
            if (sideHasEntry(path, id))
                setSideEntry(path, id, QByteArray());
            return true;
        }
        if (!isRefusal(errno))
            return false;
    }
    if (!setSideEntry(path, id, bytes))
        return false;
    // The attribute is read first, so a stale one must go.
    if (!g_attributesRefused && ::removexattr(local.constData(), attribute) != 0 && errno != ENODATA &&
        errno != ENOTSUP && errno != EOPNOTSUPP && errno != EPERM)
        return false;
    return true;
}

// ---- resource fork layout ------------------------------------------------------------------

constexpr int kForkHeader = 256;     // the 16-byte header, then reserved space
constexpr int kMapHeader = 28;       // header copy, handle, file reference, attributes, offsets
constexpr int kTypeEntry = 8;
constexpr int kReferenceEntry = 12;
constexpr uint32_t kMaxDataOffset = 0xFFFFFF; // reference data offsets have 24 bits

} // namespace

uint32_t fourCharCode(const QString& text)
{
    if (text.size() != 4)
        return 0;
    uint32_t code = 0;
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return 0;
        code = code << 8 | c.unicode();
    }
    return code;
}

QString fourCharString(uint32_t code)
{
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.append(QChar(char16_t((code >> shift) & 0xFF)));
    return s;
}

// ---- Finder info -----------------------------------------------------------------------------

std::optional<FinderInfo> FinderInfo::fromBytes(const QByteArray& bytes)
{
    if (bytes.size() < kFinderInfoLength)
        return std::nullopt;
    FinderInfo info;
    info.bytes_ = bytes.left(kFinderInfoLength);
    return info;
}

bool FinderInfo::isEmpty() const
{
    for (char c : bytes_)
        if (c)
            return false;
    return true;
}

uint32_t FinderInfo::word32(int offset) const
{
    return readBE32(bytes_.constData() + offset);
}

void FinderInfo::setWord32(int offset, uint32_t value)
{
    writeBE32At(bytes_, offset, value);
}

uint16_t FinderInfo::word16(int offset) const
{
    return readBE16(bytes_.constData() + offset);
}

void FinderInfo::setWord16(int offset, uint16_t value)
{
    bytes_[offset] = char(value >> 8);
    bytes_[offset + 1] = char(value);
}

std::optional<FinderInfo> finderInfo(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> bytes = readEntry(path, kFinderInfoAttribute, kEntryFinderInfo);
    if (!bytes)
        return std::nullopt;
    return FinderInfo::fromBytes(*bytes);
}

bool setFinderInfo(const QString& path, const FinderInfo& info)
{
    return writeEntry(path, kFinderInfoAttribute, kEntryFinderInfo,
                      info.isEmpty() ? QByteArray() : info.bytes());
}

namespace {

// Changes the stored Finder info in place; false (and nothing written) when the stored one
// cannot be read, so that an edit never replaces what it could not see.
template <class Edit>
bool editFinderInfo(const QString& path, Edit edit)
{
    if (path.isEmpty())
        return false;
    bool failed = false;
    const std::optional<QByteArray> bytes =
        readEntry(path, kFinderInfoAttribute, kEntryFinderInfo, &failed);
    if (failed)
        return false;
    FinderInfo info = bytes ? FinderInfo::fromBytes(*bytes).value_or(FinderInfo()) : FinderInfo();
    edit(info);
    return setFinderInfo(path, info);
}

} // namespace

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
    if (path.isEmpty())
        return std::nullopt;
    return readEntry(path, kResourceForkAttribute, kEntryResourceFork);
}

bool setResourceForkData(const QString& path, const QByteArray& data)
{
    return writeEntry(path, kResourceForkAttribute, kEntryResourceFork, data);
}

// ---- ResourceMap -----------------------------------------------------------------------------

std::optional<ResourceMap> ResourceMap::fromData(const QByteArray& bytes)
{
    ResourceMap map;
    if (bytes.isEmpty())
        return map;
    const qsizetype size = bytes.size();
    if (size < 16)
        return std::nullopt;
    const char* p = bytes.constData();
    const uint64_t dataOffset = readBE32(p), mapOffset = readBE32(p + 4);
    const uint64_t dataLength = readBE32(p + 8), mapLength = readBE32(p + 12);
    if (dataOffset + dataLength > uint64_t(size) || mapOffset + mapLength > uint64_t(size) ||
        mapLength < kMapHeader + 2)
        return std::nullopt;
    const char* m = p + mapOffset;
    const uint32_t typeListOffset = readBE16(m + 24), nameListOffset = readBE16(m + 26);
    if (typeListOffset + 2 > mapLength || nameListOffset > mapLength)
        return std::nullopt;
    const char* typeList = m + typeListOffset;
    const int typeCount = (readBE16(typeList) + 1) & 0xFFFF; // stored as count − 1
    if (typeListOffset + 2 + uint64_t(typeCount) * kTypeEntry > mapLength)
        return std::nullopt;
    for (int t = 0; t < typeCount; ++t) {
        const char* te = typeList + 2 + t * kTypeEntry;
        const uint32_t type = readBE32(te);
        const int refCount = readBE16(te + 4) + 1;
        const uint64_t refList = uint64_t(typeListOffset) + readBE16(te + 6);
        if (refList + uint64_t(refCount) * kReferenceEntry > mapLength)
            return std::nullopt;
        for (int r = 0; r < refCount; ++r) {
            const char* re = m + refList + r * kReferenceEntry;
            Resource res;
            res.type = type;
            res.id = int16_t(readBE16(re));
            const uint16_t nameOffset = readBE16(re + 2);
            res.attributes = uint8_t(re[4]);
            const uint64_t at = readBE24(re + 5);
            if (at + 4 > dataLength)
                return std::nullopt;
            const uint64_t length = readBE32(p + dataOffset + at);
            if (at + 4 + length > dataLength)
                return std::nullopt;
            res.data = bytes.mid(qsizetype(dataOffset + at + 4), qsizetype(length));
            if (nameOffset != 0xFFFF) {
                const uint64_t nameAt = uint64_t(nameListOffset) + nameOffset;
                if (nameAt + 1 > mapLength)
                    return std::nullopt;
                const int nameLength = uint8_t(m[nameAt]);
                if (nameAt + 1 + nameLength > mapLength)
                    return std::nullopt;
                res.name = QByteArray(m + nameAt + 1, nameLength);
            }
            if (map.resource(res.type, res.id)) // one resource per type and ID
                return std::nullopt;
            map.resources_.push_back(std::move(res));
        }
    }
    return map;
}

QByteArray ResourceMap::data() const
{
    const std::vector<uint32_t> typeOrder = types();
    // Data section: each resource's bytes behind a 4-byte length, in map order.
    QByteArray dataSection;
    std::vector<const Resource*> ordered;
    std::vector<uint32_t> dataOffsets;
    for (uint32_t type : typeOrder)
        for (const Resource& r : resources_)
            if (r.type == type) {
                if (uint64_t(dataSection.size()) > kMaxDataOffset)
                    return {};
                ordered.push_back(&r);
                dataOffsets.push_back(uint32_t(dataSection.size()));
                appendBE32(dataSection, uint32_t(r.data.size()));
                dataSection.append(r.data);
            }
    // Name list.
    QByteArray names;
    std::vector<uint16_t> nameOffsets;
    for (const Resource* r : ordered) {
        if (!r->name) {
            nameOffsets.push_back(0xFFFF);
            continue;
        }
        const QByteArray name = r->name->left(255);
        nameOffsets.push_back(uint16_t(names.size()));
        names.append(char(uint8_t(name.size())));
        names.append(name);
    }
    const uint64_t typeListSize = 2 + uint64_t(typeOrder.size()) * kTypeEntry;
    const uint64_t refListSize = uint64_t(ordered.size()) * kReferenceEntry;
    const uint64_t nameListOffset = kMapHeader + typeListSize + refListSize;
    const uint64_t mapLength = nameListOffset + uint64_t(names.size());
    if (nameListOffset > 0xFFFF || names.size() > 0xFFFF || mapLength > 0xFFFFFFFFu)
        return {};

    const uint32_t dataOffset = kForkHeader;
    const uint32_t dataLength = uint32_t(dataSection.size());
    const uint32_t mapOffset = dataOffset + dataLength;

    QByteArray header;
    appendBE32(header, dataOffset);
    appendBE32(header, mapOffset);
    appendBE32(header, dataLength);
    appendBE32(header, uint32_t(mapLength));

    QByteArray map = header;
    appendBE32(map, 0); // handle to the next map, used in memory only
    appendBE16(map, 0); // file reference number, likewise
    appendBE16(map, 0); // fork attributes
    appendBE16(map, kMapHeader);
    appendBE16(map, uint16_t(nameListOffset));
    appendBE16(map, uint16_t(typeOrder.size() - 1)); // count − 1; 0xFFFF for none
    // Reference lists follow the type list; their offsets count from the type list.
    uint64_t refOffset = typeListSize;
    size_t index = 0;
    for (uint32_t type : typeOrder) {
        int count = 0;
        for (const Resource* r : ordered)
            count += r->type == type;
        appendBE32(map, type);
        appendBE16(map, uint16_t(count - 1));
        appendBE16(map, uint16_t(refOffset));
        refOffset += uint64_t(count) * kReferenceEntry;
    }
    for (const Resource* r : ordered) {
        appendBE16(map, uint16_t(r->id));
        appendBE16(map, nameOffsets[index]);
        map.append(char(r->attributes));
        appendBE24(map, dataOffsets[index]);
        appendBE32(map, 0); // handle, used in memory only
        ++index;
    }
    map.append(names);

    QByteArray out = header;
    out.append(QByteArray(kForkHeader - header.size(), '\0'));
    out.append(dataSection);
    out.append(map);
    return out;
}

std::vector<uint32_t> ResourceMap::types() const
{
    std::vector<uint32_t> out;
    for (const Resource& r : resources_)
        if (std::find(out.begin(), out.end(), r.type) == out.end())
            out.push_back(r.type);
    return out;
}

std::vector<int16_t> ResourceMap::ids(uint32_t type) const
{
    std::vector<int16_t> out;
    for (const Resource& r : resources_)
        if (r.type == type)
            out.push_back(r.id);
    return out;
}

const ResourceMap::Resource* ResourceMap::resource(uint32_t type, int16_t id) const
{
    for (const Resource& r : resources_)
        if (r.type == type && r.id == id)
            return &r;
    return nullptr;
}

std::optional<QByteArray> ResourceMap::dataForType(uint32_t type, int16_t id) const
{
    if (const Resource* r = resource(type, id))
        return r->data;
    return std::nullopt;
}

void ResourceMap::setData(uint32_t type, int16_t id, const QByteArray& data,
                          const std::optional<QByteArray>& name)
{
    for (Resource& r : resources_)
        if (r.type == type && r.id == id) {
            r.data = data;
            if (name)
                r.name = name->left(255);
            return;
        }
    Resource r;
    r.type = type;
    r.id = id;
    if (name)
        r.name = name->left(255);
    r.data = data;
    resources_.push_back(std::move(r));
}

bool ResourceMap::remove(uint32_t type, int16_t id)
{
    for (auto it = resources_.begin(); it != resources_.end(); ++it)
        if (it->type == type && it->id == id) {
            resources_.erase(it);
            return true;
        }
    return false;
}

std::optional<ResourceMap> readResourceMap(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    bool failed = false;
    const std::optional<QByteArray> bytes =
        readEntry(path, kResourceForkAttribute, kEntryResourceFork, &failed);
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

QString appleDoublePath(const QString& path)
{
    // Attributes belong to what a link points to, and so does the side file.
    QFileInfo info(path);
    const QString target = info.canonicalFilePath();
    if (!target.isEmpty())
        info = QFileInfo(target);
    return info.absolutePath() + QStringLiteral("/._") + info.fileName();
}

void setExtendedAttributesRefusedForTesting(bool refused)
{
    g_attributesRefused = refused;
}

} // namespace FileMetadata
