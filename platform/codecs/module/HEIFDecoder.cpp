// The HEIF and AVIF decoder over libheif, built as a shared module of its own and reached only
// through HEIFModule.h.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dav1d/dav1d.h>
#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/codecs/HEIFModule.h"

namespace {

// This module is opened with dlopen: its thread-locals would be allocated lazily per thread,
// which the leak checker of sanitizer builds cannot scan inside a sandbox (it crashes there).
// A few ints fit in the static TLS space the C library keeps for modules loaded later.
#define STATIC_TLS thread_local __attribute__((tls_model("initial-exec")))

// ---- AV1 through dav1d, as a decoder of libheif's ---------------------------------------
// The AV1 decoders libheif brings either hold several frames and tables per picture (about 80 MB
// for 6 megapixels), or start a thread per core for every picture, outside any bound, and lose
// memory on damaged ones. This one decodes on the threads the caller was given and holds one
// frame: the pixels are the same, AV1 decoding being exact.

// What the caller lets the decode of a picture on this thread use (tiles of a grid are decoded
// on libheif's own threads, which keep the defaults: one thread).
STATIC_TLS int t_av1Threads = 1;
STATIC_TLS unsigned t_av1MostPixels = 0;

constexpr const char* kAV1DecoderId = "dropsize-dav1d";

// What libheif pushes into either decoder: the coded bytes of one picture.
struct Coded {
    std::vector<uint8_t> bytes;
    bool strict = false; // refuse a damaged picture rather than show what was decoded
};

heif_error pluginError(const char* message)
{
    return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

heif_error codedNew(void** decoder)
{
    *decoder = new (std::nothrow) Coded;
    return *decoder ? heif_error{heif_error_Ok, heif_suberror_Unspecified, ""} : pluginError("out of memory");
}

void codedFree(void* decoder) { delete static_cast<Coded*>(decoder); }

heif_error codedPush(void* decoder, const void* data, size_t size)
{
    auto* d = static_cast<Coded*>(decoder);
    try {
        const auto* p = static_cast<const uint8_t*>(data);
        d->bytes.insert(d->bytes.end(), p, p + size);
    } catch (const std::bad_alloc&) {
        return pluginError("out of memory");
    }
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

void codedStrict(void* decoder, int flag) { static_cast<Coded*>(decoder)->strict = flag != 0; }

const char* av1PluginName() { return "dav1d on the caller's threads"; }

int av1Supports(heif_compression_format format) { return format == heif_compression_AV1 ? 200 : 0; }

struct Dav1dClose {
    void operator()(Dav1dContext* c) const { dav1d_close(&c); }
};
struct PictureUnref {
    void operator()(Dav1dPicture* p) const { dav1d_picture_unref(p); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// A plane of w × h samples of `bits` (two bytes each beyond 8) added to the image, copied from
// the decoder's rows.
bool addPlane(heif_image* image, heif_channel channel, int w, int h, int bits, const uint8_t* from,
              ptrdiff_t fromStride)
{
    if (heif_image_add_plane(image, channel, w, h, bits).code != heif_error_Ok)
        return false;
    int stride = 0;
    uint8_t* to = heif_image_get_plane(image, channel, &stride);
    if (!to)
        return false;
    const size_t row = size_t(w) * (bits > 8 ? 2 : 1);
    for (int y = 0; y < h; ++y)
        std::memcpy(to + ptrdiff_t(y) * stride, from + ptrdiff_t(y) * fromStride, row);
    return true;
}

// The first picture the bytes hold, the decoder fed and drained until it shows one.
bool firstPicture(Dav1dContext* c, std::vector<uint8_t>& bytes, Dav1dPicture& picture)
{
    Dav1dData data{};
    if (bytes.empty() || dav1d_data_wrap(&data, bytes.data(), bytes.size(), [](const uint8_t*, void*) {}, nullptr) < 0)
        return false;
    for (;;) {
        if (data.sz > 0) {
            const int sent = dav1d_send_data(c, &data);
            if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) {
                dav1d_data_unref(&data);
                return false;
            }
        }
        const int got = dav1d_get_picture(c, &picture);
        if (got == 0) {
            dav1d_data_unref(&data);
            return true;
        }
        // Waiting for more data, with none left: nothing is shown.
        if (got != DAV1D_ERR(EAGAIN) || data.sz == 0) {
            dav1d_data_unref(&data);
            return false;
        }
    }
}

heif_error av1Decode(void* decoder, heif_image** out)
{
    *out = nullptr;
    auto* d = static_cast<Coded*>(decoder);
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    settings.n_threads = std::clamp(t_av1Threads, 1, 64);
    settings.max_frame_delay = 1;
    settings.all_layers = 0; // the highest spatial layer only, as shown
    settings.frame_size_limit = t_av1MostPixels;
    settings.logger.callback = nullptr;
    Dav1dContext* opened = nullptr;
    if (dav1d_open(&opened, &settings) < 0 || !opened)
        return pluginError("cannot start the AV1 decoder");
    const std::unique_ptr<Dav1dContext, Dav1dClose> context(opened);
    Dav1dPicture decoded{};
    if (!firstPicture(context.get(), d->bytes, decoded))
        return pluginError("AV1 data without a picture");
    const std::unique_ptr<Dav1dPicture, PictureUnref> picture(&decoded);
    // The coded bytes are not needed any more: the decoder's frame and the copy made below
    // are what this decode holds at its peak.
    std::vector<uint8_t>().swap(d->bytes);

    const int w = decoded.p.w, h = decoded.p.h, bits = decoded.p.bpc;
    if (w <= 0 || h <= 0 || (bits != 8 && bits != 10 && bits != 12))
        return pluginError("AV1 picture of an unknown layout");
    heif_colorspace space = heif_colorspace_YCbCr;
    heif_chroma chroma;
    int cw = w, ch = h;
    switch (decoded.p.layout) {
    case DAV1D_PIXEL_LAYOUT_I400:
        space = heif_colorspace_monochrome;
        chroma = heif_chroma_monochrome;
        break;
    case DAV1D_PIXEL_LAYOUT_I420:
        chroma = heif_chroma_420;
        cw = (w + 1) / 2;
        ch = (h + 1) / 2;
        break;
    case DAV1D_PIXEL_LAYOUT_I422:
        chroma = heif_chroma_422;
        cw = (w + 1) / 2;
        break;
    case DAV1D_PIXEL_LAYOUT_I444:
        chroma = heif_chroma_444;
        break;
    default:
        return pluginError("AV1 picture of an unknown layout");
    }
    heif_image* made = nullptr;
    if (heif_image_create(w, h, space, chroma, &made).code != heif_error_Ok || !made)
        return pluginError("out of memory");
    std::unique_ptr<heif_image, ImageRelease> image(made);
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const int planes = space == heif_colorspace_monochrome ? 1 : 3;
    for (int i = 0; i < planes; ++i) {
        const int pw = i == 0 ? w : cw, ph = i == 0 ? h : ch;
        if (!addPlane(image.get(), channels[i], pw, ph, bits, static_cast<const uint8_t*>(decoded.data[i]),
                      decoded.stride[i == 0 ? 0 : 1]))
            return pluginError("out of memory");
    }
    if (const Dav1dSequenceHeader* seq = decoded.seq_hdr) {
        heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
        if (nclx) {
            nclx->color_primaries = heif_color_primaries(seq->pri);
            nclx->transfer_characteristics = heif_transfer_characteristics(seq->trc);
            nclx->matrix_coefficients = heif_matrix_coefficients(seq->mtrx);
            nclx->full_range_flag = seq->color_range ? 1 : 0;
            heif_image_set_nclx_color_profile(image.get(), nclx);
            heif_nclx_color_profile_free(nclx);
        }
    }
    *out = image.release();
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// ---- HEVC through libde265, on the caller's threads -----------------------------------------
// libheif's own HEVC decoder runs each picture on one thread of its own, whatever the caller
// was given; this one runs it on as many as the caller was given (rows of a picture coded in
// parallel waves spread over them). Always on threads started for the picture, never on the
// caller's: decoded on a batch's long-lived workers, the decoder's smaller buffers stayed in
// their heaps, and a burst of decodes held twice the memory it reserved.

STATIC_TLS int t_hevcThreads = 1;

constexpr const char* kHEVCDecoderId = "dropsize-libde265";

const char* hevcPluginName() { return "libde265 on the caller's threads"; }

int hevcSupports(heif_compression_format format) { return format == heif_compression_HEVC ? 200 : 0; }

struct De265Free {
    void operator()(de265_decoder_context* c) const { de265_free_decoder(c); }
};

heif_error hevcDecode(void* decoder, heif_image** out)
{
    *out = nullptr;
    auto* d = static_cast<Coded*>(decoder);
    const std::unique_ptr<de265_decoder_context, De265Free> context(de265_new_decoder());
    if (!context)
        return pluginError("cannot start the HEVC decoder");
    de265_decoder_context* c = context.get();
    de265_set_parameter_bool(c, DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, d->strict ? 1 : 0);
    if (!de265_isOK(de265_start_worker_threads(c, std::min(t_hevcThreads, 64))))
        return pluginError("cannot start the HEVC decoder's threads");
    const std::vector<uint8_t>& b = d->bytes;
    for (size_t at = 0; b.size() - at >= 4;) {
        const size_t n = size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
        at += 4;
        if (n > b.size() - at || n > size_t(INT32_MAX))
            return pluginError("HEVC data cut short");
        if (!de265_isOK(de265_push_NAL(c, b.data() + at, int(n), 0, nullptr)))
            return pluginError("out of memory");
        at += n;
    }
    if (!de265_isOK(de265_flush_data(c)))
        return pluginError("out of memory");
    const de265_image* decoded = nullptr;
    for (int more = 1; more && !decoded;) {
        more = 0;
        const de265_error err = de265_decode(c, &more);
        if (!de265_isOK(err) && err != DE265_ERROR_WAITING_FOR_INPUT_DATA && d->strict)
            return pluginError("damaged HEVC data");
        decoded = de265_get_next_picture(c);
    }
    if (!decoded)
        return pluginError("HEVC data without a picture");
    // The coded bytes are not needed any more.
    std::vector<uint8_t>().swap(d->bytes);

    const de265_chroma layout = de265_get_chroma_format(decoded);
    const bool mono = layout == de265_chroma_mono;
    heif_chroma chroma = heif_chroma_monochrome;
    switch (layout) {
    case de265_chroma_mono:
        break;
    case de265_chroma_420:
        chroma = heif_chroma_420;
        break;
    case de265_chroma_422:
        chroma = heif_chroma_422;
        break;
    case de265_chroma_444:
        chroma = heif_chroma_444;
        break;
    default:
        return pluginError("HEVC picture of an unknown layout");
    }
    const int w = de265_get_image_width(decoded, 0), h = de265_get_image_height(decoded, 0);
    if (w <= 0 || h <= 0)
        return pluginError("HEVC picture of an unknown layout");
    heif_image* made = nullptr;
    if (heif_image_create(w, h, mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, chroma, &made).code !=
            heif_error_Ok ||
        !made)
        return pluginError("out of memory");
    std::unique_ptr<heif_image, ImageRelease> image(made);
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int i = 0; i < (mono ? 1 : 3); ++i) {
        const int pw = de265_get_image_width(decoded, i), ph = de265_get_image_height(decoded, i);
        const int bits = de265_get_bits_per_pixel(decoded, i);
        int fromStride = 0;
        const uint8_t* from = de265_get_image_plane(decoded, i, &fromStride);
        if (pw <= 0 || ph <= 0 || bits < 1 || bits > 16 || !from)
            return pluginError("HEVC picture of an unknown layout");
        if (!addPlane(image.get(), channels[i], pw, ph, bits, from, fromStride))
            return pluginError("out of memory");
    }
    *out = image.release();
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

const heif_decoder_plugin kHEVCPlugin{
    3,          hevcPluginName, nullptr, nullptr, hevcSupports, codedNew, codedFree, codedPush, hevcDecode, codedStrict,
    kHEVCDecoderId};

const heif_decoder_plugin kAV1Plugin{
    3,         av1PluginName, nullptr, nullptr, av1Supports, codedNew, codedFree, codedPush, av1Decode, codedStrict,
    kAV1DecoderId};

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        heif_init(nullptr);
        (void)heif_register_decoder_plugin(&kAV1Plugin);
        (void)heif_register_decoder_plugin(&kHEVCPlugin);
    });
}

// Owns what libheif hands out for one open picture. The destructor skips null members, so a
// half-opened picture can be deleted too, and releases the image and the handle before the context
// they came from.
struct Picture {
    heif_context* ctx = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;

    ~Picture()
    {
        if (image)
            heif_image_release(image);
        if (handle)
            heif_image_handle_release(handle);
        if (ctx)
            heif_context_free(ctx);
    }
};

// Returns a Picture the caller must give to closePicture(), or null on failure. The bytes are read
// without a copy, so they must stay valid and unchanged until then.
void* openPicture(const uint8_t* bytes, size_t size, int maximumExtent)
{
    initialize();
    auto* p = new (std::nothrow) Picture;
    if (!p)
        return nullptr;
    p->ctx = heif_context_alloc();
    if (p->ctx) {
        // Set before reading, so that the limit already holds while the file is parsed.
        heif_context_set_maximum_image_size_limit(p->ctx, maximumExtent);
        if (heif_context_read_from_memory_without_copy(p->ctx, bytes, size, nullptr).code == heif_error_Ok &&
            heif_context_get_primary_image_handle(p->ctx, &p->handle).code == heif_error_Ok && p->handle)
            return p;
        // After a failure the handle is not to be released, so it is cleared before the destructor
        // looks at it.
        p->handle = nullptr;
    }
    delete p;
    return nullptr;
}

void closePicture(void* picture) { delete static_cast<Picture*>(picture); }

// 1 or 0 as the colour information says, -1 without any that can be read. libheif hands the
// information out even where it refuses it (a colour space it does not know), so it is freed
// whatever the answer.
template <class Source>
int fullRangeOf(Source* source, heif_error (*get)(const Source*, heif_color_profile_nclx**))
{
    heif_color_profile_nclx* nclx = nullptr;
    const bool read = get(source, &nclx).code == heif_error_Ok;
    // Three answers: 1 for full range, 0 for limited, -1 when the query failed or gave nothing.
    const int full = read && nclx ? nclx->full_range_flag != 0 : -1;
    if (nclx)
        heif_nclx_color_profile_free(nclx);
    return full;
}

// The plain width and height have the file's rotations and crops applied; the ispe pair is the
// size before them.
void facts(void* picture, DropsizeHEIFFacts* out)
{
    heif_image_handle* h = static_cast<Picture*>(picture)->handle;
    out->width = heif_image_handle_get_width(h);
    out->height = heif_image_handle_get_height(h);
    out->ispeWidth = heif_image_handle_get_ispe_width(h);
    out->ispeHeight = heif_image_handle_get_ispe_height(h);
    out->hasAlpha = heif_image_handle_has_alpha_channel(h);
    out->lumaBits = heif_image_handle_get_luma_bits_per_pixel(h);
}

// Works in two calls: with a null or too small buffer it writes nothing and returns the size
// needed, then with enough room it fills the buffer and returns the same size. 0 means no ICC
// profile, or one that could not be read.
size_t profile(void* picture, uint8_t* out, size_t capacity)
{
    heif_image_handle* h = static_cast<Picture*>(picture)->handle;
    const auto type = heif_image_handle_get_color_profile_type(h);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return 0;
    const size_t n = heif_image_handle_get_raw_color_profile_size(h);
    if (n == 0 || !out || capacity < n)
        return n;
    return heif_image_handle_get_raw_color_profile(h, out).code == heif_error_Ok ? n : 0;
}

int decode(void* picture, int monochrome, int alpha, int ignoreTransformations, int av1, int threads,
           DropsizeHEIFPlanes* out)
{
    auto* p = static_cast<Picture*>(picture);
    if (p->image) {
        heif_image_release(p->image);
        p->image = nullptr;
    }
    // Left alone, libheif decodes a grid's tiles on threads of its own, each with a decoder and
    // its frames, whatever else the process runs. 0 keeps them on the calling thread; n starts
    // n threads while the caller waits for them.
    heif_context_set_max_decoding_threads(p->ctx, threads > 1 ? threads : 0);
    heif_decoding_options* options = heif_decoding_options_alloc();
    if (!options)
        return 0;
    options->convert_hdr_to_8bit = 1;
    options->ignore_transformations = ignoreTransformations ? 1 : 0;
    t_hevcThreads = threads > 1 ? threads : 1;
    if (av1) {
        options->decoder_id = kAV1DecoderId;
        t_av1Threads = threads > 1 ? threads : 1;
        // No frame of a sound file is larger than its picture: a damaged one that says
        // otherwise is refused before its frame is allocated.
        const int64_t w = std::max(heif_image_handle_get_width(p->handle), heif_image_handle_get_ispe_width(p->handle));
        const int64_t h = std::max(heif_image_handle_get_height(p->handle), heif_image_handle_get_ispe_height(p->handle));
        t_av1MostPixels = unsigned(std::clamp<int64_t>(w * h, 1, 0xFFFFFFFF));
    } else {
        options->decoder_id = kHEVCDecoderId;
    }
    // Colour as planes: libheif's conversion to interleaved samples holds a planar copy and the
    // interleaved one at once, the same values twice. Deeper pictures are brought to 8 bits
    // only on the way to interleaved samples.
    bool planar = !monochrome && heif_image_handle_get_luma_bits_per_pixel(p->handle) == 8;
    heif_error err{};
    if (monochrome) {
        err = heif_decode_image(p->handle, &p->image, heif_colorspace_monochrome, heif_chroma_monochrome, options);
    } else if (planar) {
        err = heif_decode_image(p->handle, &p->image, heif_colorspace_RGB, heif_chroma_444, options);
        planar = err.code == heif_error_Ok && p->image &&
                 heif_image_get_bits_per_pixel_range(p->image, heif_channel_R) == 8 &&
                 heif_image_get_bits_per_pixel_range(p->image, heif_channel_G) == 8 &&
                 heif_image_get_bits_per_pixel_range(p->image, heif_channel_B) == 8 &&
                 (!alpha || heif_image_get_bits_per_pixel_range(p->image, heif_channel_Alpha) == 8);
        if (!planar && err.code == heif_error_Ok && p->image) {
            heif_image_release(p->image);
            p->image = nullptr;
            err.code = heif_error_Unsupported_feature;
        }
    }
    if (!monochrome && !planar)
        err = heif_decode_image(p->handle, &p->image, heif_colorspace_RGB,
                                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
    heif_decoding_options_free(options);
    if (err.code != heif_error_Ok || !p->image)
        return 0;
    *out = {};
    const heif_channel channel = monochrome ? heif_channel_Y : planar ? heif_channel_R : heif_channel_interleaved;
    out->plane = heif_image_get_plane_readonly(p->image, channel, &out->stride);
    out->width = heif_image_get_width(p->image, channel);
    out->height = heif_image_get_height(p->image, channel);
    // Asked for 8 bits, libheif converts RGB but hands a luma plane out as it was decoded.
    out->bits = monochrome ? heif_image_get_bits_per_pixel_range(p->image, channel) : 8;
    if (planar) {
        out->planar = 1;
        out->green = heif_image_get_plane_readonly(p->image, heif_channel_G, &out->greenStride);
        out->blue = heif_image_get_plane_readonly(p->image, heif_channel_B, &out->blueStride);
        if (!out->green || !out->blue || heif_image_get_width(p->image, heif_channel_G) != out->width ||
            heif_image_get_width(p->image, heif_channel_B) != out->width ||
            heif_image_get_height(p->image, heif_channel_G) != out->height ||
            heif_image_get_height(p->image, heif_channel_B) != out->height)
            return 0;
    }
    if ((monochrome || planar) && alpha) {
        out->alpha = heif_image_get_plane_readonly(p->image, heif_channel_Alpha, &out->alphaStride);
        out->alphaWidth = heif_image_get_width(p->image, heif_channel_Alpha);
        out->alphaHeight = heif_image_get_height(p->image, heif_channel_Alpha);
        out->alphaBits = heif_image_get_bits_per_pixel_range(p->image, heif_channel_Alpha);
    }
    out->premultiplied = alpha && heif_image_is_premultiplied_alpha(p->image);
    return 1;
}

// Asks the file's colour information first and the decoded image's second, so the answer can
// depend on whether decode() has run. Unknown counts as not full range.
int fullRange(void* picture)
{
    const auto* p = static_cast<Picture*>(picture);
    int full = fullRangeOf(p->handle, heif_image_handle_get_nclx_color_profile);
    if (full < 0 && p->image)
        full = fullRangeOf(p->image, heif_image_get_nclx_color_profile);
    return full == 1;
}

} // namespace

// The C linkage and default visibility keep the symbol findable by its plain name when the module
// is loaded.
extern "C" __attribute__((visibility("default"))) const DropsizeHEIFModule* dropsize_heif_module(void)
{
    // The initialisers are positional and must follow the field order of DropsizeHEIFModule. Being
    // static, the table stays valid as long as the module is loaded.
    static const DropsizeHEIFModule module{kDropsizeHEIFModuleVersion, openPicture, closePicture, facts, profile,
                                           decode, fullRange};
    return &module;
}
