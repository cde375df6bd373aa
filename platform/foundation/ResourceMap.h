#pragma once
// A resource fork in memory, and its layout on disk.
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

namespace FileMetadata {

// A resource fork in memory: typed, numbered resources with optional names, in the
// platform's layout (header, data, map with type list, reference lists and name list).
class ResourceMap {
public:
    struct Resource {
        uint32_t type = 0;
        int16_t id = 0;
        std::optional<QByteArray> name; // a Pascal string's bytes, at most 255
        uint8_t attributes = 0;
        QByteArray data;
    };

    // Parses a resource fork; empty bytes give an empty map. Null when the bytes are not a
    // well-formed resource fork.
    static std::optional<ResourceMap> fromData(const QByteArray& data);
    // The fork in the platform's layout; empty when the map could not be laid out (a
    // resource beyond the format's 16 MB of data or 64 KB of map). An empty map gives the
    // layout of an empty fork.
    QByteArray data() const;

    bool isEmpty() const { return resources_.empty(); }
    // The types present, in the order they were first added.
    std::vector<uint32_t> types() const;
    // The IDs of one type, in order.
    std::vector<int16_t> ids(uint32_t type) const;
    const Resource* resource(uint32_t type, int16_t id) const;
    std::optional<QByteArray> dataForType(uint32_t type, int16_t id) const;
    // Adds the resource, or replaces the data (and name, when one is given) of an existing one.
    void setData(uint32_t type, int16_t id, const QByteArray& data,
                 const std::optional<QByteArray>& name = std::nullopt);
    // True when the resource existed.
    bool remove(uint32_t type, int16_t id);
    const std::vector<Resource>& resources() const { return resources_; }

private:
    std::vector<Resource> resources_;
};

} // namespace FileMetadata
