#pragma once
// Pictures and file bytes that the codec tests build on the fly.
#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "platform/graphics/NSBitmapImageRep.h"

namespace fixtures {

using Pixel = std::array<int, 4>;

// Premultiplied RGBA, w × h: the top half an opaque gradient (red across, green down, blue
// falling), the bottom-left quarter the same at alpha 128, the bottom-right quarter clear.
std::shared_ptr<NSBitmapImageRep> gradient(int w, int h);
// The gradient's colour at (x, y) before any alpha.
Pixel gradientColour(int w, int h, int x, int y);

// Opaque picture in four flat quarters: top-left, top-right, bottom-left, bottom-right.
std::shared_ptr<NSBitmapImageRep> quadrants(int w, int h, const std::array<Pixel, 4>& colours);
// The quarter colours sampled at the quarter centres, in the same order.
std::array<Pixel, 4> quadrantColours(const NSBitmapImageRep& bitmap);

// Premultiplied RGBA pixel of any bitmap.
Pixel pixelAt(const NSBitmapImageRep& bitmap, int64_t x, int64_t y);
// Largest difference of two colours over all four samples.
int distance(const Pixel& a, const Pixel& b);

// The codecs' own entry points over bitmaps: a bitmap taken over from the decoded raster, and
// the encoders reading the bitmap's pixel view.
std::shared_ptr<NSBitmapImageRep> decoded(const QByteArray& bytes, const codecs::DecodeOptions& options = {});
std::vector<std::shared_ptr<NSBitmapImageRep>> decodedAll(const QByteArray& bytes);
QByteArray encoded(const NSBitmapImageRep& bitmap, NSBitmapImageFileType type, float quality = -1);
QByteArray encodedTIFF(const std::vector<const NSBitmapImageRep*>& pages, NSTIFFCompression compression,
                       float factor = 0);

// The EXIF data that records `orientation`: a TIFF-structured block as JPEG carries it after
// "Exif\0\0" and WebP and PNG in a chunk of their own.
QByteArray exifBlock(int orientation);
// JPEG bytes with an EXIF APP1 segment recording `orientation`, inserted after SOI.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);
// A PNG with an eXIf chunk of `exif` before its pixels.
QByteArray pngWithExif(const QByteArray& png, const QByteArray& exif);
// A lossless WebP of an opaque picture, with an EXIF chunk of `exif` added by libwebp's muxer.
QByteArray webpWithExif(const NSBitmapImageRep& picture, const QByteArray& exif);
// A PNG chunk with its length and CRC.
QByteArray pngChunk(const char* type, const QByteArray& body);
uint32_t crc32(const QByteArray& bytes);

// A PNG written by libpng one row at a time (so that a huge one takes one row of memory):
// `header` sets the IHDR and any chunks before the pixels, `fill` each row in turn (every row
// of every pass when the header asks for interlacing). Empty when libpng fails.
struct PngWriting {
    void* png; // png_structp
    void* info; // png_infop
};
QByteArray pngByRows(const std::function<void(const PngWriting&)>& header, int height,
                     const std::function<void(int y, uint8_t* row)>& fill);
// The same, written straight to a file, so that even a huge fixture never sits in memory.
bool pngFileByRows(const QString& path, const std::function<void(const PngWriting&)>& header, int height,
                   const std::function<void(int y, uint8_t* row)>& fill);

inline constexpr Pixel kRed{255, 0, 0, 255};
inline constexpr Pixel kGreen{0, 255, 0, 255};
inline constexpr Pixel kBlue{0, 0, 255, 255};
inline constexpr Pixel kWhite{255, 255, 255, 255};

} // namespace fixtures
