#include "platform/codecs/BMPCodec.h"

#include <bit>
#include <cstring>
#include <vector>

namespace codecs::bmp {

namespace {

constexpr uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3, kAlphaBitFields = 6;
// The most pixels a byte of run-length data may stand for (a run sets 255 with two bytes; a
// little more leaves room for rows a picture leaves unset).
constexpr int64_t kPixelsPerRunByte = 256;

// One colour component inside a pixel value. shift and bits are derived from the mask, and a mask
// of 0 makes the component read as 0.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    uint8_t get(uint32_t v) const
    {
        if (!mask)
            return 0;
        const uint32_t raw = (v & mask) >> shift;
        // Wide channels lose their low bits: 10 bits are shifted down by 2. Narrow ones are
        // stretched so that their largest value becomes 255: with 5 bits, 31 gives 255 and 16
        // gives 16 * 255 / 31 = 131.
        if (bits >= 8)
            return uint8_t(raw >> (bits - 8));
        return uint8_t(raw * 255u / ((1u << bits) - 1u));
    }
};

Channel channel(uint32_t mask)
{
    Channel c;
    c.mask = mask;
    if (mask) {
        // 0x03E0 gives shift 5 and 5 bits; shifted down it is 31, equal to (1 << 5) - 1, and
        // passes. 0x05 has two bits set, but 5 is not 3, so the mask becomes 0. A count of 32 is
        // treated apart because shifting a 32-bit value by 32 is undefined.
        c.shift = std::countr_zero(mask);
        c.bits = std::popcount(mask);
        // Masks must be one contiguous run of bits.
        if ((mask >> c.shift) != ((c.bits >= 32) ? 0xFFFFFFFFu : ((1u << c.bits) - 1u)))
            c.mask = 0;
    }
    return c;
}

// What parse has read and checked. The height is positive, with the row order kept in topDown;
// both offsets count from the start of the data; dpiX and dpiY stay 0 when the file gives no
// usable resolution.
struct Info {
    int64_t width = 0, height = 0;
    bool topDown = false;
    int bpp = 0;
    uint32_t compression = kRGB;
    int64_t pixelOffset = 0;
    int64_t stride = 0;
    // Palette (bpp <= 8).
    int64_t paletteOffset = 0;
    int paletteCount = 0;
    int paletteEntrySize = 4;
    Channel r, g, b, a;
    bool maskedAlpha = false;
    double dpiX = 0, dpiY = 0;
};

// The info header at `at` and what follows it. The pixels start at `pixelOffset`, or right
// after the colour table when it is negative (a bitmap embedded without its file header).
// `heightHoldsMask`: the stated height counts a mask of as many rows below the pixels, as
// icons state it.
std::optional<Info> parseInfo(const uint8_t* p, int64_t n, int64_t at, int64_t pixelOffset, bool heightHoldsMask)
{
    Info info;
    info.pixelOffset = pixelOffset;
    if (at + 4 > n)
        return std::nullopt;
    const int64_t headerSize = le32(p + at);
    if (headerSize < 12 || headerSize > n - at)
        return std::nullopt;
    const uint8_t* h = p + at;
    // OS/2 2.x headers may stop after any field from the bit count on (16 to 64 bytes): the
    // fields left out are zero. Their first 40 bytes are laid out as the Windows header's.
    uint8_t shortened[40] = {};
    if (headerSize >= 16 && headerSize < 40) {
        std::memcpy(shortened, h, size_t(headerSize));
        h = shortened;
    }
    int planes;
    if (headerSize == 12) {
        info.width = le16(h + 4);
        info.height = le16(h + 6);
        planes = int(le16(h + 8));
        info.bpp = int(le16(h + 10));
        info.paletteEntrySize = 3;
    } else {
        if (headerSize < 16)
            return std::nullopt;
        info.width = int32_t(le32(h + 4));
        const int32_t height = int32_t(le32(h + 8));
        if (height == INT32_MIN)
            return std::nullopt;
        info.topDown = height < 0;
        info.height = height < 0 ? -int64_t(height) : height;
        planes = int(le16(h + 12));
        info.bpp = int(le16(h + 14));
        info.compression = le32(h + 16);
        const int32_t ppmX = int32_t(le32(h + 24)), ppmY = int32_t(le32(h + 28));
        if (ppmX > 0 && ppmY > 0) {
            info.dpiX = ppmX * 0.0254;
            info.dpiY = ppmY * 0.0254;
        }
        info.paletteCount = int(std::min<uint32_t>(le32(h + 32), 1u << 16));
    }
    if (heightHoldsMask) {
        if (info.topDown || info.height % 2)
            return std::nullopt;
        info.height /= 2;
    }
    if (planes != 1 || info.width <= 0 || info.height <= 0)
        return std::nullopt;

    int64_t afterHeader = at + headerSize;
    switch (info.bpp) {
    case 1:
    case 4:
    case 8:
        if (info.compression != kRGB && !(info.compression == kRLE8 && info.bpp == 8) &&
            !(info.compression == kRLE4 && info.bpp == 4))
            return std::nullopt;
        break;
    case 16:
    case 24:
    case 32:
        break;
    default:
        return std::nullopt;
    }
    if (info.compression == kBitFields || info.compression == kAlphaBitFields) {
        if (info.bpp != 16 && info.bpp != 32)
            return std::nullopt;
        const uint8_t* masks = h + 40;
        const int count = info.compression == kAlphaBitFields ? 4 : 3;
        if (headerSize == 40) {
            // The masks follow a plain header.
            if (afterHeader + 4 * count > n)
                return std::nullopt;
            masks = p + afterHeader;
            afterHeader += 4 * count;
        } else if (headerSize < 40 + 4 * count) {
            return std::nullopt;
        }
        info.r = channel(le32(masks));
        info.g = channel(le32(masks + 4));
        info.b = channel(le32(masks + 8));
        const bool alphaMask = count == 4 || headerSize >= 56;
        if (alphaMask)
            info.a = channel(le32(masks + 12));
        info.maskedAlpha = info.a.mask != 0;
    } else if (info.compression == kRLE8 || info.compression == kRLE4) {
        // Indices into the colour table, packed in runs.
    } else if (info.compression == kRGB) {
        if (info.bpp == 16) {
            info.r = channel(0x7C00);
            info.g = channel(0x03E0);
            info.b = channel(0x001F);
        } else if (info.bpp == 32 || info.bpp == 24) {
            info.r = channel(0x00FF0000);
            info.g = channel(0x0000FF00);
            info.b = channel(0x000000FF);
        }
    } else {
        return std::nullopt;
    }

    // What the colour table takes, whether it is read or not: embedded pixels follow it.
    int64_t tableBytes = int64_t(info.paletteCount) * info.paletteEntrySize;
    if (info.bpp <= 8) {
        const int most = 1 << info.bpp;
        if (info.paletteCount == 0 || info.paletteCount > most)
            info.paletteCount = most;
        info.paletteOffset = afterHeader;
        const int64_t paletteBytes = int64_t(info.paletteCount) * info.paletteEntrySize;
        tableBytes = paletteBytes;
        if (info.paletteOffset + paletteBytes > n) {
            // Some writers give fewer entries than they announce: keep those present.
            info.paletteCount = int((n - info.paletteOffset) / info.paletteEntrySize);
            if (info.paletteCount <= 0)
                return std::nullopt;
        }
    } else {
        // A colour table beside direct colours is only a hint for displays: never read.
        info.paletteCount = 0;
    }
    if (info.width > kMaxDimension || info.height > kMaxDimension)
        return std::nullopt;
    info.stride = ((info.width * info.bpp + 31) / 32) * 4;
    if (info.pixelOffset < 0)
        info.pixelOffset = afterHeader + tableBytes;
    if (info.pixelOffset < afterHeader || info.pixelOffset > n)
        return std::nullopt;
    // A run of two bytes sets at most 255 pixels: a few bytes claiming a vast extent would
    // make us allocate it for a picture that is all but empty.
    if ((info.compression == kRLE8 || info.compression == kRLE4) &&
        info.width * info.height > kPixelsPerRunByte * std::max<int64_t>(n - info.pixelOffset, 2))
        return std::nullopt;
    return info;
}

std::optional<Info> parse(const uint8_t* p, int64_t n)
{
    if (n < 26 || p[0] != 'B' || p[1] != 'M')
        return std::nullopt;
    return parseInfo(p, n, 14, le32(p + 10), false);
}

// Whether the fourth byte of 32-bit pixels carries alpha: writers that ignore alpha leave
// it zero everywhere, so an all-zero channel means opaque.
bool alphaInUse(const Info& info, const uint8_t* p)
{
    // Masks without alpha settle the question without a scan; plain 32-bit pixels declare nothing,
    // so the bytes have to tell. The scan may touch every row, so callers must check complete
    // first.
    if (info.bpp != 32 || (info.compression == kRGB ? false : !info.maskedAlpha))
        return false;
    const uint32_t mask = info.compression == kRGB ? 0xFF000000u : info.a.mask;
    for (int64_t y = 0; y < info.height; ++y) {
        const uint8_t* row = p + info.pixelOffset + y * info.stride;
        for (int64_t x = 0; x < info.width; ++x) {
            if (le32(row + x * 4) & mask)
                return true;
        }
    }
    return false;
}

bool isRunLength(const Info& info) { return info.compression == kRLE8 || info.compression == kRLE4; }

bool complete(const Info& info, int64_t n)
{
    // Runs are bounded as they are read: data that ends early leaves the rest unset.
    return isRunLength(info) || info.stride * info.height <= n - info.pixelOffset;
}

// Walks run-length data, calling put(x, row, index) for every pixel it sets, rows counted as
// stored (the first one at the bottom unless top-down). Ends at the end of the bitmap, at the
// end of the data, and at a run or a move that would leave the bitmap, keeping what was set
// before. Pixels are never set twice: every code moves on. Returns the count of pixels set.
template <class Put>
int64_t walkRuns(const Info& info, const uint8_t* p, int64_t n, Put put)
{
    const int64_t w = info.width, h = info.height;
    const bool nibbles = info.compression == kRLE4;
    // The i-th index a byte holds in a run: RLE4 alternates the high and the low nibble.
    auto index = [nibbles](int byte, int64_t i) { return nibbles ? ((i & 1) ? byte & 15 : byte >> 4) : byte; };
    int64_t at = info.pixelOffset, x = 0, y = 0, set = 0;
    while (y < h && at + 2 <= n) {
        const int first = p[at], second = p[at + 1];
        at += 2;
        if (first > 0) { // a run of one index (RLE4: two alternating)
            // The part of the run that still fits the row. With w = 10, x = 8 and first = 5, two
            // pixels are set and then k < first ends the walk.
            const int64_t k = std::min<int64_t>(first, w - x);
            for (int64_t i = 0; i < k; ++i)
                put(x + i, y, index(second, i));
            set += k;
            x += k;
            if (k < first)
                break;
            continue;
        }
        if (second == 0) { // end of line
            x = 0;
            ++y;
        } else if (second == 1) { // end of bitmap
            break;
        } else if (second == 2) { // move right and up
            if (at + 2 > n)
                break;
            // Both distances are unsigned bytes, so a move cannot lead back to a pixel already
            // set. Reaching x == w is allowed, since an end of line may follow; a run there would
            // get k = 0 and stop.
            x += p[at];
            y += p[at + 1];
            at += 2;
            if (x > w || y >= h)
                break;
        } else { // `second` indices as they stand, padded to a 16-bit boundary
            // Five RLE4 indices take (5 + 1) / 2 = 3 bytes, and the position moves on by 4 because
            // of the padding. Five RLE8 indices take 5 bytes and move it on by 6.
            const int64_t bytes = nibbles ? (second + 1) / 2 : second;
            const int64_t k = std::min<int64_t>(second, w - x);
            int64_t i = 0;
            for (; i < k; ++i) {
                const int64_t byteAt = at + (nibbles ? i / 2 : i);
                if (byteAt >= n)
                    break;
                put(x + i, y, index(p[byteAt], i));
            }
            set += i;
            x += i;
            if (i < second)
                break;
            at += (bytes + 1) & ~int64_t(1);
        }
    }
    // Callers compare this with width * height. Since no pixel is counted twice, a smaller number
    // means that some were left unset.
    return set;
}

// Whether the decode will be transparent anywhere, learnt without decoding.
bool transparent(const Info& info, const uint8_t* p, int64_t n)
{
    if (isRunLength(info)) // what the runs leave unset is transparent
        return walkRuns(info, p, n, [](int64_t, int64_t, int) {}) < info.width * info.height;
    return complete(info, n) && withinBudget(info.width, info.height) && alphaInUse(info, p);
}

} // namespace

bool matches(const QByteArray& data)
{
    return data.size() >= 26 && data[0] == 'B' && data[1] == 'M';
}

std::optional<ImageHeader> probe(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const auto info = parse(p, data.size());
    if (!info)
        return std::nullopt;
    ImageHeader h;
    h.format = QStringLiteral("bmp");
    h.width = info->width;
    h.height = info->height;
    h.hasAlpha = transparent(*info, p, data.size());
    h.properties.insert(QStringLiteral("ColorModel"), QStringLiteral("RGB"));
    h.properties.insert(QStringLiteral("Depth"), info->bpp);
    if (info->bpp <= 8)
        h.properties.insert(QStringLiteral("IsIndexed"), true);
    if (info->dpiX > 0) {
        h.properties.insert(QStringLiteral("DPIWidth"), info->dpiX);
        h.properties.insert(QStringLiteral("DPIHeight"), info->dpiY);
    }
    return h;
}

namespace {

bool decodeInfo(const uint8_t* p, int64_t n, const Info& info, Raster& out)
{
    if (!withinBudget(info.width, info.height) || !complete(info, n))
        return false;
    const bool runs = isRunLength(info);
    // Every pixel is set below, except those run-length data leaves unset: transparent.
    if (!out.allocate(info.width, info.height, runs))
        return false;

    uint8_t palette[256][4] = {};
    for (int i = 0; i < 256; ++i)
        palette[i][3] = 255;
    for (int i = 0; i < std::min(info.paletteCount, 256); ++i) {
        const uint8_t* e = p + info.paletteOffset + int64_t(i) * info.paletteEntrySize;
        palette[i][0] = e[2];
        palette[i][1] = e[1];
        palette[i][2] = e[0];
    }
    if (runs) {
        const int64_t set = walkRuns(info, p, n, [&](int64_t x, int64_t y, int index) {
            std::memcpy(out.row(info.topDown ? y : info.height - 1 - y) + x * 4, palette[index], 4);
        });
        out.hasAlpha = set < info.width * info.height;
        return true;
    }
    const bool alpha = alphaInUse(info, p);
    const int64_t w = info.width;
    for (int64_t y = 0; y < info.height; ++y) {
        const int64_t stored = info.topDown ? y : info.height - 1 - y;
        const uint8_t* src = p + info.pixelOffset + stored * info.stride;
        uint8_t* dst = out.row(y);
        switch (info.bpp) {
        case 1:
        case 4:
        case 8: {
            const int bits = info.bpp, perByte = 8 / bits, mask = (1 << bits) - 1;
            for (int64_t x = 0; x < w; ++x) {
                const int shift = 8 - bits * int(x % perByte + 1);
                const int index = (src[x / perByte] >> shift) & mask;
                std::memcpy(dst + x * 4, palette[index], 4);
            }
            break;
        }
        case 24:
            for (int64_t x = 0; x < w; ++x) {
                dst[x * 4] = src[x * 3 + 2];
                dst[x * 4 + 1] = src[x * 3 + 1];
                dst[x * 4 + 2] = src[x * 3];
                dst[x * 4 + 3] = 255;
            }
            break;
        case 16:
            for (int64_t x = 0; x < w; ++x) {
                const uint32_t v = le16(src + x * 2);
                dst[x * 4] = info.r.get(v);
                dst[x * 4 + 1] = info.g.get(v);
                dst[x * 4 + 2] = info.b.get(v);
                dst[x * 4 + 3] = alpha ? info.a.get(v) : 255;
            }
            break;
        case 32:
            if (info.compression == kRGB) {
                for (int64_t x = 0; x < w; ++x) {
                    dst[x * 4] = src[x * 4 + 2];
                    dst[x * 4 + 1] = src[x * 4 + 1];
                    dst[x * 4 + 2] = src[x * 4];
                    dst[x * 4 + 3] = alpha ? src[x * 4 + 3] : 255;
                }
            } else {
                for (int64_t x = 0; x < w; ++x) {
                    const uint32_t v = le32(src + x * 4);
                    dst[x * 4] = info.r.get(v);
                    dst[x * 4 + 1] = info.g.get(v);
                    dst[x * 4 + 2] = info.b.get(v);
                    dst[x * 4 + 3] = alpha ? info.a.get(v) : 255;
                }
            }
            break;
        }
    }
    if (alpha)
        premultiply(out);
    out.hasAlpha = alpha;
    return true;
}

} // namespace

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out)
{
    if (request.frameIndex != 0)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const auto info = parse(p, data.size());
    return info && decodeInfo(p, data.size(), *info, out);
}

std::optional<EmbeddedLayout> embeddedLayout(const uint8_t* p, int64_t n, bool heightHoldsMask)
{
    const auto info = parseInfo(p, n, 0, -1, heightHoldsMask);
    if (!info)
        return std::nullopt;
    EmbeddedLayout layout;
    layout.width = info->width;
    layout.height = info->height;
    layout.bitsPerPixel = info->bpp;
    if (!isRunLength(*info))
        layout.end = info->pixelOffset + info->stride * info->height;
    return layout;
}

bool embeddedHasAlpha(const uint8_t* p, int64_t n, bool heightHoldsMask)
{
    const auto info = parseInfo(p, n, 0, -1, heightHoldsMask);
    return info && transparent(*info, p, n);
}

bool decodeEmbedded(const uint8_t* p, int64_t n, bool heightHoldsMask, Raster& out)
{
    const auto info = parseInfo(p, n, 0, -1, heightHoldsMask);
    return info && decodeInfo(p, n, *info, out);
}

namespace {

// Writes the low byte first whatever the machine's own order, and moves the caller's pointer on.
// The order of the calls in encode is thus the layout of the header.
void put16(uint8_t*& p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p += 2;
}

void put32(uint8_t*& p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
    p += 4;
}

} // namespace

// Returns an empty array for an empty picture, for one whose file would exceed 0x7FFFFFFF bytes,
// and when the output buffer cannot be allocated. A picture with an alpha channel that is opaque
// everywhere is written with 24 bits.
QByteArray encode(const PixelView& pixels)
{
    const int64_t w = pixels.width, h = pixels.height;
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF / 4 || h > 0x7FFFFFFF)
        return {};
    const bool alpha = pixels.channels == 4 && pixels.hasAlpha && !pixels.isOpaque();
    const int bpp = alpha ? 32 : 24;
    const int64_t stride = ((w * bpp + 31) / 32) * 4;
    const int64_t headerSize = alpha ? 108 : 40;
    const int64_t offset = 14 + headerSize;
    const int64_t total = offset + stride * h;
    if (total > 0x7FFFFFFF)
        return {};
    QByteArray bytes;
    try {
        // The zero fill matters: it supplies the padding at the end of each row and the last 48
        // bytes of the 108-byte header, which are not written below.
        bytes = QByteArray(qsizetype(total), '\0');
    } catch (const std::bad_alloc&) {
        return {};
    }
    auto* base = reinterpret_cast<uint8_t*>(bytes.data());
    uint8_t* p = base;
    *p++ = 'B';
    *p++ = 'M';
    put32(p, uint32_t(total));
    put32(p, 0);
    put32(p, uint32_t(offset));
    put32(p, uint32_t(headerSize));
    put32(p, uint32_t(w));
    put32(p, uint32_t(h)); // bottom-up, as most readers expect
    put16(p, 1);
    put16(p, uint16_t(bpp));
    put32(p, alpha ? kBitFields : kRGB);
    put32(p, uint32_t(stride * h));
    put32(p, 2835); // 72 dpi
    put32(p, 2835);
    put32(p, 0);
    put32(p, 0);
    if (alpha) {
        put32(p, 0x00FF0000);
        put32(p, 0x0000FF00);
        put32(p, 0x000000FF);
        put32(p, 0xFF000000);
        put32(p, 0x73524742); // 'sRGB'
    }
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int64_t y = 0; y < h; ++y) {
        // Rows are stored bottom-up to match the positive height: y = 0, the top row, lands at the
        // end of the file.
        uint8_t* dst = base + offset + (h - 1 - y) * stride;
        if (alpha) {
            pixels.straightRGBA(y, row.data());
            for (int64_t x = 0; x < w; ++x) {
                dst[x * 4] = row[x * 4 + 2];
                dst[x * 4 + 1] = row[x * 4 + 1];
                dst[x * 4 + 2] = row[x * 4];
                dst[x * 4 + 3] = row[x * 4 + 3];
            }
        } else {
            pixels.straightRGB(y, row.data());
            for (int64_t x = 0; x < w; ++x) {
                dst[x * 3] = row[x * 3 + 2];
                dst[x * 3 + 1] = row[x * 3 + 1];
                dst[x * 3 + 2] = row[x * 3];
            }
        }
    }
    return bytes;
}

} // namespace codecs::bmp
