#include "platform/codecs/PNGCodec.h"

#include "platform/codecs/MappedFile.h"
#include "platform/codecs/PNGRowFilters.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <memory>
#include <optional>
#include <png.h>
#include <vector>
#include <zlib.h>

#include "platform/codecs/ColorProfile.h"
#include "platform/codecs/Exif.h"
#include "platform/codecs/MappedFile.h"

namespace codecs::png {

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr png_alloc_size_t kChunkMallocMax = 8 << 20;

// libpng reports errors by png_longjmp to the setjmp of the function that called it;
// those functions keep only trivially destructible locals.
[[noreturn]] void errorFn(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void warningFn(png_structp, png_const_charp) {}

struct Reader {
    png_structp png;
    png_infop info;
    const uint8_t* data;
    size_t size;
    size_t position;
    ForwardRelease behind;
};

void readFn(png_structp png, png_bytep out, size_t n)
{
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (n > r->size - r->position)
        png_error(png, "truncated");
    std::memcpy(out, r->data + r->position, n);
    r->position += n;
    r->behind.consumed(r->position);
}

struct ReaderGuard {
    Reader& r;
    ~ReaderGuard()
    {
        if (r.png)
            png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
    }
};

bool readInfo(Reader* r)
{
    if (setjmp(png_jmpbuf(r->png)))
        return false;
    png_set_read_fn(r->png, r, readFn);
    // No side may pass what the pixel budget allows for a one-pixel-high picture, and no
    // ancillary chunk (profile, text) may take more than a few megabytes.
    const auto side = uint32_t(std::min(kMaxDimension, pixelBudget()));
    png_set_user_limits(r->png, side, side);
    png_set_chunk_malloc_max(r->png, kChunkMallocMax);
    png_set_chunk_cache_max(r->png, 1000);
    png_read_info(r->png, r->info);
    return true;
}

struct Layout {
    uint32_t width, height;
    int depth, colorType;
    bool alpha;
    bool hasICC, hasSRGB, hasGamma;
    double gamma;
};

// A stated gamma other than sRGB's is brought to sRGB; a profile supersedes it.
bool convertsGamma(const Layout& l)
{
    return !l.hasICC && !l.hasSRGB && l.hasGamma && std::fabs(l.gamma - 0.45455) > 0.01;
}

// `combinePasses` false: an interlaced picture's passes come row by row as pictures of their
// own (Adam7), which a reduced decode sums into place without holding the whole picture.
bool configure(Reader* r, Layout* l, bool combinePasses = true)
{
    if (setjmp(png_jmpbuf(r->png)))
        return false;
    png_structp png = r->png;
    png_infop info = r->info;
    if (l->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (l->colorType == PNG_COLOR_TYPE_GRAY && l->depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (l->depth == 16)
        png_set_scale_16(png);
    if (l->colorType == PNG_COLOR_TYPE_GRAY || l->colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!l->alpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (convertsGamma(*l))
        png_set_gamma(png, PNG_DEFAULT_sRGB, l->gamma);
    if (combinePasses)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == size_t(l->width) * 4;
}

bool readImage(Reader* r, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(r->png)))
        return false;
    png_read_image(r->png, rows);
    // The chunks after the pixels must be there too: a file cut short is refused.
    png_read_end(r->png, nullptr);
    return true;
}

// Every row of every pass in turn into `row`, handed to `take` with its pass and its index in
// that pass; then the chunks after the pixels, which must be there too.
using TakeRow = void (*)(void* context, int pass, uint32_t index, uint8_t* row);
bool readRows(Reader* r, int passes, uint32_t width, uint32_t height, uint8_t* row, TakeRow take, void* context)
{
    if (setjmp(png_jmpbuf(r->png)))
        return false;
    for (int pass = 0; pass < passes; ++pass) {
        const uint32_t rows = passes == 1 ? height : PNG_PASS_ROWS(height, pass);
        if (passes > 1 && PNG_PASS_COLS(width, pass) == 0)
            continue;
        for (uint32_t index = 0; index < rows; ++index) {
            png_read_row(r->png, row, nullptr);
            take(context, pass, index, row);
        }
    }
    png_read_end(r->png, nullptr);
    return true;
}

// Where the rows of a reduced decode go: premultiplied, into the blocks of their pixels.
struct PassRows {
    uint32_t width;
    int passes;
    bool alpha;
    BlockShrink* shrink;
};

void sumRow(void* context, int pass, uint32_t index, uint8_t* row)
{
    const auto& r = *static_cast<PassRows*>(context);
    const uint32_t cols = r.passes == 1 ? r.width : PNG_PASS_COLS(r.width, pass);
    if (r.alpha)
        premultiplyRow(row, cols);
    if (r.passes == 1)
        r.shrink->add(index, 0, 1, row, cols);
    else
        r.shrink->add(PNG_ROW_FROM_PASS_ROW(index, pass), PNG_PASS_START_COL(pass),
                      int64_t(1) << PNG_PASS_COL_SHIFT(pass), row, cols);
}

// The plain rows: 8-bit RGB or RGBA, not interlaced, no tRNS and no gamma to bring to sRGB, which
// is how most large PNGs come. Their pixel data is inflated here and the row filters undone
// here, Paeth a pixel at a time where libpng takes a byte at a time; the chunk CRCs are checked
// as libpng checks them, the zlib checksum left as it is there. Every other PNG takes libpng.
bool isPlain(const Layout& l, bool interlaced, bool hasTRNS, bool convertsGamma)
{
    return l.depth == 8 && (l.colorType == PNG_COLOR_TYPE_RGB || l.colorType == PNG_COLOR_TYPE_RGB_ALPHA) &&
           !interlaced && !hasTRNS && !convertsGamma;
}

// Adds one unfiltered row of plain pixel data (its filter byte first) to the blocks; `rgba`
// holds a row of RGBA.
void addPlainRow(const uint8_t* line, uint32_t y, const Layout& l, uint8_t* rgba, BlockShrink& shrink)
{
    const uint8_t* src = line + 1;
    uint8_t* out = rgba;
    if (l.alpha) {
        std::memcpy(out, src, size_t(l.width) * 4);
        premultiplyRow(out, l.width);
    } else {
        for (uint32_t x = 0; x < l.width; ++x, src += 3, out += 4) {
            out[0] = src[0];
            out[1] = src[1];
            out[2] = src[2];
            out[3] = 0xFF;
        }
    }
    shrink.add(y, 0, 1, rgba, l.width);
}

// Deflate, a window of at most 32 KB, no preset dictionary, the check bits right.
bool zlibHeaderFits(const uint8_t* header)
{
    return (header[0] & 0x0F) == 8 && (header[0] >> 4) <= 7 && !(header[1] & 0x20) &&
           ((header[0] << 8) | header[1]) % 31 == 0;
}

// The raw deflate stream after the zlib header, which the caller checks by hand. fill() writes
// exactly `size` bytes to `out`, taking input from `feed` (which sets next and size, and is
// false once the pixel data ends); false when the stream is damaged or ends short. The zlib
// checksum is left unchecked, as libpng is told to: the chunk CRCs guard the data.
class ZlibStream {
public:
    ZlibStream() { open_ = inflateInit2(&z_, -15) == Z_OK; }
    ~ZlibStream()
    {
        if (open_)
            inflateEnd(&z_);
    }
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;
    bool isValid() const { return open_; }

    template <class Feed>
    bool fill(uint8_t* out, size_t size, Feed&& feed)
    {
        z_.next_out = out;
        z_.avail_out = uInt(size);
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0) {
                const uint8_t* next = nullptr;
                size_t length = 0;
                if (!feed(next, length))
                    return false;
                z_.next_in = const_cast<Bytef*>(next);
                z_.avail_in = uInt(length);
            }
            const int status = inflate(&z_, Z_NO_FLUSH);
            if (status == Z_STREAM_END && z_.avail_out > 0)
                return false;
            if (status != Z_OK && status != Z_STREAM_END)
                return false;
        }
        return true;
    }

private:
    z_stream z_{};
    bool open_ = false;
};

#if defined(__x86_64__) || defined(__i386__)
// ISA-L's inflate was seen to leave the upper halves of the vector registers dirty, and every
// SSE instruction after it then waited on them: the row filters ran three times slower.
[[gnu::target("avx")]] void clearUpperVectorStateAVX() { _mm256_zeroupper(); }
void clearUpperVectorState()
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        clearUpperVectorStateAVX();
}
#else
void clearUpperVectorState() {}
#endif

// The same through ISA-L's inflate, about two and a half times as fast as zlib's on photographs.
// It may take all of the input into its own bit buffer before it has written what that
// holds, so the end of the pixel data is only an error once a call with nothing more to read
// writes nothing.
class IsalStream {
public:
    IsalStream() : s_(std::make_unique<inflate_state>())
    {
        isal_inflate_init(s_.get());
        s_->crc_flag = ISAL_DEFLATE;
        s_->hist_bits = 0; // the whole 32 KB window
    }
    bool isValid() const { return true; }

    template <class Feed>
    bool fill(uint8_t* out, size_t size, Feed&& feed)
    {
        s_->next_out = out;
        s_->avail_out = uint32_t(size);
        while (s_->avail_out > 0) {
            if (s_->block_state == ISAL_BLOCK_FINISH)
                return false;
            bool ended = false;
            if (s_->avail_in == 0) {
                const uint8_t* next = nullptr;
                size_t length = 0;
                ended = !feed(next, length);
                s_->next_in = const_cast<uint8_t*>(next);
                s_->avail_in = uint32_t(length);
            }
            const uint32_t before = s_->avail_out;
            const int status = isal_inflate(s_.get());
            clearUpperVectorState();
            if (status != ISAL_DECOMP_OK)
                return false;
            if (ended && s_->avail_out == before)
                return false;
        }
        return true;
    }

private:
    std::unique_ptr<inflate_state> s_;
};

// The pixel data of a plain PNG, row by row into the blocks of `shrink`. The chunks were
// found within the bytes before, up to the end marker.
template <class Stream>
bool readPlainRows(const uint8_t* p, size_t n, const Layout& l, ForwardRelease& behind, BlockShrink& shrink)
{
    const int bpp = l.alpha ? 4 : 3;
    const size_t rowBytes = size_t(l.width) * size_t(bpp), stride = rowBytes + 1;
    // Rows are inflated some at a time: the inflater copies what it writes into its window
    // whenever a call ends, which a call per row would make a second copy of all the pixels.
    const size_t batchRows = std::max<size_t>(1, (size_t(256) << 10) / stride);
    std::vector<uint8_t> batch, last, rgba;
    std::optional<Stream> stream;
    try {
        batch.resize(batchRows * stride);
        last.assign(stride, 0);
        rgba.resize(size_t(l.width) * 4);
        stream.emplace();
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!stream->isValid())
        return false;
    size_t at = 8;
    bool inPixels = false;
    int headerLeft = 2;
    uint8_t header[2] = {};
    // The next IDAT chunk's data after the zlib header; false when the pixel data ends or a
    // chunk's CRC or the header is wrong.
    const auto feed = [&](const uint8_t*& next, size_t& size) -> bool {
        while (at + 12 <= n) {
            const size_t length = be32(p + at);
            const uint8_t* type = p + at + 4;
            const size_t following = at + length + 12;
            if (std::memcmp(type, "IDAT", 4) != 0) {
                if (inPixels)
                    return false;
                at = following;
                continue;
            }
            inPixels = true;
            if (crc32_gzip_refl(0, type, length + 4) != be32(p + at + 8 + length))
                return false;
            const uint8_t* data = p + at + 8;
            size_t left = length;
            for (; headerLeft > 0 && left > 0; --headerLeft, --left)
                header[2 - headerLeft] = *data++;
            behind.consumed(at);
            at = following;
            if (headerLeft == 0 && left > 0) {
                if (!zlibHeaderFits(header))
                    return false;
                next = data;
                size = left;
                return true;
            }
        }
        return false;
    };
    for (uint32_t y = 0; y < l.height;) {
        const size_t rows = std::min<size_t>(batchRows, l.height - y);
        if (!stream->fill(batch.data(), rows * stride, feed))
            return false;
        if (!unfilterRows(batch.data(), rows, stride, last.data(), bpp))
            return false;
        for (size_t i = 0; i < rows; ++i, ++y)
            addPlainRow(batch.data() + i * stride, y, l, rgba.data(), shrink);
        std::memcpy(last.data(), batch.data() + (rows - 1) * stride, stride);
    }
    return true;
}

// Whether every chunk up to the end marker lies inside the bytes. libpng allocates the length
// a chunk declares before it reads the chunk, so a few bytes could otherwise ask for 2 GB.
bool chunksWithinData(const uint8_t* p, size_t n, const MappedFile* file)
{
    // The walk touches a page of every chunk; those pages go again as it passes them.
    ForwardRelease behind(file, p);
    size_t at = 8;
    while (at + 12 <= n) {
        behind.consumed(at);
        const size_t length = be32(p + at);
        if (length > n - at - 12)
            return false;
        if (std::memcmp(p + at + 4, "IEND", 4) == 0)
            return true;
        at += length + 12;
    }
    return false;
}

// The orientation an eXIf chunk records. Only one before the pixels is read: so the header
// knows the orientation without a walk over all of the data, which in a mapped file would
// bring in a page of every chunk.
int exifOrientation(const uint8_t* p, size_t n)
{
    for (size_t at = 8; at + 12 <= n;) {
        const size_t length = be32(p + at);
        if (length > n - at - 12 || std::memcmp(p + at + 4, "IDAT", 4) == 0)
            break;
        if (std::memcmp(p + at + 4, "eXIf", 4) == 0)
            return exif::orientationFromChunk(p + at + 8, length);
        at += length + 12;
    }
    return 1;
}

} // namespace

bool matches(const QByteArray& data)
{
    return data.size() >= 8 && std::memcmp(data.constData(), kSignature, 8) == 0;
}

std::optional<ImageHeader> probe(const QByteArray& data)
{
    if (!matches(data) || data.size() < 33)
        return std::nullopt;
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const size_t n = size_t(data.size());
    if (be32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return std::nullopt;
    ImageHeader h;
    h.format = QStringLiteral("png");
    h.width = be32(p + 16);
    h.height = be32(p + 20);
    const int depth = p[24], colorType = p[25];
    if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF)
        return std::nullopt;
    if (colorType != 0 && colorType != 2 && colorType != 3 && colorType != 4 && colorType != 6)
        return std::nullopt;
    h.hasAlpha = colorType == 4 || colorType == 6;
    h.orientation = exifOrientation(p, n);
    // The chunks before the pixel data tell the rest.
    for (size_t at = 33; at + 12 <= n;) {
        const size_t length = be32(p + at);
        if (length > n - at - 12)
            break;
        const uint8_t* type = p + at + 4;
        const uint8_t* body = p + at + 8;
        if (std::memcmp(type, "IDAT", 4) == 0)
            break;
        if (std::memcmp(type, "tRNS", 4) == 0)
            h.hasAlpha = true;
        if (std::memcmp(type, "pHYs", 4) == 0 && length == 9 && body[8] == 1) {
            h.properties.insert(QStringLiteral("DPIWidth"), be32(body) * 0.0254);
            h.properties.insert(QStringLiteral("DPIHeight"), be32(body + 4) * 0.0254);
        }
        if (std::memcmp(type, "iCCP", 4) == 0) {
            const void* end = std::memchr(body, 0, std::min<size_t>(length, 80));
            if (end)
                h.properties.insert(QStringLiteral("ProfileName"),
                                    QString::fromLatin1(reinterpret_cast<const char*>(body)));
        }
        at += length + 12;
    }
    h.properties.insert(QStringLiteral("ColorModel"),
                        colorType == 0 || colorType == 4 ? QStringLiteral("Gray") : QStringLiteral("RGB"));
    h.properties.insert(QStringLiteral("Depth"), depth);
    if (colorType == 3)
        h.properties.insert(QStringLiteral("IsIndexed"), true);
    return h;
}

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out)
{
    return decode(data, request, out, PlainRoad::Fastest);
}

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out, PlainRoad road)
{
    if (!matches(data) || request.frameIndex != 0 ||
        !chunksWithinData(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), request.file))
        return false;
    Reader r{};
    ReaderGuard guard{r};
    r.data = reinterpret_cast<const uint8_t*>(data.constData());
    r.size = size_t(data.size());
    r.behind = ForwardRelease(request.file, r.data);
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, errorFn, warningFn);
    if (!r.png)
        return false;
#ifdef PNG_IGNORE_ADLER32
    // The chunk CRCs still guard the data; the zlib checksum only costs time.
    png_set_option(r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    r.info = png_create_info_struct(r.png);
    if (!r.info || !readInfo(&r))
        return false;

    Layout l{};
    l.width = png_get_image_width(r.png, r.info);
    l.height = png_get_image_height(r.png, r.info);
    l.depth = png_get_bit_depth(r.png, r.info);
    l.colorType = png_get_color_type(r.png, r.info);
    if (!withinBudget(l.width, l.height))
        return false;
    l.alpha = (l.colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS);
    QByteArray icc;
    {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &length) && profile && length > 0)
            icc = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length));
    }
    l.hasICC = !icc.isEmpty();
    l.hasSRGB = png_get_valid(r.png, r.info, PNG_INFO_sRGB);
    l.hasGamma = png_get_gAMA(r.png, r.info, &l.gamma) && l.gamma > 0;
    const int orientation = exifOrientation(r.data, r.size);
    const int64_t block = BlockShrink::factor(l.width, l.height, request.storedMinWidth(orientation),
                                              request.storedMinHeight(orientation));
    if (block > 1) {
        // Reduced while it is read: a row of the picture in memory, never all of it.
        const int passes = png_get_interlace_type(r.png, r.info) == PNG_INTERLACE_ADAM7 ? 7 : 1;
        BlockShrink shrink(l.width, l.height, block);
        if (!shrink.isValid())
            return false;
        if (road != PlainRoad::Library &&
            isPlain(l, passes > 1, png_get_valid(r.png, r.info, PNG_INFO_tRNS), convertsGamma(l))) {
            // A stream that ISA-L refuses is read again by zlib, which has always decided what
            // a damaged file gives.
            const bool isal = road != PlainRoad::Zlib &&
                              readPlainRows<IsalStream>(r.data, r.size, l, r.behind, shrink);
            if (!isal) {
                if (road == PlainRoad::Isal)
                    return false;
                shrink = BlockShrink(l.width, l.height, block);
                r.behind = ForwardRelease(request.file, r.data);
                if (!shrink.isValid() || !readPlainRows<ZlibStream>(r.data, r.size, l, r.behind, shrink))
                    return false;
            }
        } else {
            if (!configure(&r, &l, false))
                return false;
            PassRows rows{l.width, passes, l.alpha, &shrink};
            std::vector<uint8_t> row;
            try {
                row.resize(size_t(l.width) * 4);
            } catch (const std::bad_alloc&) {
                return false;
            }
            if (!readRows(&r, passes, l.width, l.height, row.data(), sumRow, &rows))
                return false;
        }
        if (!shrink.finish(out))
            return false;
        if (l.hasICC) {
            const bool gray = l.colorType == PNG_COLOR_TYPE_GRAY || l.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
            color::convertToSRGB(icc, gray, l.alpha, out);
        }
        out.hasAlpha = l.alpha;
        out.orientation = orientation;
        return true;
    }
    if (!configure(&r, &l))
        return false;

    if (!out.allocate(l.width, l.height, false)) // every row is read into
        return false;
    std::vector<png_bytep> rows;
    try {
        rows.resize(l.height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t y = 0; y < l.height; ++y)
        rows[y] = out.row(y);
    if (!readImage(&r, rows.data()))
        return false;

    if (l.hasICC) {
        const bool gray = l.colorType == PNG_COLOR_TYPE_GRAY || l.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
        color::convertToSRGB(icc, gray, false, out);
    }
    if (l.alpha)
        premultiply(out);
    out.hasAlpha = l.alpha;
    out.orientation = orientation;
    return true;
}

namespace {

struct Writer {
    png_structp png;
    png_infop info;
    ByteSink sink;
};

void writeFn(png_structp png, png_bytep p, size_t n)
{
    auto* w = static_cast<Writer*>(png_get_io_ptr(png));
    if (!w->sink.write(p, int64_t(n)))
        png_error(png, "out of memory");
}

void flushFn(png_structp) {}

// No object with a destructor may live here: a libpng error jumps out of this frame.
bool writeImage(Writer* w, const PixelView* view, std::vector<png_text>* texts, bool alpha, uint8_t* scratch)
{
    if (setjmp(png_jmpbuf(w->png)))
        return false;
    png_set_write_fn(w->png, w, writeFn, flushFn);
    png_set_IHDR(w->png, w->info, png_uint_32(view->width), png_uint_32(view->height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(w->png, w->info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Run-length matches after the adaptive row filters: on thumbnails of photographs as small
    // as level 6's search for matches and about five times faster; documents and drawings
    // come out a few per cent larger.
    png_set_compression_strategy(w->png, Z_RLE);
    if (!texts->empty())
        png_set_text(w->png, w->info, texts->data(), int(texts->size()));
    png_write_info(w->png, w->info);
    for (int64_t y = 0; y < view->height; ++y) {
        const uint8_t* row;
        if (!scratch) {
            row = view->row(y);
        } else {
            if (alpha)
                view->straightRGBA(y, scratch);
            else
                view->straightRGB(y, scratch);
            row = scratch;
        }
        png_write_row(w->png, const_cast<png_bytep>(row));
    }
    png_write_end(w->png, nullptr);
    return true;
}

} // namespace

QByteArray encode(const PixelView& pixels, const TextChunks& texts)
{
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > 0x7FFFFFFF || pixels.height > 0x7FFFFFFF)
        return {};
    const bool alpha = pixels.channels == 4 && pixels.hasAlpha && !pixels.isOpaque();
    // Rows go out as they lie when their layout is already the file's.
    const bool direct = alpha ? !pixels.premultiplied : pixels.channels == 3;
    std::vector<uint8_t> scratch;
    std::vector<png_text> chunks;
    try {
        if (!direct)
            scratch.resize(size_t(pixels.width) * 4);
        for (const auto& [keyword, text] : texts) {
            png_text chunk{};
            chunk.compression = PNG_TEXT_COMPRESSION_NONE;
            chunk.key = const_cast<char*>(keyword.constData());
            chunk.text = const_cast<char*>(text.constData());
            chunk.text_length = size_t(text.size());
            chunks.push_back(chunk);
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    Writer w{};
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, errorFn, warningFn);
    if (!w.png)
        return {};
    w.info = png_create_info_struct(w.png);
    const bool ok = w.info && writeImage(&w, &pixels, &chunks, alpha, direct ? nullptr : scratch.data());
    png_destroy_write_struct(&w.png, w.info ? &w.info : nullptr);
    return ok ? w.sink.bytes : QByteArray();
}

} // namespace codecs::png
