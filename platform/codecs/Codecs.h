#pragma once
// Decoding and encoding of bitmap file formats. Every decoder answers premultiplied 8-bit
// RGBA in sRGB (embedded profiles, CMYK and grey converted), top row first, and checks the
// picture's extent against a pixel budget before it allocates anything.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/NSBitmapImageRep.h"

namespace codecs {

// Largest picture (in pixels) any decoder will allocate for.
inline constexpr int64_t kPixelBudget = int64_t(1) << 28; // 268 megapixels

struct ImageHeader {
    QString format;          // "jpeg", "png", "tiff", "gif", "bmp", "webp", "jp2", "heif"
    int64_t width = 0;       // as stored, before orientation
    int64_t height = 0;
    int orientation = 1;     // EXIF / TIFF orientation 1…8
    bool hasAlpha = false;
    int64_t frameCount = 1;  // pictures in the container (TIFF pages, GIF frames count as 1)
    QVariantMap properties;  // "PixelWidth", "PixelHeight", "Orientation", "HasAlpha", "ColorModel", "ProfileName", "{Exif}"…
};

// The format and extent of the bytes, or nothing when no decoder reads them.
std::optional<ImageHeader> probe(const QByteArray& data);
// The same for the picture at `frameIndex` (a TIFF page); frameCount is the container's.
std::optional<ImageHeader> probe(const QByteArray& data, int64_t frameIndex);
// Whether a picture of that extent may be decoded (the pixel budget and a side limit).
bool isWithinPixelBudget(int64_t width, int64_t height);

struct DecodeOptions {
    // When not 0, the decoder may decode at a reduced scale as long as the result (after
    // orientation) is at least this large in both dimensions.
    int64_t minWidth = 0;
    int64_t minHeight = 0;
    bool applyOrientation = true;
    int64_t frameIndex = 0;
};

// The picture, or null when the bytes are empty, truncated, corrupt or over the budget.
std::shared_ptr<NSBitmapImageRep> decode(const QByteArray& data, const DecodeOptions& options = {});
// Every picture the bytes hold (TIFF pages), in order; empty on failure.
std::vector<std::shared_ptr<NSBitmapImageRep>> decodeAll(const QByteArray& data);

// Encodes a bitmap of any layout the bitmap class can hold. `quality` is the compression
// factor 0…1 (used by JPEG and JPEG 2000), or a negative value when none was given.
QByteArray encode(const NSBitmapImageRep& bitmap, NSBitmapImageFileType type, float quality);
QByteArray encodeTIFF(const std::vector<const NSBitmapImageRep*>& pages, NSTIFFCompression compression,
                      float factor);

// A format the decoders read, with the names the world knows it by. The rows of the
// representation registry are made from these; a new format is one row here and its codec.
struct Format {
    QString name;                // as ImageHeader::format says it
    bool (*matches)(const QByteArray&);
    QStringList extensions;      // lower case, without the dot
    QStringList typeCodes;       // quoted: "'JPEG'"
    QStringList typeIdentifiers; // "public.jpeg"
    QStringList mimeTypes;       // "image/jpeg"
};

// Every format, in the order the first bytes are tested (a name says nothing about them).
const std::vector<Format>& formats();

} // namespace codecs
