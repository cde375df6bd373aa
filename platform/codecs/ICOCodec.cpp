#include "platform/codecs/ICOCodec.h"

#include <cstring>
#include <vector>

#include "platform/codecs/BMPCodec.h"
#include "platform/codecs/PNGCodec.h"

namespace codecs::ico {

namespace {

constexpr int kIcon = 1, kCursor = 2;
constexpr int64_t kDirectoryHeader = 6, kDirectoryEntry = 16;
const uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool isPNG(const uint8_t* p, int64_t n) { return n >= 8 && std::memcmp(p, kPNGSignature, 8) == 0; }

// What an entry may start with: a PNG, or an info header of a size the bitmap reader knows.
bool plausibleEntry(const uint8_t* p, int64_t n)
{
    if (isPNG(p, n))
        return true;
    const uint32_t headerSize = n >= 4 ? le32(p) : 0;
    return headerSize == 12 || (headerSize >= 16 && headerSize <= 124);
}

// 1 for an icon, 2 for a cursor, 0 for bytes that are neither. Four bytes of zeros, one and
// zero are a weak mark: the directory must fit and its first entry must hold a picture.
int directoryType(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const int64_t n = data.size();
    if (n < kDirectoryHeader + kDirectoryEntry || p[0] != 0 || p[1] != 0)
        return 0;
    const uint32_t type = le16(p + 2), count = le16(p + 4);
    const int64_t entriesEnd = kDirectoryHeader + kDirectoryEntry * int64_t(count);
    if ((type != kIcon && type != kCursor) || count == 0 || entriesEnd > n)
        return 0;
    const int64_t offset = le32(p + kDirectoryHeader + 12);
    if (offset < entriesEnd || offset >= n || !plausibleEntry(p + offset, n - offset))
        return 0;
    return int(type);
}

struct Entry {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int64_t width = 0, height = 0;
    int depth = 0; // bits a pixel
    bool png = false;
    bool indexed = false;
    // Where a bitmap's mask begins; 0 when run-length rows leave that open.
    int64_t maskAt = 0;
};

int64_t area(const Entry& e) { return e.width * e.height; }

// The entries whose pictures can be read, in the directory's order. The sizes and depths the
// directory states are not trusted (it holds 256 as 0, and writers get them wrong): each is
// read from the entry's own header.
std::vector<Entry> entries(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const int64_t n = data.size();
    const uint32_t count = le16(p + 4);
    const int64_t entriesEnd = kDirectoryHeader + kDirectoryEntry * int64_t(count);
    std::vector<Entry> out;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* d = p + kDirectoryHeader + kDirectoryEntry * int64_t(i);
        const int64_t offset = le32(d + 12);
        if (offset < entriesEnd || offset >= n)
            continue;
        Entry e;
        e.data = p + offset;
        // A stated size past the end leaves what is there: the readers refuse it if too short.
        e.size = std::min<int64_t>(le32(d + 8), n - offset);
        if (isPNG(e.data, e.size)) {
            const auto header = png::probe(QByteArray::fromRawData(reinterpret_cast<const char*>(e.data), e.size));
            if (!header)
                continue;
            static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
            e.png = true;
            e.width = header->width;
            e.height = header->height;
            e.depth = e.data[24] * channels[e.data[25] % 7];
            e.indexed = e.data[25] == 3;
        } else {
            const auto layout = bmp::embeddedLayout(e.data, e.size, true);
            if (!layout)
                continue;
            e.width = layout->width;
            e.height = layout->height;
            e.depth = layout->bitsPerPixel;
            e.indexed = e.depth <= 8;
            e.maskAt = layout->end;
        }
        out.push_back(e);
    }
    return out;
}

// The largest entry (of equal ones the deepest, then the first); with an extent asked for,
// the smallest that covers it, so that a small drawing reads a small entry.
const Entry* choose(const std::vector<Entry>& all, int64_t minWidth, int64_t minHeight)
{
    const Entry* largest = nullptr;
    const Entry* nearest = nullptr;
    const bool asked = minWidth > 0 || minHeight > 0;
    for (const Entry& e : all) {
        if (!largest || area(e) > area(*largest) || (area(e) == area(*largest) && e.depth > largest->depth))
            largest = &e;
        if (asked && e.width >= minWidth && e.height >= minHeight &&
            (!nearest || area(e) < area(*nearest) || (area(e) == area(*nearest) && e.depth > nearest->depth)))
            nearest = &e;
    }
    return nearest ? nearest : largest;
}

// Calls clear(x, y) for every pixel the mask makes transparent; false when the mask is not
// all there. Run-length rows do not say where they end: there is no mask to read, and what
// they set shows.
template <class Clear>
bool walkMask(const Entry& e, Clear clear)
{
    if (e.maskAt == 0)
        return true;
    const int64_t stride = (e.width + 31) / 32 * 4;
    if (e.maskAt < 0 || e.maskAt > e.size || stride * e.height > e.size - e.maskAt)
        return false;
    for (int64_t y = 0; y < e.height; ++y) {
        const uint8_t* mask = e.data + e.maskAt + (e.height - 1 - y) * stride;
        for (int64_t x = 0; x < e.width; ++x)
            if (mask[x >> 3] & (0x80 >> (x & 7)))
                clear(x, y);
    }
    return true;
}

bool decodeEntry(const Entry& e, const DecodeRequest& request, Raster& out)
{
    if (e.png) {
        DecodeRequest inner = request;
        inner.file = nullptr; // the entry is not the mapping's start
        inner.frameIndex = 0;
        return png::decode(QByteArray::fromRawData(reinterpret_cast<const char*>(e.data), e.size), inner, out);
    }
    if (!bmp::decodeEmbedded(e.data, e.size, true, out))
        return false;
    // Alpha of its own (32 bits) rules over the mask, as does what run-length rows leave unset.
    if (out.hasAlpha)
        return true;
    return walkMask(e, [&out](int64_t x, int64_t y) {
        std::memset(out.row(y) + x * 4, 0, 4);
        out.hasAlpha = true;
    });
}

// Whether the entry's picture is transparent anywhere, learnt without decoding it.
bool transparent(const Entry& e)
{
    if (e.png)
        return png::probe(QByteArray::fromRawData(reinterpret_cast<const char*>(e.data), e.size))->hasAlpha;
    if (bmp::embeddedHasAlpha(e.data, e.size, true))
        return true;
    bool any = false;
    return !walkMask(e, [&any](int64_t, int64_t) { any = true; }) || any;
}

} // namespace

bool matchesIcon(const QByteArray& data) { return directoryType(data) == kIcon; }

bool matchesCursor(const QByteArray& data) { return directoryType(data) == kCursor; }

std::optional<ImageHeader> probe(const QByteArray& data)
{
    const int type = directoryType(data);
    if (!type)
        return std::nullopt;
    const std::vector<Entry> all = entries(data);
    const Entry* e = choose(all, 0, 0);
    if (!e)
        return std::nullopt;
    ImageHeader h;
    h.format = type == kIcon ? QStringLiteral("ico") : QStringLiteral("cur");
    h.width = e->width;
    h.height = e->height;
    // Drawn small, another entry with a mask of its own stands in: only a single entry can
    // be known opaque.
    h.hasAlpha = all.size() > 1 || transparent(*e);
    h.properties.insert(QStringLiteral("ColorModel"), QStringLiteral("RGB"));
    h.properties.insert(QStringLiteral("Depth"), e->depth);
    if (e->indexed)
        h.properties.insert(QStringLiteral("IsIndexed"), true);
    return h;
}

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out)
{
    if (!directoryType(data) || request.frameIndex != 0)
        return false;
    const std::vector<Entry> all = entries(data);
    // Icons record no orientation: the extent asked for is the stored one.
    const Entry* e = choose(all, request.minWidth, request.minHeight);
    return e && decodeEntry(*e, request, out);
}

} // namespace codecs::ico
