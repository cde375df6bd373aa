/*
 * Reads JPEG 2000 pictures from memory into 8-bit RGBA rows and writes them back as .jp2, with
 * OpenJPEG doing the coding. Reading takes its bytes through callbacks over an `Input` cursor. A
 * probe stops after the header, while a decode first checks that the codestream is whole, settles
 * the resolution level before any sample is decoded, then resamples each component onto one output
 * grid and converts its colours. Writing splits the rows into component planes and sends the
 * result through matching callbacks into a `ByteSink`. `Decoder` and `Encoder` own the library's
 * objects, so each early return releases them.
 */
#include "platform/codecs/JPEG2000Codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <openjpeg.h>
#include <vector>

#include "platform/codecs/ColorProfile.h"

namespace codecs::jpeg2000 {

namespace {

const uint8_t kJP2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
const uint8_t kCodestream[4] = {0xFF, 0x4F, 0xFF, 0x51};

// A read cursor over borrowed bytes. `position` may stand past `size` after a skip or a seek; the
// read callback checks for that before it subtracts.
struct Input {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

// Hands out what is left when less than `n` remains: with 10 bytes to go, a request for 4096
// returns 10 and the next returns -1, which is the library's sign for the end of the stream. A 0
// would not say that.
OPJ_SIZE_T inputRead(void* buf, OPJ_SIZE_T n, void* user)
{
    auto* in = static_cast<Input*>(user);
    if (in->position >= in->size)
        return OPJ_SIZE_T(-1);
    const uint64_t k = std::min<uint64_t>(n, in->size - in->position);
    std::memcpy(buf, in->data + in->position, size_t(k));
    in->position += k;
    return OPJ_SIZE_T(k);
}

// A move back beyond the first byte is refused, since the unsigned position would wrap. A move
// past the end is accepted, and the next read reports the end.
OPJ_OFF_T inputSkip(OPJ_OFF_T n, void* user)
{
    auto* in = static_cast<Input*>(user);
    if (n < 0 && uint64_t(-n) > in->position)
        return -1;
    in->position = uint64_t(int64_t(in->position) + n);
    return n;
}

OPJ_BOOL inputSeek(OPJ_OFF_T n, void* user)
{
    if (n < 0)
        return OPJ_FALSE;
    static_cast<Input*>(user)->position = uint64_t(n);
    return OPJ_TRUE;
}

// Swallows the library's messages; failures are learnt from return values alone.
void quiet(const char*, void*) {}

// Owns the three library objects and the cursor they read through. The stream keeps the address of
// `input`, and `input` points into the caller's array without copying it: a Decoder must stay
// where it was made, hence no copies, and the array must outlive it.
struct Decoder {
    Input input;
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;

    explicit Decoder(const QByteArray& data)
        : input{reinterpret_cast<const uint8_t*>(data.constData()), uint64_t(data.size()), 0}
    {
    }
    // Each pointer is tested because `readHeader` can stop halfway and leave the later ones null.
    ~Decoder()
    {
        if (image)
            opj_image_destroy(image);
        if (codec)
            opj_destroy_codec(codec);
        if (stream)
            opj_stream_destroy(stream);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Creates the stream and codec and reads up to the first tile. It is to be called once for
    // each Decoder, as a second call would overwrite the pointers the destructor frees.
    bool readHeader(bool jp2, int threads = 1)
    {
        // The stream's buffer is only a window on bytes already in memory: a megabyte for a
        // file of a few hundred bytes cost more to map and unmap than reading its header.
        const uint64_t window = std::clamp<uint64_t>(input.size, 4096, OPJ_J2K_STREAM_CHUNK_SIZE);
        stream = opj_stream_create(OPJ_SIZE_T(window), OPJ_TRUE);
        if (!stream)
            return false;
        // The null stands for a function to free the user data: `input` is a member, so the stream
        // must not release it.
        opj_stream_set_user_data(stream, &input, nullptr);
        // The callbacks cannot tell the library how many bytes there are in all; it needs this
        // total to judge how much is left.
        opj_stream_set_user_data_length(stream, input.size);
        opj_stream_set_read_function(stream, inputRead);
        opj_stream_set_skip_function(stream, inputSkip);
        opj_stream_set_seek_function(stream, inputSeek);
        codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (!codec)
            return false;
        opj_set_info_handler(codec, quiet, nullptr);
        opj_set_warning_handler(codec, quiet, nullptr);
        opj_set_error_handler(codec, quiet, nullptr);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        if (!opj_setup_decoder(codec, &params))
            return false;
        // The library takes its thread count only between the setup and the header. It also
        // reads a count from the environment at setup: ours replaces it, so that a batch never
        // runs more threads than it was lent. Without thread support it refuses, and decodes
        // on the caller's thread alone.
        opj_codec_set_threads(codec, threads > 1 ? threads : 0);
        // A header read without error is not enough: callers use `comps[0]` unchecked and subtract
        // the unsigned corners, so at least one component and a non-empty area are made certain
        // here.
        return opj_read_header(stream, codec, &image) && image && image->numcomps > 0 && image->comps &&
               image->x1 > image->x0 && image->y1 > image->y0;
    }

    // The fewest resolution levels found in any component, because one reduction applies to them
    // all. Components with 6, 6 and 5 levels give 5, so at most 4 halvings. Without the
    // information the answer is 1, which allows no reduction.
    int resolutions() const
    {
        opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
        if (!info)
            return 1;
        int n = 1;
        if (info->m_default_tile_info.tccp_info) {
            n = int(info->m_default_tile_info.tccp_info[0].numresolutions);
            for (OPJ_UINT32 c = 1; c < info->nbcomps; ++c)
                n = std::min(n, int(info->m_default_tile_info.tccp_info[c].numresolutions));
        }
        opj_destroy_cstr_info(&info);
        return std::max(1, n);
    }
};

bool isJP2(const QByteArray& data)
{
    return data.size() >= 12 && std::memcmp(data.constData(), kJP2Signature, 12) == 0;
}

bool endsWithEOC(const uint8_t* p, uint64_t n) { return n >= 2 && p[n - 2] == 0xFF && p[n - 1] == 0xD9; }

// OpenJPEG decodes what a cut-off codestream holds and fills in the rest; a file whose
// boxes or codestream end early is truncated, and refused.
bool isComplete(const QByteArray& data)
{
    // A bare codestream needs only its end marker. In a .jp2 the boxes are walked from the start
    // until the codestream box, whose own last two bytes must be that marker; boxes after it are
    // not looked at.
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const uint64_t n = uint64_t(data.size());
    if (!isJP2(data))
        return endsWithEOC(p, n);
    for (uint64_t at = 0; at + 8 <= n;) {
        // A box's length counts its own header. The value 1 means that the real length follows as
        // 64 bits, making the header 16 bytes instead of 8.
        uint64_t length = be32(p + at);
        uint64_t header = 8;
        if (length == 1) {
            if (at + 16 > n)
                return false;
            length = (uint64_t(be32(p + at + 8)) << 32) | be32(p + at + 12);
            header = 16;
        } else if (length == 0) {
            length = n - at; // the last box runs to the end
        }
        // A length below the header's would stall the walk or make `length - header` wrap.
        // Comparing with `n - at` instead of adding to `at` keeps a huge 64-bit length from
        // overflowing.
        if (length < header || length > n - at)
            return false;
        if (std::memcmp(p + at + 4, "jp2c", 4) == 0)
            return endsWithEOC(p + at + header, length - header);
        at += length;
    }
    // The boxes ran out without a codestream among them.
    return false;
}

// Widened to 64 bits so that the rounding term cannot wrap for values near the top of 32 bits. For
// example, 5 at `b` = 1 gives (5 + 1) >> 1 = 3.
OPJ_UINT32 ceilDivPow2(OPJ_UINT32 a, int b) { return OPJ_UINT32((uint64_t(a) + (uint64_t(1) << b) - 1) >> b); }

// The side of [from, to) at reduction `r`: the ends are rounded on their own, so a picture that
// starts off a multiple of the factor can be a column or a row short there, or empty.
int64_t levelSide(OPJ_UINT32 from, OPJ_UINT32 to, int r) { return int64_t(ceilDivPow2(to, r)) - ceilDivPow2(from, r); }

// One component brought to 8 bits on the output grid: samples at precomputed columns, each
// scaled over the whole range of its precision, a signed one offset by half of it.
struct Plane {
    const opj_image_comp_t* comp = nullptr;
    std::vector<int32_t> columns;
    int offset = 0;
    int64_t maximum = 255;
    // Height of the output grid, not of the component.
    int64_t rows = 0;

    // Must succeed before `row` or `sample` is used: it rejects components without data and
    // precisions outside 1 to 16 bits. Columns are picked by position without blending, so a
    // chroma plane 2 wide on a grid 4 wide reads columns 0, 0, 1, 1.
    bool setUp(const opj_image_comp_t* c, int64_t width, int64_t height)
    {
        comp = c;
        if (!c->data || c->w == 0 || c->h == 0 || c->prec < 1 || c->prec > 16)
            return false;
        // At 8 bits signed, the offset of 128 moves -128…127 onto 0…255, which also centres signed
        // chroma where the YCbCr conversion expects it.
        offset = c->sgnd ? (1 << (c->prec - 1)) : 0;
        maximum = (int64_t(1) << c->prec) - 1;
        columns.resize(size_t(width));
        for (int64_t x = 0; x < width; ++x)
            columns[size_t(x)] = int32_t(std::min<int64_t>(x * c->w / width, c->w - 1));
        rows = height;
        return true;
    }
    const int32_t* row(int64_t y) const
    {
        const int64_t sy = std::min<int64_t>(y * comp->h / rows, comp->h - 1);
        return comp->data + sy * comp->w;
    }
    // Clamps first, as decoded values can overshoot their precision, then scales with rounding: at
    // 10 bits, 512 becomes (512 * 255 + 511) / 1023 = 128, and 1023 becomes 255.
    uint8_t sample(const int32_t* row, int64_t x) const
    {
        const int64_t v = std::clamp<int64_t>(int64_t(row[columns[size_t(x)]]) + offset, 0, maximum);
        return uint8_t((v * 255 + maximum / 2) / maximum);
    }
};

uint8_t clamp8(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

} // namespace

bool matches(const QByteArray& data)
{
    return isJP2(data) || (data.size() >= 4 && std::memcmp(data.constData(), kCodestream, 4) == 0);
}

std::optional<ImageHeader> probe(const QByteArray& data)
{
    if (!matches(data))
        return std::nullopt;
    Decoder d(data);
    if (!d.readHeader(isJP2(data)))
        return std::nullopt;
    const opj_image_t* im = d.image;
    ImageHeader h;
    h.format = QStringLiteral("jp2");
    h.width = int64_t(im->x1) - im->x0;
    h.height = int64_t(im->y1) - im->y0;
    const bool cmyk = im->color_space == OPJ_CLRSPC_CMYK;
    // Only the number of components is consulted here: two are gray with alpha, four or more are
    // colour with alpha unless the file says CMYK.
    h.hasAlpha = !cmyk && (im->numcomps == 2 || im->numcomps >= 4);
    QString model = QStringLiteral("RGB");
    if (im->numcomps <= 2)
        model = QStringLiteral("Gray");
    else if (cmyk)
        model = QStringLiteral("CMYK");
    h.properties.insert(QStringLiteral("ColorModel"), model);
    h.properties.insert(QStringLiteral("Depth"), int(im->comps[0].prec));
    return h;
}

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out)
{
    if (!matches(data) || request.frameIndex != 0 || !isComplete(data))
        return false;
    Decoder d(data);
    if (!d.readHeader(isJP2(data), request.threads))
        return false;
    opj_image_t* im = d.image;
    const int64_t w = int64_t(im->x1) - im->x0, h = int64_t(im->y1) - im->y0;
    if (!withinBudget(w, h))
        return false;
    // The last argument caps the reduction at the levels every component has. The loop then steps
    // back while a side would fall below the request or vanish: columns 1 to 8 at reduction 3 give
    // 1 - 1 = 0, although the picture is 7 wide.
    int reduce = reductionShift(w, h, request.minWidth, request.minHeight, d.resolutions() - 1);
    while (reduce > 0 && (levelSide(im->x0, im->x1, reduce) < std::max<int64_t>(1, request.minWidth) ||
                          levelSide(im->y0, im->y1, reduce) < std::max<int64_t>(1, request.minHeight)))
        --reduce;
    // The library accepts this only after the header is read, and it must come before the decode.
    if (reduce > 0 && !opj_set_decoded_resolution_factor(d.codec, OPJ_UINT32(reduce)))
        return false;
    if (!opj_decode(d.codec, d.stream, im) || !opj_end_decompress(d.codec, d.stream))
        return false;

    // The grid all components are brought to, whatever their own subsampling.
    const int64_t ow = levelSide(im->x0, im->x1, reduce), oh = levelSide(im->y0, im->y1, reduce);
    if (ow <= 0 || oh <= 0)
        return false;

    const OPJ_UINT32 n = im->numcomps;
    OPJ_COLOR_SPACE space = im->color_space;
    // Subsampled chroma without a stated colour space is YCbCr.
    if (space != OPJ_CLRSPC_SYCC && n >= 3 && im->comps[0].dx == 1 && im->comps[1].dx != 1)
        space = OPJ_CLRSPC_SYCC;
    // Anything other than YCbCr and CMYK is copied below as red, green and blue, so this space has
    // to stop here or its chroma would pass for colour.
    if (space == OPJ_CLRSPC_EYCC)
        return false;
    const bool cmyk = space == OPJ_CLRSPC_CMYK && n >= 4;
    const bool gray = n <= 2;
    int colour = gray ? 1 : cmyk ? 4 : 3;
    int alphaIndex = -1;
    // A component flagged as opacity counts only when it lies beyond the colour ones; the first
    // such is taken. Without a flag, the last of two or of four components serves, except in CMYK,
    // where the fourth is ink.
    for (OPJ_UINT32 c = 0; c < n; ++c) {
        if (im->comps[c].alpha && int(c) >= colour) {
            alphaIndex = int(c);
            break;
        }
    }
    if (alphaIndex < 0 && !cmyk && (n == 2 || n == 4))
        alphaIndex = int(n) - 1;
    // OpenJPEG marks plain opacity with 1 and premultiplied opacity with 2.
    const bool premultipliedAlpha = alphaIndex >= 0 && im->comps[alphaIndex].alpha == 2;

    // Slots 0 to 3 are for colour; alpha always takes slot 4, whatever its index in the file.
    Plane planes[5];
    for (int c = 0; c < colour; ++c) {
        if (!planes[c].setUp(&im->comps[c], ow, oh))
            return false;
    }
    if (alphaIndex >= 0 && !planes[4].setUp(&im->comps[alphaIndex], ow, oh))
        return false;
    if (!out.allocate(ow, oh, false)) // every pixel is set below
        return false;

    for (int64_t y = 0; y < oh; ++y) {
        uint8_t* dst = out.row(y);
        const int32_t* rows[4] = {};
        for (int c = 0; c < colour; ++c)
            rows[c] = planes[c].row(y);
        const int32_t* alphaRow = alphaIndex >= 0 ? planes[4].row(y) : nullptr;
        for (int64_t x = 0; x < ow; ++x, dst += 4) {
            if (gray) {
                dst[0] = dst[1] = dst[2] = planes[0].sample(rows[0], x);
            } else if (space == OPJ_CLRSPC_SYCC) {
                // Full-range YCbCr with chroma centred on 128. With Y 100, Cb 128 and Cr 228, red
                // is 240, green 29 and blue 100.
                const double Y = planes[0].sample(rows[0], x);
                const double cb = planes[1].sample(rows[1], x) - 128.0;
                const double cr = planes[2].sample(rows[2], x) - 128.0;
                dst[0] = clamp8(Y + 1.402 * cr);
                dst[1] = clamp8(Y - 0.344136 * cb - 0.714136 * cr);
                dst[2] = clamp8(Y + 1.772 * cb);
            } else {
                // CMYK samples sit in the four bytes until converted below.
                for (int c = 0; c < colour && c < 4; ++c)
                    dst[c] = planes[c].sample(rows[c], x);
            }
            // In CMYK the fourth byte already holds an ink and must survive until the conversion.
            if (!cmyk)
                dst[3] = alphaRow ? planes[4].sample(alphaRow, x) : 255;
        }
    }

    const QByteArray icc = im->icc_profile_buf && im->icc_profile_len > 0
                               ? QByteArray(reinterpret_cast<const char*>(im->icc_profile_buf),
                                            qsizetype(im->icc_profile_len))
                               : QByteArray();
    if (cmyk) {
        color::CMYKConverter converter(icc, false);
        for (int64_t y = 0; y < oh; ++y)
            converter.convert(out.row(y), out.row(y), ow);
    } else {
        // The profile is applied before alpha is multiplied in, because converting already scaled
        // colours would give different ones. Samples stored premultiplied are not multiplied
        // again, which would darken them.
        if (!icc.isEmpty())
            color::convertToSRGB(icc, gray, premultipliedAlpha, out);
        if (alphaIndex >= 0 && !premultipliedAlpha)
            premultiply(out);
    }
    out.hasAlpha = alphaIndex >= 0;
    return true;
}

namespace {

// Returns the full count or -1, so a refused write ends the encoding.
OPJ_SIZE_T sinkWrite(void* buf, OPJ_SIZE_T n, void* user)
{
    return static_cast<ByteSink*>(user)->write(buf, int64_t(n)) ? n : OPJ_SIZE_T(-1);
}

OPJ_OFF_T sinkSkip(OPJ_OFF_T n, void* user)
{
    auto* s = static_cast<ByteSink*>(user);
    if (s->position + n < 0)
        return -1;
    s->position += n;
    return n;
}

// Writing a .jp2 needs real seeking: the library goes back to fill in the codestream box's length
// once it is known.
OPJ_BOOL sinkSeek(OPJ_OFF_T n, void* user)
{
    if (n < 0)
        return OPJ_FALSE;
    static_cast<ByteSink*>(user)->position = n;
    return OPJ_TRUE;
}

struct Encoder {
    opj_image_t* image = nullptr;
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    ~Encoder()
    {
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
        if (image)
            opj_image_destroy(image);
    }
};

} // namespace

// Returns an empty array on any failure. Pixels with an alpha channel that is opaque throughout
// are written with three components.
QByteArray encode(const PixelView& pixels, float quality, const QByteArray& mark)
{
    const int64_t w = pixels.width, h = pixels.height;
    if (w <= 0 || h <= 0 || !withinBudget(w, h))
        return {};
    const bool alpha = pixels.channels == 4 && pixels.hasAlpha && !pixels.isOpaque();
    const int numcomps = alpha ? 4 : 3;
    opj_image_cmptparm_t parms[4];
    std::memset(parms, 0, sizeof parms);
    for (int c = 0; c < numcomps; ++c) {
        parms[c].dx = parms[c].dy = 1;
        parms[c].w = OPJ_UINT32(w);
        parms[c].h = OPJ_UINT32(h);
        parms[c].prec = 8;
        parms[c].sgnd = 0;
    }
    Encoder e;
    e.image = opj_image_create(OPJ_UINT32(numcomps), parms, OPJ_CLRSPC_SRGB);
    if (!e.image)
        return {};
    // Creating the image does not set its area on the reference grid; without these corners it
    // would be empty.
    e.image->x0 = e.image->y0 = 0;
    e.image->x1 = OPJ_UINT32(w);
    e.image->y1 = OPJ_UINT32(h);
    // Marks the fourth component as opacity in the file, which is what `decode` looks for first.
    if (alpha)
        e.image->comps[3].alpha = 1; // straight opacity
    // The row buffer has four bytes a pixel even when three components are written, hence the step
    // of 4 below.
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int64_t y = 0; y < h; ++y) {
        pixels.straightRGBA(y, row.data());
        for (int c = 0; c < numcomps; ++c) {
            OPJ_INT32* dst = e.image->comps[c].data + y * w;
            for (int64_t x = 0; x < w; ++x)
                dst[x] = row[size_t(x) * 4 + size_t(c)];
        }
    }

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    // The colour transform covers the first three components; alpha is coded as it is.
    params.tcp_mct = 1;
    // Adds a level while the shorter side still keeps a pixel after that many halvings, up to 6. A
    // side of 5 gives 3 levels, a side of 1 gives 1, and 32 or more gives 6.
    int levels = 1;
    while (levels < 6 && (std::min(w, h) >> levels) >= 1)
        ++levels;
    params.numresolution = levels;
    // The two branches use different rate controls: a rate of 0 keeps everything in the single
    // layer, while the lossy one aims at a PSNR, 25 dB at quality 0 and 47.5 dB at the default
    // 0.9.
    const double q = quality < 0 ? 0.9 : std::clamp(double(quality), 0.0, 1.0);
    if (q >= 1.0) {
        params.irreversible = 0;
        params.cp_disto_alloc = 1;
        params.tcp_rates[0] = 0; // lossless
    } else {
        params.irreversible = 1;
        params.cp_fixed_quality = 1;
        params.tcp_distoratio[0] = float(25.0 + 25.0 * q); // target PSNR in dB
    }
    QByteArray comment = mark; // the library copies it, but wants it writable
    // With an empty mark the pointer stays unset, and the library writes its own comment.
    // `comment` has to live until the encoder is set up.
    if (!comment.isEmpty())
        params.cp_comment = comment.data();
    e.codec = opj_create_compress(OPJ_CODEC_JP2);
    if (!e.codec)
        return {};
    opj_set_info_handler(e.codec, quiet, nullptr);
    opj_set_warning_handler(e.codec, quiet, nullptr);
    opj_set_error_handler(e.codec, quiet, nullptr);
    if (!opj_setup_encoder(e.codec, &params, e.image))
        return {};
    ByteSink sink;
    e.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    if (!e.stream)
        return {};
    opj_stream_set_user_data(e.stream, &sink, nullptr);
    opj_stream_set_write_function(e.stream, sinkWrite);
    opj_stream_set_skip_function(e.stream, sinkSkip);
    opj_stream_set_seek_function(e.stream, sinkSeek);
    // The three calls must run in this order, and the last one is needed too: it flushes what the
    // stream still buffers and completes the file.
    if (!opj_start_compress(e.codec, e.image, e.stream) || !opj_encode(e.codec, e.stream) ||
        !opj_end_compress(e.codec, e.stream))
        return {};
    // Checked apart from the library's results, so that a sink that failed never yields a partial
    // file.
    if (sink.failed)
        return {};
    return sink.bytes;
}

} // namespace codecs::jpeg2000
