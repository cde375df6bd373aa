// The HEIF and AVIF decoder over libheif, built as a shared module of its own and reached only
// through HEIFModule.h.
#include <cstring>
#include <libheif/heif.h>
#include <mutex>
#include <new>

#include "platform/codecs/HEIFModule.h"

namespace {

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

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

void* openPicture(const uint8_t* bytes, size_t size, int maximumExtent)
{
    initialize();
    auto* p = new (std::nothrow) Picture;
    if (!p)
        return nullptr;
    p->ctx = heif_context_alloc();
    if (p->ctx) {
        heif_context_set_maximum_image_size_limit(p->ctx, maximumExtent);
        if (heif_context_read_from_memory_without_copy(p->ctx, bytes, size, nullptr).code == heif_error_Ok &&
            heif_context_get_primary_image_handle(p->ctx, &p->handle).code == heif_error_Ok && p->handle)
            return p;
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
    const int full = read && nclx ? nclx->full_range_flag != 0 : -1;
    if (nclx)
        heif_nclx_color_profile_free(nclx);
    return full;
}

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
    if (av1)
        options->decoder_id = av1DecoderWithoutLeaks();
    const heif_error err =
        monochrome ? heif_decode_image(p->handle, &p->image, heif_colorspace_monochrome, heif_chroma_monochrome, options)
                   : heif_decode_image(p->handle, &p->image, heif_colorspace_RGB,
                                       alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
    heif_decoding_options_free(options);
    if (err.code != heif_error_Ok || !p->image)
        return 0;
    *out = {};
    const heif_channel channel = monochrome ? heif_channel_Y : heif_channel_interleaved;
    out->plane = heif_image_get_plane_readonly(p->image, channel, &out->stride);
    out->width = heif_image_get_width(p->image, channel);
    out->height = heif_image_get_height(p->image, channel);
    // Asked for 8 bits, libheif converts RGB but hands a luma plane out as it was decoded.
    out->bits = monochrome ? heif_image_get_bits_per_pixel_range(p->image, channel) : 8;
    if (monochrome && alpha) {
        out->alpha = heif_image_get_plane_readonly(p->image, heif_channel_Alpha, &out->alphaStride);
        out->alphaWidth = heif_image_get_width(p->image, heif_channel_Alpha);
        out->alphaHeight = heif_image_get_height(p->image, heif_channel_Alpha);
        out->alphaBits = heif_image_get_bits_per_pixel_range(p->image, heif_channel_Alpha);
    }
    out->premultiplied = alpha && heif_image_is_premultiplied_alpha(p->image);
    return 1;
}

int fullRange(void* picture)
{
    const auto* p = static_cast<Picture*>(picture);
    int full = fullRangeOf(p->handle, heif_image_handle_get_nclx_color_profile);
    if (full < 0 && p->image)
        full = fullRangeOf(p->image, heif_image_get_nclx_color_profile);
    return full == 1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const DropsizeHEIFModule* dropsize_heif_module(void)
{
    static const DropsizeHEIFModule module{kDropsizeHEIFModuleVersion, openPicture, closePicture, facts, profile,
                                           decode, fullRange};
    return &module;
}
