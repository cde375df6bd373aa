#pragma once
/// @file
/// Decoding and encoding of bitmap file formats. Every decoder answers premultiplied 8-bit
/// RGBA in sRGB (embedded profiles, CMYK and grey converted), top row first, in a buffer it
/// owns and hands over, and checks the picture's extent against a pixel budget before it
/// allocates anything. Encoders read a view of pixels they do not own. Nothing here knows
/// what the pixels are drawn with.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/codecs/FileTypes.h"

// Leaves new elements uninitialized, so that a decoder that fills every byte does not pay
// for clearing the buffer first.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

namespace codecs {

// Largest picture (in pixels) any decoder will allocate for.
inline constexpr int64_t kPixelBudget = int64_t(1) << 28; // 268 megapixels

// The budget in force: kPixelBudget, unless the process lowered it.
int64_t pixelBudget();
// Lowers the budget for the rest of the process; it never rises above kPixelBudget. The fuzz
// targets do this so that an input declaring a huge picture costs milliseconds, not seconds.
void lowerPixelBudget(int64_t pixels);

// Pixel memory that can change owners without a copy (a bitmap takes it over as it is).
using PixelBuffer = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

// A decoded picture: premultiplied RGBA, 4 bytes a pixel, rows `stride` bytes apart, in
// memory the raster owns. Moving it keeps `data` valid; copying is refused.
struct Raster {
    int64_t width = 0;
    int64_t height = 0;
    int64_t stride = 0;
    uint8_t* data = nullptr;
    bool hasAlpha = false;
    // The orientation the file records for these pixels (1…8); not yet applied.
    int orientation = 1;
    PixelBuffer pixels;

    Raster() = default;
    Raster(Raster&& other) noexcept { *this = std::move(other); }
    Raster& operator=(Raster&& other) noexcept;
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;

    // Replaces the pixels by fresh ones of w × h (`cleared` false: undefined, for decoders
    // that write every byte); false over the budget or when the memory cannot be had.
    bool allocate(int64_t w, int64_t h, bool cleared = true);
    uint8_t* row(int64_t y) const { return data + y * stride; }
    bool isEmpty() const { return !data; }
};

// Pixels handed to an encoder: 8-bit RGB or RGBA (alpha last), top row first.
struct PixelView {
    const uint8_t* data = nullptr;
    int64_t width = 0;
    int64_t height = 0;
    int64_t stride = 0;
    int channels = 4;          // 3 or 4
    bool hasAlpha = true;      // false: a fourth sample is padding
    bool premultiplied = true; // colour samples premultiplied by alpha

    const uint8_t* row(int64_t y) const { return data + y * stride; }
    // True when no pixel is transparent in any degree.
    bool isOpaque() const;
    // Row y as straight (not premultiplied) RGBA.
    void straightRGBA(int64_t y, uint8_t* out) const;
    // Row y as straight RGB, alpha dropped.
    void straightRGB(int64_t y, uint8_t* out) const;
    // Row y as premultiplied RGBA.
    void premultipliedRGBA(int64_t y, uint8_t* out) const;
};

struct ImageHeader {
    QString format;          // "jpeg", "png", "tiff", "gif", "bmp", "webp", "jp2", "heif", "ico", "cur"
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

class MappedFile;

struct DecodeOptions {
    // When not 0, the decoder may decode at a reduced scale as long as the result (after
    // orientation) is at least this large in both dimensions.
    int64_t minWidth = 0;
    int64_t minHeight = 0;
    bool applyOrientation = true;
    int64_t frameIndex = 0;
    // The mapping the bytes are a view of, if any: PNG and TIFF drop its pages as they read.
    const MappedFile* file = nullptr;
    // Threads the decoder may keep busy, the caller's own included (JPEG 2000, HEIF grids and
    // tiled TIFF spread over them). 1 decodes on the calling thread alone; the caller takes
    // more only through a ThreadAllowance::Loan, so a batch stays within its workers.
    int threads = 1;
};

// How many threads a decode of that picture of `bytes` bytes, asked for at least minWidth ×
// minHeight (0: whole), can keep busy (DecodeOptions::threads): more than one only for formats
// whose decoders spread a big picture's work (JPEG 2000 code blocks, HEIF grid tiles, TIFF
// strips and tiles).
int usefulDecodeThreads(const ImageHeader& header, int64_t bytes, int64_t minWidth, int64_t minHeight);

// The picture, or nothing when the bytes are empty, truncated, corrupt or over the budget.
std::optional<Raster> decode(const QByteArray& data, const DecodeOptions& options = {});
// Every picture the bytes hold (TIFF pages), in order, each upright; empty on failure.
std::vector<Raster> decodeAll(const QByteArray& data);

// Keyword and Latin-1 text of the text chunks a PNG carries.
using TextChunks = std::vector<std::pair<QByteArray, QByteArray>>;

// Encodes the pixels. `quality` is the compression factor 0…1 (used by JPEG and JPEG 2000),
// or a negative value when none was given. A `mark` (see OutputMark.h) goes into the format's
// text field; BMP has none and leaves it out. Empty when the encoder refuses.
QByteArray encode(const PixelView& pixels, NSBitmapImageFileType type, float quality,
                  const QByteArray& mark = {});
QByteArray encodeTIFF(const std::vector<PixelView>& pages, NSTIFFCompression compression, float factor);
// A PNG that carries the text chunks.
QByteArray encodePNG(const PixelView& pixels, const TextChunks& texts);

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
