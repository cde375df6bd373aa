#pragma once
// The recorded orientation in EXIF data: a TIFF-structured block (byte order, IFD0), as
// JPEG carries it in its APP1 segment after "Exif\0\0" and WebP and PNG in a chunk of its own.
#include <cstddef>
#include <cstdint>

namespace codecs::exif {

// Orientation 1…8 of IFD0 of a TIFF-structured block; 1 when absent or unreadable.
int orientationFromTIFF(const uint8_t* p, size_t n);
// The same for an APP1 payload, which must begin "Exif\0\0".
int orientationFromAPP1(const uint8_t* p, size_t n);
// The same for a chunk of EXIF data: the block itself, or (as some writers put it) the block
// after "Exif\0\0".
int orientationFromChunk(const uint8_t* p, size_t n);

} // namespace codecs::exif
