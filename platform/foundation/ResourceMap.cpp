/*
 * Parses a resource fork into one flat vector of resources and lays that vector out as a fork
 * again. fromData tests offsets and lengths against the fork, or against its data and map
 * sections, before reading through them, and gives up at the first that does not fit. data
 * rebuilds everything from the vector, grouped by type in the order types reports, so the spacing
 * of a parsed fork is not kept. Lookups and edits scan the vector and rely on each pair of type
 * and ID occurring once.
 */
#include "platform/foundation/ResourceMap.h"

#include <QtEndian>

#include "platform/foundation/ByteOrder.h"

#include <algorithm>

namespace FileMetadata {
namespace {

constexpr int kForkHeader = 256;     // the 16-byte header, then reserved space
constexpr int kMapHeader = 28;       // header copy, handle, file reference, attributes, offsets
constexpr int kTypeEntry = 8;
constexpr int kReferenceEntry = 12;
constexpr uint32_t kMaxDataOffset = 0xFFFFFF; // reference data offsets have 24 bits

uint32_t readBE32(const char* p) { return qFromBigEndian<quint32>(p); }
uint16_t readBE16(const char* p) { return qFromBigEndian<quint16>(p); }
// Bytes 01 02 03 give 0x0102 << 8 | 0x03 = 0x010203. The cast to uint8_t keeps a low byte of 0x80
// or more from sign-extending over the upper bits where char is signed.
uint32_t readBE24(const char* p) { return uint32_t(readBE16(p)) << 8 | uint8_t(p[2]); }

void appendBE32(QByteArray& out, uint32_t v) { appendBigEndian(out, v); }
void appendBE16(QByteArray& out, uint16_t v) { appendBigEndian(out, v); }
// Bits above the low 24 are dropped silently, so data keeps its offsets within kMaxDataOffset
// before calling this.
void appendBE24(QByteArray& out, uint32_t v)
{
    appendBE16(out, uint16_t(v >> 8));
    out.append(char(v));
}

} // namespace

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
    // The 32-bit fields are held in 64 bits so that these sums cannot wrap and slip past the test.
    // A map needs at least 30 bytes: its 28-byte header and the 2-byte type count.
    if (dataOffset + dataLength > uint64_t(size) || mapOffset + mapLength > uint64_t(size) ||
        mapLength < kMapHeader + 2)
        return std::nullopt;
    const char* m = p + mapOffset;
    const uint32_t typeListOffset = readBE16(m + 24), nameListOffset = readBE16(m + 26);
    if (typeListOffset + 2 > mapLength || nameListOffset > mapLength)
        return std::nullopt;
    const char* typeList = m + typeListOffset;
    // A stored 0 means one type; a stored 0xFFFF wraps to zero types, which is how data writes an
    // empty map.
    const int typeCount = (readBE16(typeList) + 1) & 0xFFFF; // stored as count − 1
    if (typeListOffset + 2 + uint64_t(typeCount) * kTypeEntry > mapLength)
        return std::nullopt;
    for (int t = 0; t < typeCount; ++t) {
        const char* te = typeList + 2 + t * kTypeEntry;
        const uint32_t type = readBE32(te);
        const int refCount = readBE16(te + 4) + 1;
        // Reference list offsets count from the type list, not from the map: a type list at 28 and
        // an offset of 10 put the list at byte 38 of the map.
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
            // This offset counts from the data section and leads to the 4-byte length in front of
            // the content. The length field has to fit before it is read, and then the content
            // behind it.
            const uint64_t at = readBE24(re + 5);
            if (at + 4 > dataLength)
                return std::nullopt;
            const uint64_t length = readBE32(p + dataOffset + at);
            if (at + 4 + length > dataLength)
                return std::nullopt;
            res.data = bytes.mid(qsizetype(dataOffset + at + 4), qsizetype(length));
            // 0xFFFF marks a resource without a name, which stays distinct from one whose name has
            // zero length.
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
    // ordered, dataOffsets and nameOffsets run in parallel: position i in each belongs to the same
    // resource, and the reference entries below depend on that.
    std::vector<const Resource*> ordered;
    std::vector<uint32_t> dataOffsets;
    for (uint32_t type : typeOrder)
        for (const Resource& r : resources_)
            if (r.type == type) {
                // The limit applies to where a resource starts, not where it ends, so the last one
                // may reach past it.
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
        // The cast may truncate once the list has outgrown 16 bits, but the size test below then
        // rejects the whole layout. That test also keeps a real name from landing on 0xFFFF, since
        // its length byte alone would bring the list to 65536 bytes.
        nameOffsets.push_back(uint16_t(names.size()));
        names.append(char(uint8_t(name.size())));
        names.append(name);
    }
    const uint64_t typeListSize = 2 + uint64_t(typeOrder.size()) * kTypeEntry;
    const uint64_t refListSize = uint64_t(ordered.size()) * kReferenceEntry;
    // One type with one resource takes 2 + 8 bytes of type list and 12 of references, so names
    // start at 28 + 10 + 12 = 50. Holding this offset to 16 bits also keeps the reference list
    // offsets written below in range, as they are smaller.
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
        // Each listed type comes from an existing resource, so the count is at least 1 and count −
        // 1 cannot go negative.
        int count = 0;
        for (const Resource* r : ordered)
            count += r->type == type;
        appendBE32(map, type);
        appendBE16(map, uint16_t(count - 1));
        appendBE16(map, uint16_t(refOffset));
        refOffset += uint64_t(count) * kReferenceEntry;
    }
    // ordered was filled type by type, so these entries fall into the same consecutive groups that
    // the offsets in the type list describe.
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
    // Zeros fill the header up to 256 bytes, so that the data section begins where dataOffset
    // says.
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

// The pointer leads into the vector; adding or removing a resource can leave it dangling, so it
// should not be kept across setData or remove.
const ResourceMap::Resource* ResourceMap::resource(uint32_t type, int16_t id) const
{
    for (const Resource& r : resources_)
        if (r.type == type && r.id == id)
            return &r;
    return nullptr;
}

// Hands out a QByteArray of its own, so the result outlives later edits. A resource with empty
// data gives an empty value, not an absent one.
std::optional<QByteArray> ResourceMap::dataForType(uint32_t type, int16_t id) const
{
    if (const Resource* r = resource(type, id))
        return r->data;
    return std::nullopt;
}

// A replaced resource keeps its place and attributes, and its old name when none is given. A new
// one goes to the end with attributes 0. Names are cut to 255 bytes because the fork stores their
// length in one byte.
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
            // Erasing invalidates the iterator, so the loop must end here; with unique pairs there
            // is nothing further to find.
            resources_.erase(it);
            return true;
        }
    return false;
}

} // namespace FileMetadata
