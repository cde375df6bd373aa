#pragma once
// GIF through giflib: the first frame on the logical screen, with its transparent index;
// written through a palette that libimagequant builds.
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::gif {

bool matches(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);
// Pixels less than half opaque become the transparent index; the others are made opaque. A
// `mark` goes into a comment extension before the picture.
QByteArray encode(const PixelView& pixels, const QByteArray& mark = {});

} // namespace codecs::gif
