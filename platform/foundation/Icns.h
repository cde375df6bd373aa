#pragma once
// The 'icns' icon family: a big-endian 'icns' header with the total length, then members,
// each a four-character type, its length (header included) and its data. The members
// written here hold PNG pictures.
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

namespace Icns {

inline constexpr uint32_t kFamilyType = 0x69636E73; // 'icns'

struct Member {
    uint32_t type = 0;
    QByteArray data;
};

// A PNG member kind: its type, the picture's side in pixels, and whether it belongs to the
// newer, higher-resolution kinds (256 pixels and up, and the double-density forms).
struct PNGMemberKind {
    uint32_t type;
    int pixels;
    bool highResolution;
};
// The PNG member kinds, smallest first.
const std::vector<PNGMemberKind>& pngMemberKinds();

// The family holding the members in order; empty when it would exceed the format's
// 32-bit lengths.
QByteArray family(const std::vector<Member>& members);
// The members of a family, or nothing when the bytes are no well-formed family.
std::optional<std::vector<Member>> members(const QByteArray& family);

} // namespace Icns
