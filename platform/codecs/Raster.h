#pragma once
// What the format readers and writers share beyond the public types of Codecs.h: the
// request a reader is given, the row operations (premultiplying, undoing it, orientation)
// that every format needs, and the byte helpers of the libraries' callbacks.
#include <QByteArray>
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "platform/codecs/DecoderMemory.h"

namespace codecs {

// Larger sides than this are refused whatever the budget says: no format we read can hold
// them sensibly, and it keeps every row length far inside the libraries' int arithmetic.
inline constexpr int64_t kMaxDimension = int64_t(1) << 24;

// True when a picture of w × h is within the pixel budget and the side limit.
inline bool withinBudget(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= kMaxDimension && h <= kMaxDimension && w * h <= pixelBudget();
}

// What the format readers are asked for. The minimum extent is that of the picture as it
// will be handed out: turned upright when applyOrientation is set, as stored otherwise.
struct DecodeRequest {
    int64_t minWidth = 0;
    int64_t minHeight = 0;
    int64_t frameIndex = 0;
    bool applyOrientation = true;
    // When the bytes are this file's mapping, a streaming reader hands back what it consumed.
    const MappedFile* file = nullptr;
    // Threads the reader may use, its caller's included (at least 1).
    int threads = 1;

    // The minimum extent in the stored frame of a picture with that recorded orientation.
    int64_t storedMinWidth(int orientation) const;
    int64_t storedMinHeight(int orientation) const;
};

// A decode reduced by whole blocks of `block` × `block` pixels while the pixels stream in,
// so that a picture drawn small never needs memory for all of its pixels: every pixel is
// summed into its block once, in any order, and the blocks' means become the picture.
class BlockShrink {
public:
    // The whole blocks a width × height picture may be reduced by and still be at least
    // minWidth × minHeight; 1 when no reduction is asked for or worth it.
    static int64_t factor(int64_t width, int64_t height, int64_t minWidth, int64_t minHeight);

    BlockShrink(int64_t width, int64_t height, int64_t block);
    // False when the sums could not be had.
    bool isValid() const { return !sums_.empty(); }
    // `count` premultiplied RGBA pixels of row `y`, from column `x` on, every `step` columns.
    void add(int64_t y, int64_t x, int64_t step, const uint8_t* rgba, int64_t count);
    // The means into `out` (premultiplied); false when its memory cannot be had.
    bool finish(Raster& out) const;

private:
    int64_t width_, height_, block_, outWidth_, outHeight_;
    std::vector<uint32_t> sums_;
};

// In place, `count` RGBA pixels.
void premultiplyRow(uint8_t* rgba, int64_t count);
void unpremultiplyRow(uint8_t* rgba, int64_t count);
void setOpaqueRow(uint8_t* rgba, int64_t count);
// Premultiplies the whole picture (hasAlpha is the caller's: it tells the format's alpha).
void premultiply(Raster& raster);

// The picture turned upright for an EXIF / TIFF orientation (1…8); orientations 5 to 8
// exchange width and height. False when the memory for the turned copy cannot be had.
bool applyOrientation(Raster& raster, int orientation);
inline bool swapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

inline int64_t DecodeRequest::storedMinWidth(int orientation) const
{
    return applyOrientation && swapsAxes(orientation) ? minHeight : minWidth;
}
inline int64_t DecodeRequest::storedMinHeight(int orientation) const
{
    return applyOrientation && swapsAxes(orientation) ? minWidth : minHeight;
}

// Reduction factor: the largest of 1, 2, 4, 8 (up to maxShift as a power of two) for which
// ceil(w / f) × ceil(h / f) still covers minW × minH. 0 minimums mean no reduction.
int reductionShift(int64_t w, int64_t h, int64_t minW, int64_t minH, int maxShift);

// Big- and little-endian reads from a byte buffer.
inline uint32_t be16(const uint8_t* p) { return qFromBigEndian<quint16>(p); }
inline uint32_t be32(const uint8_t* p) { return qFromBigEndian<quint32>(p); }
inline uint32_t le16(const uint8_t* p) { return qFromLittleEndian<quint16>(p); }
inline uint32_t le32(const uint8_t* p) { return qFromLittleEndian<quint32>(p); }

// A growing output buffer for the libraries' write callbacks.
struct ByteSink {
    QByteArray bytes;
    int64_t position = 0;
    bool failed = false;
    // Writes at the position (growing the buffer, filling gaps with zeros).
    bool write(const void* p, int64_t n);
};

} // namespace codecs
