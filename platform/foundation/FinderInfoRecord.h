#pragma once
// The 32 bytes of a file's Finder info, in the platform's layout: type code, creator code,
// Finder flags, location, reserved word, then the extended info (icon ID, script, extended
// flags, comment ID, put-away folder). All words big-endian.
#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <optional>

namespace FileMetadata {

inline constexpr int kFinderInfoLength = 32;

// Finder flags: the word at offset 8.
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

class FinderInfo {
public:
    FinderInfo() : bytes_(kFinderInfoLength, '\0') {}
    // Null when the bytes are fewer than 32; bytes beyond 32 are ignored.
    static std::optional<FinderInfo> fromBytes(const QByteArray& bytes);

    const QByteArray& bytes() const { return bytes_; }
    bool isEmpty() const; // all 32 bytes zero

    uint32_t fileType() const { return word<uint32_t>(0); }
    void setFileType(uint32_t code) { setWord<uint32_t>(0, code); }
    uint32_t creator() const { return word<uint32_t>(4); }
    void setCreator(uint32_t code) { setWord<uint32_t>(4, code); }
    uint16_t flags() const { return word<uint16_t>(8); }
    void setFlags(uint16_t flags) { setWord<uint16_t>(8, flags); }
    bool hasFlag(uint16_t flag) const { return (flags() & flag) == flag; }
    void setFlag(uint16_t flag, bool on) { setFlags(on ? flags() | flag : flags() & ~flag); }
    // The label number 0…7 (the colour bits of the flags).
    int label() const { return (flags() & kColor) >> 1; }
    void setLabel(int label) { setFlags(uint16_t((flags() & ~kColor) | ((label & 7) << 1))); }

private:
    template <class T>
    T word(int offset) const { return qFromBigEndian<T>(bytes_.constData() + offset); }
    template <class T>
    void setWord(int offset, T value) { qToBigEndian(value, bytes_.data() + offset); }
    QByteArray bytes_;
};

} // namespace FileMetadata
