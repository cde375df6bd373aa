#pragma once
// WebP through libwebp: scaled decoding of still pictures, the first frame of animations,
// the ICCP profile.
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::webp {

bool matches(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);

} // namespace codecs::webp
