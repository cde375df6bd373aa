#pragma once
// HEIF and AVIF through libheif: the primary picture, with the container's own rotation,
// mirroring and crop applied (so its orientation is always 1), and its ICC profile.
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::heif {

bool matches(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);

} // namespace codecs::heif
