#include "platform/codecs/GIFCodec.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <libimagequant.h>
#include <vector>

namespace codecs::gif {

namespace {

// A read cursor over bytes it does not own. position never passes size, so the subtraction in
// readFn cannot wrap.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// Near the end it hands over fewer bytes than asked, then 0; giflib takes the short count as a
// read error, which is how truncated files are detected.
int readFn(GifFileType* gif, GifByteType* out, int n)
{
    auto* in = static_cast<Input*>(gif->UserData);
    if (n <= 0)
        return 0;
    const size_t k = std::min(size_t(n), in->size - in->position);
    std::memcpy(out, in->data + in->position, k);
    in->position += k;
    return int(k);
}

// giflib keeps the address of `input` for its callbacks, so a Reader must stay where it was built,
// hence no copies. The QByteArray must outlive it, as its bytes are not copied. `gif` is null when
// the header cannot be read.
struct Reader {
    Input input;
    GifFileType* gif = nullptr;
    explicit Reader(const QByteArray& data)
        : input{reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), 0}
    {
        int error = 0;
        gif = DGifOpen(&input, readFn, &error);
    }
    ~Reader()
    {
        if (gif) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
};

// An LZW code stands for at most as many pixels as its table has entries, and a table of
// 4096 entries takes codes of 12 bits: no byte of pixel data stands for more pixels than this.
constexpr int64_t kPixelsPerDataByte = 4096 * 8 / 12 + 1;

struct FirstFrame {
    int transparent = -1;
    int64_t canvasWidth = 0, canvasHeight = 0;
};

// Walks the records up to the first image descriptor, noting the transparent index of
// the graphic control extension that precedes it.
bool seekFirstFrame(GifFileType* gif, FirstFrame& f)
{
    int transparent = -1;
    // The cap bounds the work on a file that strings together endless extensions without a
    // picture.
    for (int records = 0; records < 100000; ++records) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            return false;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            // This leaves giflib at the start of the frame's pixel data, where decode goes on with
            // DGifGetLine.
            if (DGifGetImageDesc(gif) != GIF_OK)
                return false;
            const GifImageDesc& d = gif->Image;
            if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0)
                return false;
            f.transparent = transparent;
            // The logical screen bounds what is shown; a frame reaching past it is clipped.
            // Only a file that states no screen at all takes the frame's extent.
            f.canvasWidth = gif->SWidth > 0 ? gif->SWidth : int64_t(d.Left) + d.Width;
            f.canvasHeight = gif->SHeight > 0 ? gif->SHeight : int64_t(d.Top) + d.Height;
            return true;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK)
                return false;
            // ext[0] is the block length, the low bit of ext[1] says whether a transparent index
            // is present and ext[4] holds it. A later control extension replaces an earlier one,
            // so one without the bit resets the index to -1.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                transparent = (ext[1] & 1) ? ext[4] : -1;
            // The remaining sub-blocks have to be drained, or the next record type would be read
            // from the middle of this extension.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK)
                    return false;
            }
            continue;
        }
        return false; // the file ended before any picture
    }
    return false;
}

// Canvas pixels outside the frame stay clear, so a frame that does not cover the canvas means
// alpha even without a transparent index.
bool coversCanvas(const GifFileType* gif, const FirstFrame& f)
{
    return gif->Image.Left == 0 && gif->Image.Top == 0 && gif->Image.Width >= f.canvasWidth &&
           gif->Image.Height >= f.canvasHeight;
}

} // namespace

bool matches(const QByteArray& data)
{
    return data.size() >= 6 && (std::memcmp(data.constData(), "GIF87a", 6) == 0 ||
                                std::memcmp(data.constData(), "GIF89a", 6) == 0);
}

std::optional<ImageHeader> probe(const QByteArray& data)
{
    if (!matches(data))
        return std::nullopt;
    Reader r(data);
    FirstFrame f;
    if (!r.gif || !seekFirstFrame(r.gif, f))
        return std::nullopt;
    ImageHeader h;
    h.format = QStringLiteral("gif");
    h.width = f.canvasWidth;
    h.height = f.canvasHeight;
    h.hasAlpha = f.transparent >= 0 || !coversCanvas(r.gif, f);
    h.properties.insert(QStringLiteral("ColorModel"), QStringLiteral("RGB"));
    h.properties.insert(QStringLiteral("Depth"), 8);
    h.properties.insert(QStringLiteral("IsIndexed"), true);
    return h;
}

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out)
{
    if (!matches(data) || request.frameIndex != 0)
        return false;
    Reader r(data);
    FirstFrame f;
    if (!r.gif || !seekFirstFrame(r.gif, f))
        return false;
    const GifImageDesc& d = r.gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : r.gif->SColorMap;
    // A file with no colour table at all is shown with black and white as its first two
    // entries, the table the format recommends so that a two-colour picture comes out right.
    GifColorType blackAndWhite[2] = {{0, 0, 0}, {255, 255, 255}};
    const ColorMapObject standIn{2, 1, false, blackAndWhite};
    if (!map)
        map = &standIn;
    if (map->ColorCount <= 0 || !map->Colors)
        return false;
    // The frame's own rows pass through a line buffer however much of them is shown.
    if (!withinBudget(f.canvasWidth, f.canvasHeight) || !withinBudget(d.Width, d.Height))
        return false;
    // A few bytes claiming a vast screen would make us allocate it for a picture that is all
    // but empty.
    const int64_t dataBytes = int64_t(r.input.size - r.input.position);
    if (f.canvasWidth * f.canvasHeight > kPixelsPerDataByte * std::max<int64_t>(dataBytes, 2))
        return false;
    if (!out.allocate(f.canvasWidth, f.canvasHeight, false)) // cleared just below
        return false;
    for (int64_t y = 0; y < out.height; ++y)
        std::memset(out.row(y), 0, size_t(out.width) * 4);

    // Index to premultiplied colour; indices past the map and the transparent one are clear.
    uint32_t lookup[256];
    for (int i = 0; i < 256; ++i) {
        uint8_t px[4] = {0, 0, 0, 0};
        if (i < map->ColorCount && i != f.transparent) {
            px[0] = map->Colors[i].Red;
            px[1] = map->Colors[i].Green;
            px[2] = map->Colors[i].Blue;
            px[3] = 255;
        }
        std::memcpy(&lookup[i], px, 4);
    }
    std::vector<GifPixelType> line(size_t(d.Width));
    // The part of the frame that lies on the screen.
    const int64_t visibleWidth = std::clamp<int64_t>(out.width - d.Left, 0, d.Width);
    const int64_t visibleHeight = std::clamp<int64_t>(out.height - d.Top, 0, d.Height);
    auto putRow = [&](int64_t y) {
        if (y >= visibleHeight)
            return;
        uint8_t* dst = out.row(d.Top + y) + int64_t(d.Left) * 4;
        for (int64_t x = 0; x < visibleWidth; ++x)
            std::memcpy(dst + x * 4, &lookup[line[size_t(x)]], 4);
    };
    if (d.Interlace) {
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int64_t y = start[pass]; y < d.Height; y += step[pass]) {
                if (DGifGetLine(r.gif, line.data(), d.Width) != GIF_OK)
                    return false;
                putRow(y);
            }
        }
    } else {
        // Rows below the screen are never shown: they need not be read.
        for (int64_t y = 0; y < visibleHeight; ++y) {
            if (DGifGetLine(r.gif, line.data(), d.Width) != GIF_OK)
                return false;
            putRow(y);
        }
    }
    out.hasAlpha = f.transparent >= 0 || !coversCanvas(r.gif, f);
    return true;
}

namespace {

// Answering 0 instead of n makes giflib report the write as failed.
int writeFn(GifFileType* gif, const GifByteType* p, int n)
{
    return static_cast<ByteSink*>(gif->UserData)->write(p, n) ? n : 0;
}

// Frees what exists in reverse order of creation, so each early return in encode cleans up
// whatever had been made by then.
struct Quantizer {
    liq_attr* attr = liq_attr_create();
    liq_image* image = nullptr;
    liq_result* result = nullptr;
    ~Quantizer()
    {
        if (result)
            liq_result_destroy(result);
        if (image)
            liq_image_destroy(image);
        if (attr)
            liq_attr_destroy(attr);
    }
};

} // namespace

QByteArray encode(const PixelView& pixels, const QByteArray& mark)
{
    const int64_t w = pixels.width, h = pixels.height;
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
        return {};
    std::vector<uint8_t> rgba, indices;
    try {
        rgba.resize(size_t(w * h) * 4);
        indices.resize(size_t(w * h));
    } catch (const std::bad_alloc&) {
        return {};
    }
    // GIF knows only clear or opaque: half transparency decides.
    bool transparent = false;
    for (int64_t y = 0; y < h; ++y) {
        uint8_t* row = rgba.data() + y * w * 4;
        pixels.straightRGBA(y, row);
        for (int64_t x = 0; x < w; ++x) {
            uint8_t* p = row + x * 4;
            if (p[3] < 128) {
                p[0] = p[1] = p[2] = p[3] = 0;
                transparent = true;
            } else {
                p[3] = 255;
            }
        }
    }

    Quantizer q;
    if (!q.attr || liq_set_max_colors(q.attr, 256) != LIQ_OK)
        return {};
    liq_set_speed(q.attr, 5);
    q.image = liq_image_create_rgba(q.attr, rgba.data(), int(w), int(h), 0);
    if (!q.image || liq_image_quantize(q.image, q.attr, &q.result) != LIQ_OK || !q.result)
        return {};
    liq_set_dithering_level(q.result, 1.0f);
    if (liq_write_remapped_image(q.result, q.image, indices.data(), indices.size()) != LIQ_OK)
        return {};
    const liq_palette* palette = liq_get_palette(q.result);
    if (!palette || palette->count == 0 || palette->count > 256)
        return {};

    int clear = -1;
    uint8_t remap[256];
    for (unsigned i = 0; i < 256; ++i)
        remap[i] = uint8_t(i);
    if (transparent) {
        for (unsigned i = 0; i < palette->count; ++i) {
            if (palette->entries[i].a < 128) {
                if (clear < 0)
                    clear = int(i);
                remap[i] = uint8_t(clear);
            }
        }
        if (clear >= 0) {
            for (uint8_t& v : indices)
                v = remap[v];
        }
    }

    int mapSize = 2;
    while (mapSize < int(palette->count))
        mapSize *= 2;
    std::vector<GifColorType> colors(size_t(mapSize), GifColorType{0, 0, 0});
    for (unsigned i = 0; i < palette->count; ++i)
        colors[i] = GifColorType{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    ColorMapObject* map = GifMakeMapObject(mapSize, colors.data());
    if (!map)
        return {};

    ByteSink sink;
    int error = 0;
    GifFileType* gif = EGifOpen(&sink, writeFn, &error);
    bool ok = gif != nullptr;
    if (ok) {
        EGifSetGifVersion(gif, true);
        ok = EGifPutScreenDesc(gif, int(w), int(h), 8, 0, map) == GIF_OK;
        if (ok && !mark.isEmpty())
            ok = EGifPutComment(gif, mark.constData()) == GIF_OK;
        if (ok && clear >= 0) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.UserInputFlag = false;
            gcb.DelayTime = 0;
            gcb.TransparentColor = clear;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, 0, 0, int(w), int(h), false, nullptr) == GIF_OK;
        for (int64_t y = 0; ok && y < h; ++y)
            ok = EGifPutLine(gif, indices.data() + y * w, int(w)) == GIF_OK;
        if (EGifCloseFile(gif, &error) != GIF_OK)
            ok = false;
    }
    GifFreeMapObject(map);
    if (!ok || sink.failed)
        return {};
    return sink.bytes;
}

} // namespace codecs::gif
