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
#include <vector>

namespace FileMetadata {

inline constexpr const char* kFinderInfoAttribute = "user.com.apple.FinderInfo";
inline constexpr const char* kResourceForkAttribute = "user.com.apple.ResourceFork";
inline constexpr int kFinderInfoLength = 32;

// Finder flags: the big-endian word at offset 8 of a file's Finder info.
enum FinderFlags : uint16_t {
    kIsOnDesk = 0x0001,
    kColor = 0x000E, // the label, three bits
    kIsShared = 0x0040,
    kHasNoINITs = 0x0080,
    kHasBeenInited = 0x0100,
    kHasCustomIcon = 0x0400,
    kIsStationery = 0x0800,
    kNameLocked = 0x1000,
    kHasBundle = 0x2000,
    kIsInvisible = 0x4000,
    kIsAlias = 0x8000,
};

// A four-character code from its four characters (the first in the most significant byte);
// 0 unless the text is exactly four Latin-1 characters.
uint32_t fourCharCode(const QString& text);
// The four characters of a code, as Latin-1.
QString fourCharString(uint32_t code);

// The 32 bytes of a file's Finder info: type code, creator code, Finder flags, location,
// reserved word, then the extended info (icon ID, script, extended flags, comment ID, put-away).
class FinderInfo {
public:
    FinderInfo() : bytes_(kFinderInfoLength, '\0') {}
    // Null when the bytes are fewer than 32; bytes beyond 32 are ignored.
    static std::optional<FinderInfo> fromBytes(const QByteArray& bytes);

    const QByteArray& bytes() const { return bytes_; }
    bool isEmpty() const; // all 32 bytes zero

    uint32_t fileType() const { return word32(0); }
    void setFileType(uint32_t code) { setWord32(0, code); }
    uint32_t creator() const { return word32(4); }
    void setCreator(uint32_t code) { setWord32(4, code); }
    uint16_t flags() const { return word16(8); }
    void setFlags(uint16_t flags) { setWord16(8, flags); }
    bool hasFlag(uint16_t flag) const { return (flags() & flag) == flag; }
    void setFlag(uint16_t flag, bool on) { setFlags(on ? flags() | flag : flags() & ~flag); }
    // The label number 0…7 (the colour bits of the flags).
    int label() const { return (flags() & kColor) >> 1; }
    void setLabel(int label) { setFlags(uint16_t((flags() & ~kColor) | ((label & 7) << 1))); }

private:
    uint32_t word32(int offset) const;
    void setWord32(int offset, uint32_t value);
    uint16_t word16(int offset) const;
    void setWord16(int offset, uint16_t value);
    QByteArray bytes_;
};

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

// The file's resource fork parsed: an empty map when it has none; nothing when the stored
// fork is not well-formed (so that a writer never replaces what it cannot read).
std::optional<ResourceMap> readResourceMap(const QString& path);
// Stores the map; an empty map removes the fork.
bool writeResourceMap(const QString& path, const ResourceMap& map);

// The AppleDouble side file that stands for the file's metadata where attributes are refused.
QString appleDoublePath(const QString& path);

// For tests: treat every file system as one that refuses extended attributes.
void setExtendedAttributesRefusedForTesting(bool refused);

} // namespace FileMetadata
