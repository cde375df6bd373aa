#pragma once
// PNG through libpng: every colour type and depth (16-bit scaled to 8, palettes, grey,
// tRNS), gAMA, and iCCP through lcms2.
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::png {

bool matches(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);
// RGBA with alpha un-premultiplied, or RGB when every pixel is opaque; the texts go into
// tEXt chunks before the pixels.
QByteArray encode(const PixelView& pixels, const TextChunks& texts);

} // namespace codecs::png
