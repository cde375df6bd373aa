#include "platform/codecs/HEIFCodec.h"

#include <cstring>
#include <optional>
#include <libheif/heif.h>
#include <mutex>
#include <vector>

#include "platform/codecs/ColorProfile.h"

namespace codecs::heif {

namespace {

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

struct Context {
    heif_context* ctx = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;

    explicit Context(const QByteArray& data)
    {
        initialize();
        ctx = heif_context_alloc();
        if (!ctx)
            return;
        heif_context_set_maximum_image_size_limit(ctx, 1 << 17);
        heif_error err = heif_context_read_from_memory_without_copy(ctx, data.constData(), size_t(data.size()), nullptr);
        if (err.code != heif_error_Ok)
            return;
        err = heif_context_get_primary_image_handle(ctx, &handle);
        if (err.code != heif_error_Ok)
            handle = nullptr;
    }
    ~Context()
    {
        if (image)
            heif_image_release(image);
        if (handle)
            heif_image_handle_release(handle);
        if (ctx)
            heif_context_free(ctx);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    QByteArray icc() const
    {
        const auto type = heif_image_handle_get_color_profile_type(handle);
        if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
            return {};
        const size_t n = heif_image_handle_get_raw_color_profile_size(handle);
        if (n == 0 || n > (size_t(1) << 26))
            return {};
        QByteArray bytes(qsizetype(n), '\0');
        if (heif_image_handle_get_raw_color_profile(handle, bytes.data()).code != heif_error_Ok)
            return {};
        return bytes;
    }
};

// ---- the item boxes ---------------------------------------------------------------------
// A grid or an overlay names a canvas of its own, which libheif allocates whole before it
// decodes a single tile; the handle tells only the extent the file stores ('ispe'). The canvas
// is read here from the item's own description.

struct Bytes {
    const uint8_t* p;
    uint64_t n;
    uint64_t be(uint64_t at, int width) const
    {
        uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v = v << 8 | p[at + uint64_t(i)];
        return v;
    }
};

struct Box {
    uint32_t type = 0;
    uint64_t body = 0, end = 0;
};

constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// The boxes in [from, to), each checked to lie inside it.
std::vector<Box> boxes(const Bytes& b, uint64_t from, uint64_t to)
{
    std::vector<Box> out;
    for (uint64_t at = from; at + 8 <= to && out.size() < 10000;) {
        uint64_t size = b.be(at, 4), header = 8;
        if (size == 1) {
            if (at + 16 > to)
                break;
            size = b.be(at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || size > to - at)
            break;
        out.push_back({uint32_t(b.be(at + 4, 4)), at + header, at + size});
        at += size;
    }
    return out;
}

// The bytes of an item as its location entry places them (in the file or in 'idat').
std::optional<QByteArray> itemData(const Bytes& b, const Box& iloc, const Box* idat, uint32_t item)
{
    uint64_t at = iloc.body;
    auto need = [&](uint64_t k) { return k <= iloc.end && at <= iloc.end - k; };
    if (!need(6))
        return std::nullopt;
    const int version = b.p[at];
    const int offsetSize = b.p[at + 4] >> 4, lengthSize = b.p[at + 4] & 15, baseSize = b.p[at + 5] >> 4;
    const int indexSize = version >= 1 ? (b.p[at + 5] & 15) : 0;
    at += 6;
    const int countWidth = version < 2 ? 2 : 4;
    if (version > 2 || !need(uint64_t(countWidth)))
        return std::nullopt;
    const uint64_t count = b.be(at, countWidth);
    at += uint64_t(countWidth);
    for (uint64_t i = 0; i < count; ++i) {
        if (!need(uint64_t(countWidth) + 2 + 2 + uint64_t(baseSize) + 2 + (version >= 1 ? 2 : 0)))
            return std::nullopt;
        const uint64_t id = b.be(at, countWidth);
        at += uint64_t(countWidth);
        int method = 0;
        if (version >= 1) {
            method = int(b.be(at, 2) & 15);
            at += 2;
        }
        at += 2; // data reference index
        const uint64_t base = b.be(at, baseSize);
        at += uint64_t(baseSize);
        const uint64_t extents = b.be(at, 2);
        at += 2;
        QByteArray bytes;
        for (uint64_t e = 0; e < extents; ++e) {
            if (!need(uint64_t(indexSize + offsetSize + lengthSize)))
                return std::nullopt;
            at += uint64_t(indexSize);
            const uint64_t offset = base + b.be(at, offsetSize);
            at += uint64_t(offsetSize);
            const uint64_t length = b.be(at, lengthSize);
            at += uint64_t(lengthSize);
            if (id != item)
                continue;
            const uint64_t from = method == 1 && idat ? idat->body : 0;
            const uint64_t to = method == 1 && idat ? idat->end : b.n;
            if ((method != 0 && method != 1) || (method == 1 && !idat) || offset > to - from ||
                length > to - from - offset || length > 4096)
                return std::nullopt;
            bytes.append(reinterpret_cast<const char*>(b.p + from + offset), qsizetype(length));
        }
        if (id == item)
            return bytes;
    }
    return std::nullopt;
}

// What the item boxes say: the grids and overlays (derived pictures), whether any item is
// coded as AV1, and where the items' bytes lie.
struct Items {
    std::vector<std::pair<uint32_t, uint32_t>> derived; // item, type
    bool av1 = false;
    std::optional<Box> iloc, idat;
};

std::optional<Items> readItems(const Bytes& b)
{
    std::optional<Box> meta;
    for (const Box& box : boxes(b, 0, b.n))
        if (box.type == fourcc("meta"))
            meta = box;
    if (!meta || meta->end - meta->body < 4)
        return std::nullopt;
    Items items;
    std::optional<Box> pitm, iinf;
    for (const Box& box : boxes(b, meta->body + 4, meta->end)) {
        if (box.type == fourcc("pitm"))
            pitm = box;
        else if (box.type == fourcc("iinf"))
            iinf = box;
        else if (box.type == fourcc("iloc"))
            items.iloc = box;
        else if (box.type == fourcc("idat"))
            items.idat = box;
    }
    if (!iinf)
        return std::nullopt;
    const uint64_t entries = iinf->body + 4 + (b.p[iinf->body] == 0 ? 2 : 4);
    for (const Box& infe : boxes(b, std::min(entries, iinf->end), iinf->end)) {
        if (infe.type != fourcc("infe") || infe.end - infe.body < 12)
            continue;
        const int version = b.p[infe.body];
        if (version < 2)
            continue;
        const int idWidth = version == 2 ? 2 : 4;
        if (infe.end - infe.body < uint64_t(4 + idWidth + 2 + 4))
            continue;
        const auto type = uint32_t(b.be(infe.body + 4 + uint64_t(idWidth) + 2, 4));
        items.av1 = items.av1 || type == fourcc("av01");
        if (type == fourcc("grid") || type == fourcc("iovl"))
            items.derived.emplace_back(uint32_t(b.be(infe.body + 4, idWidth)), type);
    }
    return items;
}

// The canvas a grid or an overlay item names; nothing when its description cannot be read.
std::optional<std::pair<int64_t, int64_t>> canvasOf(const Bytes& b, const Items& items, uint32_t item, uint32_t type)
{
    const std::optional<QByteArray> description =
        items.iloc ? itemData(b, *items.iloc, items.idat ? &*items.idat : nullptr, item) : std::nullopt;
    if (!description || description->size() < 2)
        return std::nullopt;
    const auto* d = reinterpret_cast<const uint8_t*>(description->constData());
    const int fieldWidth = (d[1] & 1) ? 4 : 2;
    // A grid: version, flags, rows - 1, columns - 1; an overlay: version, flags, four fill values.
    const qsizetype at = type == fourcc("grid") ? 4 : 2 + 4 * 2;
    if (description->size() < at + 2 * fieldWidth)
        return std::nullopt;
    const Bytes desc{d, uint64_t(description->size())};
    return std::pair{int64_t(desc.be(uint64_t(at), fieldWidth)), int64_t(desc.be(uint64_t(at + fieldWidth), fieldWidth))};
}

// Whether every grid and overlay of the file fits in the picture's extent (w × h, in either
// orientation, as libheif hands it out turned by the file's rotation): no part of a picture
// is larger than the picture, in any sound file.
bool derivedPicturesFit(const QByteArray& data, int64_t w, int64_t h)
{
    const Bytes b{reinterpret_cast<const uint8_t*>(data.constData()), uint64_t(data.size())};
    const std::optional<Items> items = readItems(b);
    if (!items)
        return true;
    for (const auto& [item, type] : items->derived) {
        const auto canvas = canvasOf(b, *items, item, type);
        if (!canvas)
            return false;
        const auto [cw, ch] = *canvas;
        if (!withinBudget(cw, ch) || ((cw > w || ch > h) && (cw > h || ch > w)))
            return false;
    }
    return true;
}

bool holdsAV1(const QByteArray& data)
{
    const std::optional<Items> items =
        readItems(Bytes{reinterpret_cast<const uint8_t*>(data.constData()), uint64_t(data.size())});
    return items && items->av1;
}

// The AV1 decoder libheif prefers loses a little memory on every damaged picture, which a long
// batch of bad files would add up; the other one, when present, is asked for instead.
const char* av1DecoderWithoutLeaks()
{
    static const char* id = [] {
        const heif_decoder_descriptor* found[8] = {};
        const int n = heif_get_decoder_descriptors(heif_compression_AV1, found, 8);
        for (int i = 0; i < n; ++i) {
            const char* name = heif_decoder_descriptor_get_id_name(found[i]);
            if (name && std::strcmp(name, "aom") == 0)
                return "aom";
        }
        return static_cast<const char*>(nullptr);
    }();
    return id;
}

} // namespace

bool matches(const QByteArray& data)
{
    if (data.size() < 12 || std::memcmp(data.constData() + 4, "ftyp", 4) != 0)
        return false;
    const auto result = heif_check_filetype(reinterpret_cast<const uint8_t*>(data.constData()),
                                            int(std::min<qsizetype>(data.size(), 1 << 20)));
    return result == heif_filetype_yes_supported || result == heif_filetype_maybe;
}

std::optional<ImageHeader> probe(const QByteArray& data)
{
    if (!matches(data))
        return std::nullopt;
    Context c(data);
    if (!c.handle)
        return std::nullopt;
    ImageHeader h;
    h.format = QStringLiteral("heif");
    h.width = heif_image_handle_get_width(c.handle);
    h.height = heif_image_handle_get_height(c.handle);
    if (h.width <= 0 || h.height <= 0)
        return std::nullopt;
    h.hasAlpha = heif_image_handle_has_alpha_channel(c.handle);
    h.frameCount = 1;
    h.properties.insert(QStringLiteral("ColorModel"), QStringLiteral("RGB"));
    h.properties.insert(QStringLiteral("Depth"), heif_image_handle_get_luma_bits_per_pixel(c.handle));
    color::addProfileName(h.properties, c.icc());
    return h;
}

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out)
{
    if (!matches(data) || request.frameIndex != 0)
        return false;
    Context c(data);
    if (!c.handle)
        return false;
    const int64_t w = heif_image_handle_get_width(c.handle), h = heif_image_handle_get_height(c.handle);
    const int64_t iw = heif_image_handle_get_ispe_width(c.handle), ih = heif_image_handle_get_ispe_height(c.handle);
    if (!withinBudget(w, h) || (iw > 0 && ih > 0 && !withinBudget(iw, ih)))
        return false;
    // libheif allocates the whole canvas of a grid or an overlay before it decodes a single
    // tile, and the handle tells only the extent the file stores for the picture.
    if (!derivedPicturesFit(data, iw > 0 && ih > 0 ? iw : w, iw > 0 && ih > 0 ? ih : h))
        return false;
    const bool alpha = heif_image_handle_has_alpha_channel(c.handle);
    heif_decoding_options* options = heif_decoding_options_alloc();
    if (!options)
        return false;
    options->convert_hdr_to_8bit = 1;
    if (holdsAV1(data))
        options->decoder_id = av1DecoderWithoutLeaks();
    const heif_error err = heif_decode_image(c.handle, &c.image, heif_colorspace_RGB,
                                             alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                             options);
    heif_decoding_options_free(options);
    if (err.code != heif_error_Ok || !c.image)
        return false;
    const int64_t ow = heif_image_get_width(c.image, heif_channel_interleaved);
    const int64_t oh = heif_image_get_height(c.image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(c.image, heif_channel_interleaved, &stride);
    if (!plane || ow <= 0 || oh <= 0 || stride < ow * (alpha ? 4 : 3))
        return false;
    if (!out.allocate(ow, oh, false)) // every row is copied into
        return false;
    for (int64_t y = 0; y < oh; ++y) {
        const uint8_t* src = plane + y * stride;
        uint8_t* dst = out.row(y);
        if (alpha) {
            std::memcpy(dst, src, size_t(ow) * 4);
        } else {
            for (int64_t x = 0; x < ow; ++x) {
                dst[x * 4] = src[x * 3];
                dst[x * 4 + 1] = src[x * 3 + 1];
                dst[x * 4 + 2] = src[x * 3 + 2];
                dst[x * 4 + 3] = 255;
            }
        }
    }
    const bool premultiplied = alpha && heif_image_is_premultiplied_alpha(c.image);
    color::convertToSRGB(c.icc(), false, premultiplied, out);
    if (alpha && !premultiplied)
        premultiply(out);
    out.hasAlpha = alpha;
    return true;
}

} // namespace codecs::heif
