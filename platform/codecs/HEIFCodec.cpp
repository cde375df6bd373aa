#include "platform/codecs/HEIFCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/codecs/ColorProfile.h"
#include "platform/codecs/HEIFModule.h"
#include "platform/codecs/SharedModule.h"

namespace codecs::heif {

namespace {

const DropsizeHEIFModule* heifModule()
{
    static const DropsizeHEIFModule* const module =
        sharedModuleInterface<DropsizeHEIFModule>(kDropsizeHEIFModuleName, kDropsizeHEIFModuleEntry, kDropsizeHEIFModuleVersion);
    return module;
}

// The file's primary picture as libheif opens it; unreadable too when the module is missing.
struct Context {
    const DropsizeHEIFModule* module = heifModule();
    void* picture = nullptr;
    DropsizeHEIFFacts facts{};
    DropsizeHEIFPlanes planes{};

    explicit Context(const QByteArray& data)
    {
        if (!module)
            return;
        picture = module->open(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), 1 << 17);
        if (picture)
            module->facts(picture, &facts);
    }
    ~Context()
    {
        if (picture)
            module->close(picture);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    QByteArray icc() const
    {
        const size_t n = module->profile(picture, nullptr, 0);
        if (n == 0 || n > (size_t(1) << 26))
            return {};
        QByteArray bytes(qsizetype(n), '\0');
        if (module->profile(picture, reinterpret_cast<uint8_t*>(bytes.data()), n) != n)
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
// coded as AV1, where the items' bytes lie, and the primary item's properties in the order
// the file associates them (the order its transformations apply in).
struct Items {
    std::vector<std::pair<uint32_t, uint32_t>> derived; // item, type
    std::vector<std::pair<uint32_t, uint32_t>> types;   // every item, its type
    // What each derived picture is made of ('dimg' references): item, the items it names.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> ingredients;
    bool av1 = false;
    std::optional<Box> iloc, idat;
    uint32_t primary = 0;
    std::vector<Box> primaryProperties;
};

// The properties associated with `item`, in the association's order.
std::vector<Box> propertiesOf(const Bytes& b, const Box& iprp, uint32_t item)
{
    std::optional<Box> ipco;
    std::vector<Box> ipmas;
    for (const Box& box : boxes(b, iprp.body, iprp.end)) {
        if (box.type == fourcc("ipco") && !ipco)
            ipco = box;
        else if (box.type == fourcc("ipma"))
            ipmas.push_back(box);
    }
    if (!ipco)
        return {};
    const std::vector<Box> all = boxes(b, ipco->body, ipco->end);
    std::vector<Box> out;
    for (const Box& ipma : ipmas) {
        uint64_t at = ipma.body;
        auto need = [&](uint64_t k) { return k <= ipma.end && at <= ipma.end - k; };
        if (!need(8))
            continue;
        const int version = b.p[at];
        const bool wide = b.p[at + 3] & 1;
        const uint64_t entries = b.be(at + 4, 4);
        at += 8;
        const int idWidth = version < 1 ? 2 : 4;
        for (uint64_t e = 0; e < entries && need(uint64_t(idWidth) + 1); ++e) {
            const uint64_t id = b.be(at, idWidth);
            const int count = b.p[at + uint64_t(idWidth)];
            at += uint64_t(idWidth) + 1;
            const int width = wide ? 2 : 1;
            if (!need(uint64_t(count) * uint64_t(width)))
                break;
            for (int i = 0; i < count; ++i, at += uint64_t(width)) {
                const uint64_t index = b.be(at, width) & (wide ? 0x7FFF : 0x7F);
                if (id == item && index >= 1 && index <= all.size())
                    out.push_back(all[size_t(index - 1)]);
            }
        }
    }
    return out;
}

// What one meta box says. Of each kind of box inside it the first counts, as libheif reads it.
std::optional<Items> readItems(const Bytes& b, const Box& meta)
{
    auto first = [](std::optional<Box>& slot, const Box& box) {
        if (!slot)
            slot = box;
    };
    if (meta.end - meta.body < 4)
        return std::nullopt;
    Items items;
    std::optional<Box> pitm, iinf, iprp, iref;
    for (const Box& box : boxes(b, meta.body + 4, meta.end)) {
        if (box.type == fourcc("pitm"))
            first(pitm, box);
        else if (box.type == fourcc("iref"))
            first(iref, box);
        else if (box.type == fourcc("iprp"))
            first(iprp, box);
        else if (box.type == fourcc("iinf"))
            first(iinf, box);
        else if (box.type == fourcc("iloc"))
            first(items.iloc, box);
        else if (box.type == fourcc("idat"))
            first(items.idat, box);
    }
    if (pitm && iprp && pitm->end - pitm->body >= 6) {
        const int idWidth = b.p[pitm->body] == 0 ? 2 : 4;
        if (pitm->end - pitm->body >= uint64_t(4 + idWidth)) {
            items.primary = uint32_t(b.be(pitm->body + 4, idWidth));
            items.primaryProperties = propertiesOf(b, *iprp, items.primary);
        }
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
        const auto id = uint32_t(b.be(infe.body + 4, idWidth));
        items.av1 = items.av1 || type == fourcc("av01");
        if (type == fourcc("grid") || type == fourcc("iovl"))
            items.derived.emplace_back(id, type);
        items.types.emplace_back(id, type);
    }
    if (iref && iref->end - iref->body >= 4) {
        // Read as libheif reads it: each reference's header, then its items, whatever size
        // that header states.
        const int idWidth = b.p[iref->body] == 0 ? 2 : 4;
        uint64_t at = iref->body + 4;
        while (iref->end - at >= 8) {
            const uint64_t header = 8 + (b.be(at, 4) == 1 ? 8 : 0) + (b.be(at + 4, 4) == fourcc("uuid") ? 16 : 0);
            const auto type = uint32_t(b.be(at + 4, 4));
            if (iref->end - at < header + uint64_t(idWidth) + 2)
                break;
            at += header;
            std::vector<uint32_t> named;
            const auto from = uint32_t(b.be(at, idWidth));
            const uint64_t count = b.be(at + uint64_t(idWidth), 2);
            at += uint64_t(idWidth) + 2;
            for (uint64_t i = 0; i < count && iref->end - at >= uint64_t(idWidth); ++i, at += uint64_t(idWidth))
                named.push_back(uint32_t(b.be(at, idWidth)));
            if (type == fourcc("dimg"))
                items.ingredients.emplace_back(from, std::move(named));
        }
    }
    return items;
}

// The top-level meta boxes; libheif takes the last one it reads without an error.
std::vector<Box> metaBoxes(const Bytes& b)
{
    std::vector<Box> out;
    for (const Box& box : boxes(b, 0, b.n))
        if (box.type == fourcc("meta"))
            out.push_back(box);
    return out;
}

std::optional<Items> readItems(const Bytes& b)
{
    const std::vector<Box> metas = metaBoxes(b);
    return metas.empty() ? std::nullopt : readItems(b, metas.back());
}

// Whether every picture a derived one is made of is an item of a kind libheif decodes: it
// takes an item of another kind, or none at all, for a failed assertion and ends the process.
bool ingredientsDecodable(const Items& items)
{
    static constexpr uint32_t kPictures[] = {fourcc("hvc1"), fourcc("av01"), fourcc("grid"), fourcc("iovl"),
                                             fourcc("iden")};
    for (const auto& [derived, named] : items.ingredients)
        for (uint32_t item : named) {
            const auto it = std::find_if(items.types.begin(), items.types.end(),
                                         [item = item](const auto& entry) { return entry.first == item; });
            if (it == items.types.end() || std::find(std::begin(kPictures), std::end(kPictures), it->second) ==
                                               std::end(kPictures))
                return false;
        }
    return true;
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
// is larger than the picture, in any sound file. And whether every derived picture is made of
// pictures libheif decodes.
bool derivedPicturesFit(const QByteArray& data, int64_t w, int64_t h)
{
    const Bytes b{reinterpret_cast<const uint8_t*>(data.constData()), uint64_t(data.size())};
    // Which meta box libheif ends up with depends on where its reading stops: every one of them
    // must pass.
    for (const Box& meta : metaBoxes(b)) {
        const std::optional<Items> items = readItems(b, meta);
        if (!items)
            continue;
        if (!ingredientsDecodable(*items))
            return false;
        for (const auto& [item, type] : items->derived) {
            const auto canvas = canvasOf(b, *items, item, type);
            if (!canvas)
                return false;
            const auto [cw, ch] = *canvas;
            if (!withinBudget(cw, ch) || ((cw > w || ch > h) && (cw > h || ch > w)))
                return false;
        }
    }
    return true;
}

bool holdsAV1(const QByteArray& data)
{
    const std::optional<Items> items =
        readItems(Bytes{reinterpret_cast<const uint8_t*>(data.constData()), uint64_t(data.size())});
    return items && items->av1;
}

// ---- the primary picture's transformations ------------------------------------------------
// libheif of this generation crops some pictures to the wrong extent, so the picture is decoded
// as stored and every transformation is applied here, in the order the file associates them.

struct Transform {
    enum Kind { Crop, Rotate, Mirror } kind;
    // Crop: the clean aperture as fractions; Rotate: anticlockwise quarter turns; Mirror: axis.
    int64_t value = 0;
    int64_t fraction[8] = {};
};

std::vector<Transform> transformsOf(const Bytes& b, const std::vector<Box>& properties)
{
    std::vector<Transform> out;
    for (const Box& p : properties) {
        const uint64_t n = p.end - p.body;
        if (p.type == fourcc("irot") && n >= 1) {
            out.push_back({Transform::Rotate, b.p[p.body] & 3});
        } else if (p.type == fourcc("imir") && n >= 1) {
            out.push_back({Transform::Mirror, b.p[p.body] & 1});
        } else if (p.type == fourcc("clap") && n >= 32) {
            Transform t{Transform::Crop};
            for (int i = 0; i < 8; ++i) {
                const auto v = uint32_t(b.be(p.body + uint64_t(4 * i), 4));
                // Widths and heights and all denominators are unsigned, the offsets signed.
                t.fraction[i] = (i == 4 || i == 6) ? int64_t(int32_t(v)) : int64_t(v);
            }
            out.push_back(t);
        }
    }
    return out;
}

struct Rect {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

// The clean aperture inside a picture of w × h, clipped to it; nothing when it is empty or its
// fractions are unsound.
std::optional<Rect> cropRect(const Transform& t, int64_t w, int64_t h)
{
    const int64_t* f = t.fraction;
    if (f[1] <= 0 || f[3] <= 0 || f[5] <= 0 || f[7] <= 0)
        return std::nullopt;
    // Rounded to whole pixels: the width and height, then the left and top edges from the
    // centre, which lies (size - 1) / 2 plus the offset from the picture's origin.
    const int64_t cw = (f[0] + f[1] / 2) / f[1], ch = (f[2] + f[3] / 2) / f[3];
    const double left = double(f[4]) / double(f[5]) + double(w - 1) / 2.0 - double(cw - 1) / 2.0;
    const double top = double(f[6]) / double(f[7]) + double(h - 1) / 2.0 - double(ch - 1) / 2.0;
    Rect r{int64_t(std::llround(left)), int64_t(std::llround(top)), cw, ch};
    const int64_t x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
    r.x = std::max<int64_t>(0, r.x);
    r.y = std::max<int64_t>(0, r.y);
    r.w = x1 - r.x;
    r.h = y1 - r.y;
    if (r.w <= 0 || r.h <= 0)
        return std::nullopt;
    return r;
}

// The extent after every transformation; nothing when a crop leaves no picture.
std::optional<std::pair<int64_t, int64_t>> transformedExtent(const std::vector<Transform>& transforms, int64_t w,
                                                             int64_t h)
{
    for (const Transform& t : transforms) {
        if (t.kind == Transform::Crop) {
            const auto r = cropRect(t, w, h);
            if (!r)
                return std::nullopt;
            w = r->w;
            h = r->h;
        } else if (t.kind == Transform::Rotate && (t.value & 1)) {
            std::swap(w, h);
        }
    }
    return std::pair{w, h};
}

bool crop(Raster& raster, const Rect& r)
{
    Raster out;
    if (!out.allocate(r.w, r.h, false))
        return false;
    for (int64_t y = 0; y < r.h; ++y)
        std::memcpy(out.row(y), raster.row(r.y + y) + r.x * 4, size_t(r.w) * 4);
    out.hasAlpha = raster.hasAlpha;
    raster = std::move(out);
    return true;
}

bool applyTransforms(Raster& raster, const std::vector<Transform>& transforms)
{
    // As EXIF orientations: the turn or flip that stands the stored picture as it is shown.
    static constexpr int kTurn[4] = {1, 8, 3, 6}; // anticlockwise by 0, 90, 180, 270 degrees
    for (const Transform& t : transforms) {
        bool ok = true;
        if (t.kind == Transform::Crop) {
            const auto r = cropRect(t, raster.width, raster.height);
            ok = r && crop(raster, *r);
        } else if (t.kind == Transform::Rotate) {
            ok = t.value == 0 || codecs::applyOrientation(raster, kTurn[t.value]);
        } else {
            // Axis 0 mirrors top and bottom, axis 1 left and right, as cameras write them.
            ok = codecs::applyOrientation(raster, t.value == 0 ? 4 : 2);
        }
        if (!ok)
            return false;
    }
    return true;
}

// The RGB(A) planes or interleaved rows of a decoded picture as RGBA.
bool copyColour(const DropsizeHEIFPlanes& image, bool alpha, int64_t block, Raster& out);

// Whether the primary picture is coded as luma only.
bool isMonochrome(const Bytes& b, const std::vector<Box>& properties)
{
    for (const Box& p : properties) {
        if (p.type == fourcc("av1C") && p.end - p.body >= 3)
            return b.p[p.body + 2] & 0x10;
        if (p.type == fourcc("hvcC") && p.end - p.body >= 17)
            return (b.p[p.body + 16] & 3) == 0;
    }
    return false;
}

// What the file says of the primary picture.
struct Layout {
    std::vector<Transform> transforms;
    bool monochrome = false;
    // A grid's or an overlay's own canvas: the extent it is decoded at, which some writers
    // do not repeat in its 'ispe' (they store the turned extent there).
    std::optional<std::pair<int64_t, int64_t>> canvas;
};

Layout layoutOf(const QByteArray& data)
{
    const Bytes b{reinterpret_cast<const uint8_t*>(data.constData()), uint64_t(data.size())};
    const std::optional<Items> items = readItems(b);
    if (!items)
        return {};
    Layout layout{transformsOf(b, items->primaryProperties), isMonochrome(b, items->primaryProperties)};
    for (const auto& [item, type] : items->derived)
        if (item == items->primary)
            layout.canvas = canvasOf(b, *items, item, type);
    return layout;
}

// The extent the primary picture is decoded at before its transformations; nothing when the
// file tells none (libheif's own extent is then used, transformations applied by it).
std::optional<std::pair<int64_t, int64_t>> storedExtent(const Context& c, const Layout& layout)
{
    if (layout.canvas)
        return layout.canvas;
    if (c.facts.ispeWidth <= 0 || c.facts.ispeHeight <= 0)
        return std::nullopt;
    return std::pair{c.facts.ispeWidth, c.facts.ispeHeight};
}

// The picture's extent as shown: the stored extent through every transformation.
std::optional<std::pair<int64_t, int64_t>> shownExtent(const Context& c, const Layout& layout)
{
    const auto stored = storedExtent(c, layout);
    if (!stored)
        return std::pair{c.facts.width, c.facts.height};
    return transformedExtent(layout.transforms, stored->first, stored->second);
}

// The 8-bit level of every sample of a plane of `bits` bits (8 to 16): the full span of the
// samples, or, in limited range, black at 16 and white at 235 scaled up by the extra bits, as
// video stores them; a limited-range level outside that span is clipped.
std::vector<uint8_t> levelsOf(int bits, bool fullRange)
{
    std::vector<uint8_t> level(size_t(1) << bits);
    const double top = double((1 << bits) - 1), unit = double(1 << (bits - 8));
    for (size_t v = 0; v < level.size(); ++v) {
        const double scaled = fullRange ? double(v) * 255.0 / top : (double(v) - 16.0 * unit) * 255.0 / (219.0 * unit);
        level[v] = uint8_t(std::clamp(std::lround(scaled), 0L, 255L));
    }
    return level;
}

// Sample x of a row of a plane, at 8 bits or in two bytes beyond.
inline unsigned sampleAt(const uint8_t* row, int64_t x, bool wide)
{
    if (!wide)
        return row[x];
    uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
}

// The luma plane (and alpha) as opaque or straight RGBA rows, at 8 bits whatever the depth
// they were stored at; luma in limited range unless the file says it spans the full range,
// and then expanded.
bool copyMonochrome(const DropsizeHEIFPlanes& image, bool alpha, bool fullRange, Raster& out)
{
    const uint8_t* luma = image.plane;
    const uint8_t* alphas = alpha ? image.alpha : nullptr;
    const int64_t stride = image.stride, alphaStride = image.alphaStride, w = image.width, h = image.height;
    const int bits = image.bits, alphaBits = alpha ? image.alphaBits : 8;
    if (bits < 8 || bits > 16 || alphaBits < 8 || alphaBits > 16)
        return false;
    const int64_t bytes = bits > 8 ? 2 : 1, alphaBytes = alphaBits > 8 ? 2 : 1;
    if (!luma || w <= 0 || h <= 0 || stride < w * bytes || (alpha && (!alphas || alphaStride < w * alphaBytes)))
        return false;
    if (alpha && (image.alphaWidth < w || image.alphaHeight < h))
        return false;
    const std::vector<uint8_t> level = levelsOf(bits, fullRange);
    const std::vector<uint8_t> opacity = levelsOf(alphaBits, true);
    // Samples beyond the stored depth (a damaged plane) stay within the table.
    const unsigned mask = (1u << bits) - 1, alphaMask = (1u << alphaBits) - 1;
    if (!out.allocate(w, h, false))
        return false;
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* src = luma + y * stride;
        const uint8_t* a = alpha ? alphas + y * alphaStride : nullptr;
        uint8_t* dst = out.row(y);
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t g = level[sampleAt(src, x, bytes == 2) & mask];
            dst[x * 4] = dst[x * 4 + 1] = dst[x * 4 + 2] = g;
            dst[x * 4 + 3] = a ? opacity[sampleAt(a, x, alphaBytes == 2) & alphaMask] : 255;
        }
    }
    return true;
}

} // namespace

bool matches(const QByteArray& data)
{
    if (data.size() < 12 || std::memcmp(data.constData() + 4, "ftyp", 4) != 0)
        return false;
    // The major brands libheif takes for its own, and those it calls possibly HEIF, without
    // loading it for every movie of the same container.
    const Bytes b{reinterpret_cast<const uint8_t*>(data.constData()), uint64_t(data.size())};
    static constexpr uint32_t kMajor[] = {fourcc("heic"), fourcc("heix"), fourcc("avif"), fourcc("mif1")};
    if (std::find(std::begin(kMajor), std::end(kMajor), uint32_t(b.be(8, 4))) != std::end(kMajor))
        return true;
    // A major brand of image sequences (bursts, animations) with a still-image brand among the
    // compatible ones: the file's primary item is a still picture.
    const uint64_t end = std::min<uint64_t>(b.be(0, 4), b.n);
    static constexpr uint32_t kStill[] = {fourcc("mif1"), fourcc("mif2"), fourcc("heic"), fourcc("heix"),
                                          fourcc("heim"), fourcc("heis"), fourcc("avif")};
    for (uint64_t at = 16; at + 4 <= end; at += 4)
        if (std::find(std::begin(kStill), std::end(kStill), uint32_t(b.be(at, 4))) != std::end(kStill))
            return true;
    return false;
}

std::optional<ImageHeader> probe(const QByteArray& data)
{
    if (!matches(data))
        return std::nullopt;
    Context c(data);
    if (!c.picture)
        return std::nullopt;
    const auto extent = shownExtent(c, layoutOf(data));
    if (!extent || extent->first <= 0 || extent->second <= 0)
        return std::nullopt;
    ImageHeader h;
    h.format = QStringLiteral("heif");
    h.width = extent->first;
    h.height = extent->second;
    h.hasAlpha = c.facts.hasAlpha;
    h.frameCount = 1;
    h.properties.insert(QStringLiteral("ColorModel"), QStringLiteral("RGB"));
    h.properties.insert(QStringLiteral("Depth"), c.facts.lumaBits);
    color::addProfileName(h.properties, c.icc());
    return h;
}

namespace {

// What a decode of that many pixels holds at its peak, as measured with libheif's HEVC and AV1
// decoders: the codec's frame (4:2:0, the usual) and as much again of its own block data,
// libheif's copy of the frame and the planes it widens for the conversion (alpha a plane of its
// own in each), its interleaved RGB(A), and our RGBA unless it is reduced by blocks as it is
// copied.
int64_t decoderMemory(int64_t pixels, int lumaBits, bool alpha, bool reduced)
{
    const int64_t sample = lumaBits > 8 ? 2 : 1;
    const int64_t planes = (15 * sample + (alpha ? 8 * sample : 0)) / 2;
    return pixels * (planes + (alpha ? 4 : 3) + (reduced ? 0 : 4));
}

} // namespace

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out)
{
    if (!matches(data) || request.frameIndex != 0)
        return false;
    // Held until libheif's picture is closed: declared before it.
    std::optional<DecoderMemory> reserved;
    Context c(data);
    if (!c.picture)
        return false;
    const Layout layout = layoutOf(data);
    const auto extent = shownExtent(c, layout);
    const int64_t iw = c.facts.ispeWidth, ih = c.facts.ispeHeight;
    const auto storedAt = storedExtent(c, layout);
    const bool stored = storedAt.has_value(); // decoded as stored, transformed here
    if (!extent || !withinBudget(extent->first, extent->second) ||
        (stored && !withinBudget(storedAt->first, storedAt->second)))
        return false;
    const int64_t w = c.facts.width, h = c.facts.height;
    // libheif allocates the whole canvas of a grid or an overlay before it decodes a single
    // tile, and the handle tells only the extent the file stores for the picture.
    if (!derivedPicturesFit(data, iw > 0 && ih > 0 ? iw : w, iw > 0 && ih > 0 ? ih : h))
        return false;
    const bool alpha = c.facts.hasAlpha;
    // A picture drawn small is reduced by whole blocks as it is copied out of libheif's, unless
    // the container's own crop and turns are still to be applied to the stored pixels.
    const int64_t block = !layout.transforms.empty() || layout.monochrome
                              ? 1
                              : BlockShrink::factor(w, h, request.minWidth, request.minHeight);
    const int64_t pixels = std::max(w * h, iw * ih);
    // Up to a thread for every megapixel: HEVC spreads rows coded in parallel waves over them
    // (a 6-megapixel picture in 0.77 × its one-thread time on 4), an AV1 picture of one tile
    // its filtering only, which gains little.
    reserved.emplace(decoderMemory(pixels, c.facts.lumaBits, alpha, block > 1), DecoderMemory::Pool::Pictures,
                     int(std::clamp<int64_t>(pixels >> 20, 1, 8)));
    const int threads = std::max(1, request.threads) + reserved->extraThreads();
    if (!c.module->decode(c.picture, layout.monochrome, alpha, stored, holdsAV1(data), threads, &c.planes))
        return false;
    if (!(layout.monochrome ? copyMonochrome(c.planes, alpha, c.module->fullRange(c.picture), out)
                            : copyColour(c.planes, alpha, block, out)))
        return false;
    const bool premultiplied = alpha && (c.planes.premultiplied || block > 1);
    color::convertToSRGB(c.icc(), layout.monochrome, premultiplied, out);
    if (alpha && !premultiplied)
        premultiply(out);
    out.hasAlpha = alpha;
    return !stored || applyTransforms(out, layout.transforms);
}

namespace {

bool copyColour(const DropsizeHEIFPlanes& image, bool alpha, int64_t block, Raster& out)
{
    const int64_t ow = image.width, oh = image.height, stride = image.stride;
    const uint8_t* plane = image.plane;
    const bool planar = image.planar;
    if (!plane || ow <= 0 || oh <= 0 || stride < ow * (planar ? 1 : alpha ? 4 : 3))
        return false;
    if (planar && (!image.green || !image.blue || image.greenStride < ow || image.blueStride < ow ||
                   (alpha && (!image.alpha || image.alphaStride < ow || image.alphaWidth < ow ||
                              image.alphaHeight < oh || image.alphaBits != 8))))
        return false;
    std::optional<BlockShrink> shrink;
    std::vector<uint8_t> line;
    if (block > 1) {
        shrink.emplace(ow, oh, block);
        if (!shrink->isValid())
            return false;
        line.resize(size_t(ow) * 4);
    } else if (!out.allocate(ow, oh, false)) { // every row is copied into
        return false;
    }
    for (int64_t y = 0; y < oh; ++y) {
        const uint8_t* src = plane + y * stride;
        uint8_t* dst = shrink ? line.data() : out.row(y);
        if (planar) {
            const uint8_t* g = image.green + y * image.greenStride;
            const uint8_t* b = image.blue + y * image.blueStride;
            const uint8_t* a = alpha ? image.alpha + y * image.alphaStride : nullptr;
            for (int64_t x = 0; x < ow; ++x) {
                dst[x * 4] = src[x];
                dst[x * 4 + 1] = g[x];
                dst[x * 4 + 2] = b[x];
                dst[x * 4 + 3] = a ? a[x] : 255;
            }
        } else if (alpha) {
            std::memcpy(dst, src, size_t(ow) * 4);
        } else {
            for (int64_t x = 0; x < ow; ++x) {
                dst[x * 4] = src[x * 3];
                dst[x * 4 + 1] = src[x * 3 + 1];
                dst[x * 4 + 2] = src[x * 3 + 2];
                dst[x * 4 + 3] = 255;
            }
        }
        if (shrink) {
            // Blocks are means of premultiplied pixels.
            if (alpha && !image.premultiplied)
                premultiplyRow(dst, ow);
            shrink->add(y, 0, 1, dst, ow);
        }
    }
    return !shrink || shrink->finish(out);
}

} // namespace

} // namespace codecs::heif
