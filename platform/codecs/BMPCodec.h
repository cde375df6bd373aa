#pragma once
// Windows and OS/2 bitmaps, read and written here: uncompressed 1, 4, 8 (palette), 16, 24 and
// 32 bits, bit-field masks, bottom-up and top-down rows, run-length 8 and 4 bits (what the runs
// leave unset is transparent), OS/2 2.x headers cut short. Every size is checked against the
// bytes.
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::bmp {

bool matches(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);
// A bitmap embedded without its file header, as icons hold one: the info header at `p`, the
// colour table and the rows right after it. `heightHoldsMask`: the stated height counts a
// mask of as many rows below the colour rows, and only those are read.
struct EmbeddedLayout {
    int64_t width = 0, height = 0;
    int bitsPerPixel = 0;
    // Just past the colour rows; 0 when run-length data leaves that open.
    int64_t end = 0;
};
std::optional<EmbeddedLayout> embeddedLayout(const uint8_t* p, int64_t n, bool heightHoldsMask);
// Whether its own pixels are transparent anywhere (32-bit alpha, rows that runs leave unset).
bool embeddedHasAlpha(const uint8_t* p, int64_t n, bool heightHoldsMask);
bool decodeEmbedded(const uint8_t* p, int64_t n, bool heightHoldsMask, Raster& out);
// 32-bit with an alpha mask when some pixel is transparent, 24-bit otherwise.
QByteArray encode(const PixelView& pixels);

} // namespace codecs::bmp
