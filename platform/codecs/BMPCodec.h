#pragma once
// Windows bitmaps, read and written here: uncompressed 1, 4, 8 (palette), 16, 24 and 32 bits,
// bit-field masks, bottom-up and top-down rows, run-length 8 and 4 bits (what the runs leave
// unset is transparent). Every size is checked against the bytes.
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::bmp {

bool matches(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);
// 32-bit with an alpha mask when some pixel is transparent, 24-bit otherwise.
QByteArray encode(const PixelView& pixels);

} // namespace codecs::bmp
