#include "platform/codecs/JPEGCodec.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <vector>

#include "platform/codecs/ColorProfile.h"
#include "platform/codecs/Exif.h"

namespace codecs::jpeg {

namespace {

// Errors jump back to the setjmp of the function that called into libjpeg. Those
// functions hold only trivially destructible locals, so no destructor is skipped.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    // The bytes ran out, and libjpeg went on as if the end marker had come.
    bool sawEnd;
};

// libjpeg requires that this handler does not return; the jump makes the pending setjmp return 1,
// and its function then returns false.
[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    // A scan whose data stops before its last block is a truncated file, not a picture with a
    // grey bottom. Other warnings (bytes between segments, a bad code) are recovered from.
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (err->pub.msg_code == JWRN_HIT_MARKER)
        longjmp(err->jump, 1);
    // Running out is only fatal when a scan wanted more (told by the warning above) or when
    // scans are missing, which the reader asks once it has them all.
    if (err->pub.msg_code == JWRN_JPEG_EOF)
        err->sawEnd = true;
    err->pub.num_warnings++;
}

void outputMessage(j_common_ptr) {}

// Progressive files can hold thousands of scans that each cost a pass over the picture.
void progress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > 1000)
        errorExit(cinfo);
}

void installErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.sawEnd = false;
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
}

// An APP1 or APP2 segment's bytes where they lie in the file's bytes.
struct MarkerBytes {
    int marker;
    const uint8_t* data;
    size_t size;
};

// More APP1 and APP2 segments than any writer makes (an ICC profile takes at most 255); those
// past it are passed over.
constexpr int kMostMarkers = 512;

struct Decoder {
    jpeg_decompress_struct cinfo; // first: the marker reader finds the decoder from it
    ErrorManager err;
    jpeg_progress_mgr progress;
    bool created;
    bool scansComplete;
    int markerCount;
    MarkerBytes markers[kMostMarkers];
};

// APP1 and APP2 segments are noted where they lie in the bytes and passed over: libjpeg's own
// saving copies them a byte at a time, which cost more than reading the header otherwise.
boolean noteMarker(j_decompress_ptr cinfo)
{
    jpeg_source_mgr* src = cinfo->src;
    unsigned length = 0;
    for (int i = 0; i < 2; ++i) {
        if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo))
            return FALSE;
        length = (length << 8) | *src->next_input_byte++;
        --src->bytes_in_buffer;
    }
    if (length <= 2)
        return TRUE;
    auto* d = reinterpret_cast<Decoder*>(cinfo);
    const size_t size = std::min<size_t>(length - 2, src->bytes_in_buffer);
    if (d->markerCount < kMostMarkers)
        d->markers[d->markerCount++] = {cinfo->unread_marker, src->next_input_byte, size};
    src->skip_input_data(cinfo, long(length - 2));
    return TRUE;
}

// Whether the scans read so far hold the whole picture: the one scan of a sequential file that
// carries every component, or every coefficient of a progressive file refined to its last bit.
// Only then may the file lack what follows them; arithmetic coding says nothing when its data
// stops, so there the end must be there.
bool scansComplete(const jpeg_decompress_struct& c)
{
    if (c.arith_code)
        return false;
    if (!c.progressive_mode)
        return c.input_scan_number == 1 && c.comps_in_scan == c.num_components;
    if (!c.coef_bits)
        return false;
    for (int i = 0; i < c.num_components; ++i)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (c.coef_bits[i][k] != 0)
                return false;
    return true;
}

bool beginDecode(Decoder* d, const uint8_t* data, size_t size)
{
    installErrors(d->err);
    d->cinfo.err = &d->err.pub;
    if (setjmp(d->err.jump))
        return false;
    d->created = true;
    jpeg_create_decompress(&d->cinfo);
    d->progress.progress_monitor = progress;
    d->cinfo.progress = &d->progress;
    jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
    d->markerCount = 0;
    jpeg_set_marker_processor(&d->cinfo, JPEG_APP0 + 1, noteMarker);
    jpeg_set_marker_processor(&d->cinfo, JPEG_APP0 + 2, noteMarker);
    return jpeg_read_header(&d->cinfo, TRUE) == JPEG_HEADER_OK;
}

bool calcOutput(Decoder* d)
{
    if (setjmp(d->err.jump))
        return false;
    jpeg_calc_output_dimensions(&d->cinfo);
    return true;
}

bool readRows(Decoder* d, uint8_t* base, int64_t stride)
{
    if (setjmp(d->err.jump))
        return false;
    if (!jpeg_start_decompress(&d->cinfo))
        return false;
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        JSAMPROW row = base + int64_t(d->cinfo.output_scanline) * stride;
        if (jpeg_read_scanlines(&d->cinfo, &row, 1) != 1)
            return false;
    }
    // Asked before the scan tables go with the picture's memory.
    d->scansComplete = scansComplete(d->cinfo);
    jpeg_finish_decompress(&d->cinfo);
    return !d->err.sawEnd || d->scansComplete;
}

// Lives in the caller, outside the functions that are jumped out of, so it runs on failure as
// well.
struct DecoderGuard {
    Decoder& d;
    ~DecoderGuard()
    {
        if (d.created)
            jpeg_destroy_decompress(&d.cinfo);
    }
};

struct Markers {
    int orientation = 1;
    QByteArray icc;
};

Markers readMarkers(const Decoder& d)
{
    Markers m;
    std::vector<QByteArray> chunks;
    for (int i = 0; i < d.markerCount; ++i) {
        const MarkerBytes* p = &d.markers[i];
        if (p->marker == JPEG_APP0 + 1 && m.orientation == 1)
            m.orientation = exif::orientationFromAPP1(p->data, p->size);
        if (p->marker == JPEG_APP0 + 2 && p->size > 14 && std::memcmp(p->data, "ICC_PROFILE\0", 12) == 0) {
            const unsigned seq = p->data[12], count = p->data[13];
            if (count == 0 || seq == 0 || seq > count)
                continue;
            if (chunks.empty())
                chunks.resize(count);
            if (chunks.size() != count)
                continue;
            chunks[seq - 1] = QByteArray(reinterpret_cast<const char*>(p->data + 14), qsizetype(p->size - 14));
        }
    }
    for (const QByteArray& c : chunks) {
        if (c.isEmpty())
            return m; // a missing part: no profile
    }
    for (const QByteArray& c : chunks)
        m.icc += c;
    return m;
}

// A progressive file decoded at 1/8 of its size gives each block of its full-resolution
// components one pixel from the DC coefficient alone, so their scans of AC coefficients (most of
// the decoding) can be left out. `c` has its output dimensions calculated.
// The file must still be whole and well formed: every marker up to the end marker is walked,
// every left-out scan's header checked as the decoder would check it, and its entropy data
// must hold its restart markers in order. Anything unusual gives false, and the full decode
// decides. `kept` gets the file without those scans.
class DCScans {
public:
    DCScans(const jpeg_decompress_struct& c, const uint8_t* p, size_t n) : c_(c), p_(p), n_(n)
    {
        std::memset(coefBits_, 0xFF, sizeof coefBits_);
    }

    bool collect(QByteArray& kept)
    {
        kept_ = &kept;
        kept.reserve(qsizetype(std::min<size_t>(n_, 1 << 20)));
        if (n_ < 4 || p_[0] != 0xFF || p_[1] != 0xD8)
            return false;
        keep(0, 2);
        size_t pos = 2;
        bool sawFrame = false;
        int scans = 0;
        for (;;) {
            const size_t start = pos;
            if (pos >= n_ || p_[pos] != 0xFF)
                return false; // bytes between segments: the decoder's recovery decides
            while (pos < n_ && p_[pos] == 0xFF)
                ++pos;
            if (pos >= n_)
                return false;
            const int m = p_[pos++];
            if (m == 0xD9) {
                keep(start, pos);
                return scans > 0 && fullyRefined();
            }
            if (pos + 2 > n_)
                return false;
            const size_t length = size_t(p_[pos]) << 8 | p_[pos + 1];
            if (length < 2 || length > n_ - pos)
                return false;
            const uint8_t* seg = p_ + pos + 2;
            const size_t segSize = length - 2;
            pos += length;
            if (m == 0xC2) {
                if (sawFrame)
                    return false;
                sawFrame = true;
            } else if (m == 0xC4) {
                if (!readTables(seg, segSize))
                    return false;
            } else if (m == 0xDD) {
                if (segSize != 2)
                    return false;
                restartInterval_ = unsigned(seg[0]) << 8 | seg[1];
            } else if (m == 0xDA) {
                if (!sawFrame || ++scans > 1000)
                    return false;
                size_t end = 0;
                const int dcScan = scan(seg, segSize, pos, end);
                if (dcScan < 0)
                    return false;
                if (dcScan)
                    keep(start, end);
                pos = end;
                continue;
            } else if (m == 0xDB) {
                // A component's tables are taken at its first scan, which may be one left out.
                if (scans > 0)
                    return false;
            } else if (m != 0xFE && !(m >= 0xE0 && m <= 0xEF)) {
                return false;
            }
            keep(start, pos);
        }
    }

private:
    struct Table {
        bool defined = false;
        uint8_t counts[16] = {};
    };

    // Every coefficient of every component sent to its last bit. Otherwise the full decode
    // smooths the blocks, which changes even their DC pixel.
    bool fullyRefined() const
    {
        for (int i = 0; i < c_.num_components; ++i)
            for (int k = 0; k < DCTSIZE2; ++k)
                if (coefBits_[i][k] != 0)
                    return false;
        return true;
    }

    void keep(size_t from, size_t to) { kept_->append(reinterpret_cast<const char*>(p_ + from), qsizetype(to - from)); }

    bool readTables(const uint8_t* seg, size_t size)
    {
        while (size > 16) {
            const int index = seg[0];
            size_t total = 0;
            for (int i = 0; i < 16; ++i)
                total += seg[1 + i];
            if (total > 256 || total > size - 17 || (index & ~0x13) != 0)
                return false;
            if (index & 0x10) {
                Table& t = acTables_[index & 3];
                t.defined = true;
                std::memcpy(t.counts, seg + 1, 16);
            }
            seg += 17 + total;
            size -= 17 + total;
        }
        return size == 0;
    }

    // Whether a table's code lengths give codes that fit, as the decoder requires of each
    // table a scan uses.
    static bool codesFit(const Table& t)
    {
        if (!t.defined)
            return false;
        uint32_t code = 0;
        for (int bits = 1; bits <= 16; ++bits) {
            code += t.counts[bits - 1];
            if (code >= (uint32_t(1) << bits)) // no code may be all ones
                return false;
            code <<= 1;
        }
        return true;
    }

    // 1 for a DC scan, 0 for an AC scan left out, -1 for what the fast road does not take.
    // `end` is where the marker after the scan's entropy data begins.
    int scan(const uint8_t* h, size_t size, size_t data, size_t& end)
    {
        if (size < 1)
            return -1;
        const int count = h[0];
        if (count < 1 || count > 4 || size != size_t(4 + 2 * count))
            return -1;
        int components[4];
        for (int i = 0; i < count; ++i) {
            int found = -1;
            for (int k = 0; k < c_.num_components; ++k)
                if (c_.comp_info[k].component_id == h[1 + 2 * i])
                    found = k;
            for (int j = 0; j < i; ++j)
                if (components[j] == found)
                    return -1;
            if (found < 0)
                return -1;
            components[i] = found;
        }
        const int ss = h[1 + 2 * count], se = h[2 + 2 * count], ah = h[3 + 2 * count] >> 4, al = h[3 + 2 * count] & 15;
        if (ah != 0 && al != ah - 1)
            return -1;
        if (al > 13)
            return -1;
        if (ss == 0) {
            if (se != 0)
                return -1;
        } else if (ss > se || se > 63 || count != 1 || (h[2] & 15) > 3 || !codesFit(acTables_[h[2] & 15])) {
            return -1;
        }
        for (int i = 0; i < count; ++i)
            for (int k = ss; k <= se; ++k)
                coefBits_[components[i]][k] = int8_t(al);
        // The entropy data, to the first marker that is neither stuffing nor a restart.
        unsigned restarts = 0;
        size_t pos = data;
        for (;;) {
            const void* ff = std::memchr(p_ + pos, 0xFF, n_ - pos);
            if (!ff)
                return -1;
            const size_t at = size_t(static_cast<const uint8_t*>(ff) - p_);
            size_t next = at + 1;
            while (next < n_ && p_[next] == 0xFF)
                ++next;
            if (next >= n_)
                return -1;
            const int b = p_[next];
            if (b == 0) {
                pos = next + 1;
            } else if (b >= 0xD0 && b <= 0xD7) {
                if (restartInterval_ == 0 || b != int(0xD0 + (restarts & 7)))
                    return -1;
                ++restarts;
                pos = next + 1;
            } else {
                end = at;
                break;
            }
        }
        // A component subsampled to fewer blocks than the picture's widest is scaled by less
        // (to spare upsampling), and its reduced transform reads AC coefficients.
        if (ss == 0 || c_.comp_info[components[0]].DCT_scaled_size > 1)
            return 1;
        const jpeg_component_info& comp = c_.comp_info[components[0]];
        const uint64_t blocks = uint64_t(comp.width_in_blocks) * comp.height_in_blocks;
        const uint64_t expected = restartInterval_ ? (blocks + restartInterval_ - 1) / restartInterval_ - 1 : 0;
        return restarts == expected ? 0 : -1;
    }

    const jpeg_decompress_struct& c_;
    const uint8_t* p_;
    size_t n_;
    QByteArray* kept_ = nullptr;
    unsigned restartInterval_ = 0;
    Table acTables_[4];
    // The last bit sent of each coefficient, -1 before any.
    int8_t coefBits_[4][DCTSIZE2];
};

bool isCMYK(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// Reads the picture at 1/2^shift of its size. Smoothing guesses missing AC coefficients from
// their neighbours, which a decode of DC coefficients alone does not use.
bool readScaled(Decoder& d, int shift, bool cmyk, bool smoothing, Raster& out)
{
    auto& c = d.cinfo;
    c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    c.scale_num = 1;
    c.scale_denom = 1u << shift;
    c.do_block_smoothing = smoothing ? TRUE : FALSE;
    if (!calcOutput(&d) || c.output_components != 4)
        return false;
    if (!out.allocate(c.output_width, c.output_height, false)) // every row is read into
        return false;
    return readRows(&d, out.data, out.stride);
}

} // namespace

bool matches(const QByteArray& data)
{
    return data.size() >= 3 && uint8_t(data[0]) == 0xFF && uint8_t(data[1]) == 0xD8 && uint8_t(data[2]) == 0xFF;
}

std::optional<ImageHeader> probe(const QByteArray& data)
{
    if (!matches(data))
        return std::nullopt;
    Decoder d{};
    DecoderGuard guard{d};
    if (!beginDecode(&d, reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())))
        return std::nullopt;
    const auto& c = d.cinfo;
    if (c.image_width == 0 || c.image_height == 0)
        return std::nullopt;
    const Markers markers = readMarkers(d);
    ImageHeader h;
    h.format = QStringLiteral("jpeg");
    h.width = c.image_width;
    h.height = c.image_height;
    h.orientation = markers.orientation;
    h.hasAlpha = false;
    QString model = QStringLiteral("RGB");
    if (c.jpeg_color_space == JCS_GRAYSCALE)
        model = QStringLiteral("Gray");
    else if (isCMYK(c.jpeg_color_space))
        model = QStringLiteral("CMYK");
    h.properties.insert(QStringLiteral("ColorModel"), model);
    h.properties.insert(QStringLiteral("Depth"), 8);
    if (c.saw_JFIF_marker && c.X_density > 0 && c.Y_density > 0 && c.density_unit != 0) {
        const double perInch = c.density_unit == 2 ? 2.54 : 1.0;
        h.properties.insert(QStringLiteral("DPIWidth"), c.X_density * perInch);
        h.properties.insert(QStringLiteral("DPIHeight"), c.Y_density * perInch);
    }
    color::addProfileName(h.properties, markers.icc);
    return h;
}

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out)
{
    if (!matches(data) || request.frameIndex != 0)
        return false;
    Decoder d{};
    DecoderGuard guard{d};
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    const size_t size = size_t(data.size());
    if (!beginDecode(&d, bytes, size))
        return false;
    auto& c = d.cinfo;
    if (!withinBudget(c.image_width, c.image_height))
        return false;
    const J_COLOR_SPACE space = c.jpeg_color_space;
    const bool cmyk = isCMYK(space);
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB && !cmyk)
        return false;
    if (c.num_components != (cmyk ? 4 : space == JCS_GRAYSCALE ? 1 : 3))
        return false;
    const Markers markers = readMarkers(d);
    // A DCT-scaled decode is filtered within its blocks already, so one that falls up to 1/32
    // short of the asked extent (twice the destination for the resampler) reduces as smoothly.
    const int64_t minW = request.storedMinWidth(markers.orientation), minH = request.storedMinHeight(markers.orientation);
    const int shift = reductionShift(c.image_width, c.image_height, minW - minW / 32, minH - minH / 32, 3);
    bool read = false;
    c.scale_num = 1;
    c.scale_denom = 1u << shift;
    if (shift == 3 && c.progressive_mode && !c.arith_code && calcOutput(&d)) {
        QByteArray dcOnly;
        if (DCScans(c, bytes, size).collect(dcOnly)) {
            Decoder e{};
            DecoderGuard eGuard{e};
            // Whatever this road refuses, the full decode judges again.
            read = beginDecode(&e, reinterpret_cast<const uint8_t*>(dcOnly.constData()), size_t(dcOnly.size()))
                && e.cinfo.image_width == c.image_width && e.cinfo.image_height == c.image_height
                && e.cinfo.num_components == c.num_components && e.cinfo.jpeg_color_space == space
                && readScaled(e, shift, cmyk, false, out);
        }
    }
    if (!read && !readScaled(d, shift, cmyk, true, out))
        return false;
    out.hasAlpha = false;
    out.orientation = markers.orientation;

    if (cmyk) {
        // Adobe's writers store CMYK inverted (0 is full ink); their marker tells.
        color::CMYKConverter converter(markers.icc, c.saw_Adobe_marker);
        for (int64_t y = 0; y < out.height; ++y)
            converter.convert(out.row(y), out.row(y), out.width);
    } else if (!markers.icc.isEmpty()) {
        color::convertToSRGB(markers.icc, space == JCS_GRAYSCALE, false, out);
    }
    return true;
}

namespace {

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    // Null at first, which makes jpeg_mem_dest allocate the output itself.
    unsigned char* buffer;
    unsigned long size;
    bool created;
};

bool compress(Encoder* e, const PixelView* view, int quality, const QByteArray* mark, uint8_t* scratch)
{
    installErrors(e->err);
    e->cinfo.err = &e->err.pub;
    if (setjmp(e->err.jump))
        return false;
    e->created = true;
    jpeg_create_compress(&e->cinfo);
    jpeg_mem_dest(&e->cinfo, &e->buffer, &e->size);
    e->cinfo.image_width = JDIMENSION(view->width);
    e->cinfo.image_height = JDIMENSION(view->height);
    // Opaque pixels go in as they lie; others lose their alpha first.
    const bool direct = scratch == nullptr;
    e->cinfo.input_components = direct && view->channels == 4 ? 4 : 3;
    e->cinfo.in_color_space = direct && view->channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
    jpeg_set_defaults(&e->cinfo);
    jpeg_set_quality(&e->cinfo, quality, TRUE);
    if (quality >= 90) {
        // Full chroma resolution where the quality asked is high.
        e->cinfo.comp_info[0].h_samp_factor = 1;
        e->cinfo.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&e->cinfo, TRUE);
    if (!mark->isEmpty())
        jpeg_write_marker(&e->cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(mark->constData()),
                          unsigned(mark->size()));
    while (e->cinfo.next_scanline < e->cinfo.image_height) {
        const int64_t y = e->cinfo.next_scanline;
        JSAMPROW row;
        if (direct) {
            row = const_cast<uint8_t*>(view->row(y));
        } else {
            view->straightRGB(y, scratch);
            row = scratch;
        }
        jpeg_write_scanlines(&e->cinfo, &row, 1);
    }
    jpeg_finish_compress(&e->cinfo);
    return true;
}

} // namespace

QByteArray encode(const PixelView& pixels, float quality, const QByteArray& mark)
{
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > 65500 || pixels.height > 65500)
        return {};
    int q = quality < 0 ? 90 : int(std::lround(double(quality) * 100.0));
    q = q < 1 ? 1 : q > 100 ? 100 : q;
    // Rows that carry some transparency must be un-premultiplied; opaque ones are passed on.
    const bool direct = !(pixels.channels == 4 && pixels.hasAlpha && pixels.premultiplied) || pixels.isOpaque();
    std::vector<uint8_t> scratch;
    if (!direct)
        scratch.resize(size_t(pixels.width) * 3);
    Encoder e{};
    const bool ok = compress(&e, &pixels, q, &mark, direct ? nullptr : scratch.data());
    if (e.created)
        jpeg_destroy_compress(&e.cinfo);
    QByteArray result;
    if (ok && e.buffer && e.size > 0)
        result = QByteArray(reinterpret_cast<const char*>(e.buffer), qsizetype(e.size));
    std::free(e.buffer);
    return result;
}

} // namespace codecs::jpeg
