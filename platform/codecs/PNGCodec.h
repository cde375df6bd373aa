#pragma once
// PNG through libpng: every colour type and depth (16-bit scaled to 8, palettes, grey,
// tRNS), gAMA, and iCCP through lcms2. Plain 8-bit RGB and RGBA drawn small, how most large
// PNGs come, are inflated by ISA-L and unfiltered here instead (PNGRowFilters.h).
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::png {

bool matches(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);
// The roads a reduced decode of plain rows (8-bit RGB or RGBA, not interlaced, nothing to
// convert) may take, for tests and fuzzing that compare them: ISA-L's inflate, and zlib's where
// ISA-L refuses the stream (the one decode() takes); either alone; or libpng's, which every
// other PNG takes. All give the same pixels where they read the file.
enum class PlainRoad { Fastest, Isal, Zlib, Library };
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out, PlainRoad road);
// RGBA with alpha un-premultiplied, or RGB when every pixel is opaque; the texts go into
// tEXt chunks before the pixels.
QByteArray encode(const PixelView& pixels, const TextChunks& texts);

} // namespace codecs::png
