#pragma once
// HEIF and AVIF through libheif, a shared module opened with the first such file (without it
// they are unreadable): the primary picture, with the container's own crop, rotation
// and mirroring applied in the file's order (so its orientation is always 1), monochrome luma
// in the range the file gives, and its ICC profile. Files branded as image sequences are read
// when a still-image brand is among their compatible ones.
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::heif {

bool matches(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);

} // namespace codecs::heif
