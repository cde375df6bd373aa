#include "platform/codecs/HEIFCodec.h"

#include <cstring>
#include <libheif/heif.h>
#include <mutex>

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
    const bool alpha = heif_image_handle_has_alpha_channel(c.handle);
    heif_decoding_options* options = heif_decoding_options_alloc();
    if (!options)
        return false;
    options->convert_hdr_to_8bit = 1;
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
    if (!out.allocate(ow, oh))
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
