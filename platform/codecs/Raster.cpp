/*
 * Moves 8-bit, four-byte pixels between the forms codecs need: premultiplied or straight alpha,
 * upright or turned, full size or averaged down. A decoder allocates a raster and fills its rows,
 * or feeds rows to a block shrinker that allocates the raster itself when it finishes; an encoder
 * reads rows through a view and gathers its output in a growing sink. Row helpers work in place,
 * and the whole-picture and view functions are built on them. Running out of memory is reported as
 * a false result or an empty sum buffer, not as an exception.
 */
#include "platform/codecs/Raster.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace codecs {

Raster& Raster::operator=(Raster&& other) noexcept
{
    // Without this check a self-move would zero the raster's own size through the exchanges below.
    if (this == &other)
        return *this;
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    stride = std::exchange(other.stride, 0);
    hasAlpha = other.hasAlpha;
    orientation = other.orientation;
    pixels = std::move(other.pixels); // the buffer moves with its address
    // The source ends up with no size and a null data pointer, so it cannot reach the buffer it
    // gave away.
    data = std::exchange(other.data, nullptr);
    other.pixels.clear();
    return *this;
}

// Drops the old pixels first, so a refused or failed allocation leaves an empty raster, not the
// former picture. With cleared false no zeros are requested, and the caller must write every byte.
bool Raster::allocate(int64_t w, int64_t h, bool cleared)
{
    pixels = PixelBuffer();
    data = nullptr;
    width = height = stride = 0;
    // Checked before the sizes are multiplied into a byte count.
    if (!withinBudget(w, h))
        return false;
    try {
        const size_t bytes = size_t(w) * size_t(h) * 4;
        if (cleared)
            pixels.assign(bytes, 0);
        else
            pixels.resize(bytes);
    } catch (const std::bad_alloc&) {
        pixels = PixelBuffer();
        return false;
    }
    data = pixels.data();
    stride = w * 4;
    width = w;
    height = h;
    return true;
}

namespace {

// 65536 × 255 / a, rounded: un-premultiplying becomes a multiply and a shift.
const std::array<uint32_t, 256>& reciprocals()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        // Entry 128 is (16711680 + 64) / 128 = 130560. Entry 0 stays 0, since there is nothing to
        // divide by.
        for (uint32_t a = 1; a < 256; ++a)
            t[a] = (255u * 65536u + a / 2) / a;
        return t;
    }();
    return table;
}

// Rounded c × a / 255 without a division: 200 at alpha 128 gives t = 25728, then (25728 + 100) >>
// 8 = 100.
inline uint8_t mulDiv255(uint32_t c, uint32_t a)
{
    const uint32_t t = c * a + 128;
    return uint8_t((t + (t >> 8)) >> 8);
}

// Undoes mulDiv255 to within rounding: 100 at alpha 128 gives (100 × 130560 + 32768) >> 16 = 199,
// where 200 went in. The largest product, 255 × 16711680, still fits 32 bits.
inline uint8_t unpremultiplied(uint32_t c, uint32_t recip)
{
    const uint32_t v = (c * recip + 32768) >> 16;
    // A colour above its alpha is not valid premultiplied data and would wrap in the cast: 200 at
    // alpha 100 comes to 510 and is held at 255.
    return uint8_t(v > 255 ? 255 : v);
}

} // namespace

// Changes the colours in place and keeps alpha, so a second call on the same row would darken it
// again.
void premultiplyRow(uint8_t* p, int64_t count)
{
    for (int64_t i = 0; i < count; ++i, p += 4) {
        const uint32_t a = p[3];
        if (a == 255)
            continue;
        p[0] = mulDiv255(p[0], a);
        p[1] = mulDiv255(p[1], a);
        p[2] = mulDiv255(p[2], a);
    }
}

void unpremultiplyRow(uint8_t* p, int64_t count)
{
    const auto& recip = reciprocals();
    for (int64_t i = 0; i < count; ++i, p += 4) {
        const uint32_t a = p[3];
        if (a == 255)
            continue;
        // At alpha 0 the colour is lost, so the pixel becomes transparent black.
        if (a == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        p[0] = unpremultiplied(p[0], recip[a]);
        p[1] = unpremultiplied(p[1], recip[a]);
        p[2] = unpremultiplied(p[2], recip[a]);
    }
}

void setOpaqueRow(uint8_t* p, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        p[i * 4 + 3] = 255;
}

void premultiply(Raster& raster)
{
    for (int64_t y = 0; y < raster.height; ++y)
        premultiplyRow(raster.row(y), raster.width);
}

bool PixelView::isOpaque() const
{
    if (channels != 4 || !hasAlpha)
        return true;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* p = row(y);
        uint8_t all = 255;
        // Alpha bytes are ANDed together: one value below 255 clears a bit that no later pixel can
        // set again. The test comes once per row.
        for (int64_t x = 0; x < width; ++x)
            all &= p[x * 4 + 3];
        if (all != 255)
            return false;
    }
    return true;
}

void PixelView::straightRGBA(int64_t y, uint8_t* out) const
{
    const uint8_t* p = row(y);
    if (channels == 3) {
        for (int64_t x = 0; x < width; ++x) {
            out[x * 4] = p[x * 3];
            out[x * 4 + 1] = p[x * 3 + 1];
            out[x * 4 + 2] = p[x * 3 + 2];
            out[x * 4 + 3] = 255;
        }
        return;
    }
    std::memcpy(out, p, size_t(width) * 4);
    // Without alpha the fourth byte carries no meaning, so it is overwritten instead of being
    // passed on as transparency.
    if (!hasAlpha)
        setOpaqueRow(out, width);
    else if (premultiplied)
        unpremultiplyRow(out, width);
}

// Writes three bytes per pixel and drops alpha without blending over a background; fully
// transparent premultiplied pixels come out black.
void PixelView::straightRGB(int64_t y, uint8_t* out) const
{
    const uint8_t* p = row(y);
    if (channels == 3) {
        std::memcpy(out, p, size_t(width) * 3);
        return;
    }
    const auto& recip = reciprocals();
    const bool undo = hasAlpha && premultiplied;
    for (int64_t x = 0; x < width; ++x, p += 4, out += 3) {
        const uint32_t a = p[3];
        if (!undo || a == 255) {
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        } else if (a == 0) {
            out[0] = out[1] = out[2] = 0;
        } else {
            out[0] = unpremultiplied(p[0], recip[a]);
            out[1] = unpremultiplied(p[1], recip[a]);
            out[2] = unpremultiplied(p[2], recip[a]);
        }
    }
}

void PixelView::premultipliedRGBA(int64_t y, uint8_t* out) const
{
    if (channels == 3 || !hasAlpha || !premultiplied) {
        // Going through the straight form first sets alpha to 255 where the view has none, so a
        // stray fourth byte cannot scale the colours.
        straightRGBA(y, out);
        premultiplyRow(out, width);
        return;
    }
    std::memcpy(out, row(y), size_t(width) * 4);
}

namespace {

// The copy avoids alignment and aliasing trouble. Byte order does not matter, because the value is
// only stored back unchanged.
inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void reverseRow(uint8_t* p, int64_t count)
{
    for (int64_t a = 0, b = count - 1; a < b; ++a, --b) {
        const uint32_t t = load32(p + a * 4);
        store32(p + a * 4, load32(p + b * 4));
        store32(p + b * 4, t);
    }
}

void swapRows(uint8_t* a, uint8_t* b, int64_t bytes)
{
    // Rows are exchanged in pieces through the stack, so flipping needs no allocation and cannot
    // fail. The two rows must not overlap.
    uint8_t tmp[1024];
    while (bytes > 0) {
        const int64_t n = std::min<int64_t>(bytes, sizeof tmp);
        std::memcpy(tmp, a, size_t(n));
        std::memcpy(a, b, size_t(n));
        std::memcpy(b, tmp, size_t(n));
        a += n;
        b += n;
        bytes -= n;
    }
}

} // namespace

// Orientations 2 to 4 keep the size and work in place; 5 to 8 swap width and height and need a
// second raster. If that cannot be allocated, the result is false and the picture is untouched.
// Other values change nothing.
bool applyOrientation(Raster& raster, int orientation)
{
    const int64_t w = raster.width, h = raster.height;
    switch (orientation) {
    case 2:
        for (int64_t y = 0; y < h; ++y)
            reverseRow(raster.row(y), w);
        return true;
    case 3:
        // A half turn is a vertical flip followed by a mirror of each row. Stopping at h / 2
        // leaves an odd middle row in place and keeps pairs from being swapped back.
        for (int64_t y = 0; y < h / 2; ++y)
            swapRows(raster.row(y), raster.row(h - 1 - y), w * 4);
        for (int64_t y = 0; y < h; ++y)
            reverseRow(raster.row(y), w);
        return true;
    case 4:
        for (int64_t y = 0; y < h / 2; ++y)
            swapRows(raster.row(y), raster.row(h - 1 - y), w * 4);
        return true;
    case 5:
    case 6:
    case 7:
    case 8:
        break;
    default:
        return true;
    }

    Raster turned;
    if (!turned.allocate(h, w, false)) // every pixel is copied into
        return false;
    turned.hasAlpha = raster.hasAlpha;
    // Output (x, y) reads the stored column sx and row sy; walked in tiles so that the
    // column reads stay in cache.
    const bool mirrorX = orientation == 7 || orientation == 8; // sx = w-1-y
    // For a 3 × 2 picture with orientation 6, output (0, 0) reads column 0, row 1 and output (1,
    // 0) reads row 0: the left column becomes the top row, a clockwise quarter turn. Orientation 5
    // mirrors neither axis and is a plain transpose.
    const bool mirrorY = orientation == 6 || orientation == 7; // sy = h-1-x
    const int64_t outW = h, outH = w;
    constexpr int64_t tile = 32;
    for (int64_t ty = 0; ty < outH; ty += tile) {
        const int64_t yEnd = std::min(outH, ty + tile);
        for (int64_t tx = 0; tx < outW; tx += tile) {
            const int64_t xEnd = std::min(outW, tx + tile);
            for (int64_t y = ty; y < yEnd; ++y) {
                uint8_t* out = turned.row(y);
                const int64_t sx = mirrorX ? w - 1 - y : y;
                const uint8_t* column = raster.data + sx * 4;
                for (int64_t x = tx; x < xEnd; ++x) {
                    const int64_t sy = mirrorY ? h - 1 - x : x;
                    store32(out + x * 4, load32(column + sy * raster.stride));
                }
            }
        }
    }
    raster = std::move(turned);
    return true;
}

// The largest number of halvings that keeps both sides at or above their minimum, with sizes
// rounded up. For 4000 × 3000, a minimum of 900 × 700 and maxShift 3, 1000 × 750 passes and 500 ×
// 375 does not, so the shift is 2. A minimum of zero or less leaves its side unlimited.
int reductionShift(int64_t w, int64_t h, int64_t minW, int64_t minH, int maxShift)
{
    if (minW <= 0 && minH <= 0)
        return 0;
    int shift = 0;
    while (shift < maxShift) {
        const int next = shift + 1;
        const int64_t d = int64_t(1) << next;
        const int64_t rw = (w + d - 1) / d, rh = (h + d - 1) / d;
        if (rw < minW || rh < minH)
            break;
        shift = next;
    }
    return shift;
}

// Overwrites from the current position and grows the buffer only when the end passes its size.
// Once growth fails or the size limit is met, later writes are refused too, so output with a gap
// is not continued.
bool ByteSink::write(const void* p, int64_t n)
{
    if (failed || n < 0)
        return false;
    const int64_t end = position + n;
    if (end > std::numeric_limits<int>::max() - 16) {
        failed = true;
        return false;
    }
    try {
        if (end > bytes.size())
            bytes.resize(end);
    } catch (const std::bad_alloc&) {
        failed = true;
        return false;
    }
    // An empty write may come with a null pointer, which memcpy must not be given.
    if (n > 0)
        std::memcpy(bytes.data() + position, p, size_t(n));
    position = end;
    return true;
}

// The smaller ratio wins so that neither side falls below its minimum: 1000 × 800 for 300 × 200
// gives min(3, 4) = 3, and so 334 × 267. Unlike reductionShift, both minimums must be positive.
int64_t BlockShrink::factor(int64_t width, int64_t height, int64_t minWidth, int64_t minHeight)
{
    if (minWidth <= 0 || minHeight <= 0 || width < 16 || height < 16)
        return 1;
    // At most 4096 × 4096 samples of 255 fit a block's 32-bit sum.
    return std::clamp<int64_t>(std::min(width / minWidth, height / minHeight), 1, 4096);
}

// The output size is computed from block_, so that member must be declared ahead of outWidth_ and
// outHeight_. Empty sums mark a failed allocation, which add and finish both check.
BlockShrink::BlockShrink(int64_t width, int64_t height, int64_t block)
    : width_(width), height_(height), block_(std::max<int64_t>(1, block)),
      outWidth_((width + block_ - 1) / block_), outHeight_((height + block_ - 1) / block_)
{
    try {
        sums_.assign(size_t(outWidth_) * size_t(outHeight_) * 4, 0);
    } catch (const std::bad_alloc&) {
        sums_.clear();
    }
}

// Adds one row's samples to their blocks; x and step place the sparse columns of an interlaced
// pass. With block 3, columns 0, 8 and 16 go to blocks 0, 2 and 5. Rows may come in any order, but
// each pixel must be added exactly once, because finish divides by the pixel count.
void BlockShrink::add(int64_t y, int64_t x, int64_t step, const uint8_t* rgba, int64_t count)
{
    if (y < 0 || y >= height_ || sums_.empty())
        return;
    uint32_t* line = sums_.data() + size_t(y / block_) * size_t(outWidth_) * 4;
    for (int64_t i = 0; i < count && x < width_; ++i, x += step) {
        const uint8_t* p = rgba + i * 4;
        uint32_t* s = line + size_t(x / block_) * 4;
        s[0] += p[0];
        s[1] += p[1];
        s[2] += p[2];
        s[3] += p[3];
    }
}

bool BlockShrink::finish(Raster& out) const
{
    if (sums_.empty() || !out.allocate(outWidth_, outHeight_, false))
        return false;
    for (int64_t y = 0; y < outHeight_; ++y) {
        // Blocks at the bottom and right edges may be cut off and are averaged over the pixels
        // they really hold: at width 1000 and block 3, the last column is one pixel wide.
        const int64_t rows = std::min(block_, height_ - y * block_);
        uint8_t* d = out.row(y);
        const uint32_t* s = sums_.data() + size_t(y) * size_t(outWidth_) * 4;
        for (int64_t x = 0; x < outWidth_; ++x) {
            const int64_t n = rows * std::min(block_, width_ - x * block_);
            // Adding n / 2 rounds to nearest: a sum of 14 over 9 pixels gives 18 / 9 = 2, where
            // plain division gives 1.
            for (int k = 0; k < 4; ++k)
                d[x * 4 + k] = uint8_t((int64_t(s[x * 4 + k]) + n / 2) / n);
        }
    }
    return true;
}

} // namespace codecs
