#pragma once
// Windows icons and cursors, read here: a directory of entries, each the same picture at one
// size and depth, stored as a PNG or as a bitmap (1, 4, 8, 24 or 32 bits) with a mask of one
// bit a pixel that makes the pixels it sets transparent (32-bit entries carry alpha instead).
// The largest entry is the picture; drawn smaller, the smallest entry that still covers the
// extent asked for is read in its place.
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::ico {

bool matchesIcon(const QByteArray& data);
bool matchesCursor(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);

} // namespace codecs::ico
