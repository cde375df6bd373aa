#pragma once
// The row filters of PNG pixel data undone, for the plain rows that the PNG reader inflates
// itself (8-bit RGB and RGBA).
#include <cstddef>
#include <cstdint>

namespace codecs::png {

// Undoes the filters of `count` rows `stride` apart in place, each row its filter byte and then
// stride - 1 bytes of pixels of `bpp` (3 or 4) bytes; `above` is the row before the first (its
// filter byte first too; zeros above the picture's first row). False for a filter the format
// does not have.
bool unfilterRows(uint8_t* first, size_t count, size_t stride, const uint8_t* above, int bpp);

} // namespace codecs::png
