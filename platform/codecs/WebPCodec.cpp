/*
 * Recognises, describes and decodes WebP held in memory, using libwebp's demuxer for metadata and
 * its decoders for pixels. probe and decode both start with matches, read the bitstream features
 * and call readMetadata for the profile and orientation. From there decode sends animations to
 * decodeAnimation, which yields the first composed canvas, while stills are decoded straight into
 * the raster's own memory, shrunk when the request allows. The stored orientation is passed on
 * beside the pixels, which are not turned here.
 */
#include "platform/codecs/WebPCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/codecs/ColorProfile.h"
#include "platform/codecs/Exif.h"

namespace codecs::webp {

namespace {

// What the extended format's chunks beside the picture say about it.
struct Metadata {
    QByteArray icc;
    int orientation = 1;
};

// Data the demuxer rejects yields the defaults, an empty profile and orientation 1, so a missing
// or unreadable chunk is no failure to the callers. The iterator is released only after a
// successful get, which is what fills it.
Metadata readMetadata(const QByteArray& data)
{
    Metadata m;
    WebPData bytes{reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())};
    WebPDemuxer* demux = WebPDemux(&bytes);
    if (!demux)
        return m;
    const uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    WebPChunkIterator chunk;
    if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        m.icc = QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes), qsizetype(chunk.chunk.size));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        m.orientation = exif::orientationFromChunk(chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return m;
}

// The result has the full canvas size, since no request reaches this function. False leaves the
// raster unusable as a picture.
bool decodeAnimation(const QByteArray& data, Raster& out)
{
    WebPData bytes{reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return false;
    options.color_mode = MODE_rgbA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&bytes, &options);
    if (!decoder)
        return false;
    bool ok = false;
    WebPAnimInfo info;
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetInfo(decoder, &info) && withinBudget(info.canvas_width, info.canvas_height) &&
        WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame &&
        out.allocate(info.canvas_width, info.canvas_height, false)) {
        // The decoder's canvas is packed at width * 4 bytes a row, while the raster has its own
        // stride, hence a copy per row. The canvas belongs to the decoder, so this must come
        // before the delete.
        for (int64_t y = 0; y < out.height; ++y)
            std::memcpy(out.row(y), frame + y * out.width * 4, size_t(out.width) * 4);
        out.hasAlpha = true;
        ok = true;
    }
    WebPAnimDecoderDelete(decoder);
    return ok;
}

} // namespace

bool matches(const QByteArray& data)
{
    return data.size() >= 16 && std::memcmp(data.constData(), "RIFF", 4) == 0 &&
           std::memcmp(data.constData() + 8, "WEBP", 4) == 0;
}

std::optional<ImageHeader> probe(const QByteArray& data)
{
    if (!matches(data))
        return std::nullopt;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), &features) !=
        VP8_STATUS_OK)
        return std::nullopt;
    if (features.width <= 0 || features.height <= 0)
        return std::nullopt;
    const Metadata metadata = readMetadata(data);
    ImageHeader h;
    h.format = QStringLiteral("webp");
    h.width = features.width;
    h.height = features.height;
    h.orientation = metadata.orientation;
    // Animations count as having alpha whatever the flag says, in step with decodeAnimation, which
    // sets hasAlpha for them.
    h.hasAlpha = features.has_alpha || features.has_animation;
    h.properties.insert(QStringLiteral("ColorModel"), QStringLiteral("RGB"));
    h.properties.insert(QStringLiteral("Depth"), 8);
    color::addProfileName(h.properties, metadata.icc);
    return h;
}

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out)
{
    if (!matches(data) || request.frameIndex != 0)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    const size_t size = size_t(data.size());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    if (WebPGetFeatures(bytes, size, &config.input) != VP8_STATUS_OK)
        return false;
    const int64_t w = config.input.width, h = config.input.height;
    if (!withinBudget(w, h))
        return false;
    const Metadata metadata = readMetadata(data);
    out.orientation = metadata.orientation;
    if (config.input.has_animation)
        return decodeAnimation(data, out);

    const QByteArray& icc = metadata.icc;
    const bool alpha = config.input.has_alpha;
    // With a profile to apply the colours must stay straight until converted.
    const bool convert = color::profileSpace(icc) == color::ProfileSpace::RGB;
    const int64_t minWidth = request.storedMinWidth(metadata.orientation);
    const int64_t minHeight = request.storedMinHeight(metadata.orientation);
    int64_t ow = w, oh = h;
    if (minWidth > 0 || minHeight > 0) {
        // The larger ratio wins, so that both minimums are met; a minimum of 0 has no say. For
        // 4000 x 3000 with minimums 1000 and 600 the ratios are 0.25 and 0.2, giving 1000 x 750.
        const double scale = std::max(double(minWidth) / double(w), double(minHeight) / double(h));
        if (scale < 1.0) {
            // A scale below 1 means both minimums are smaller than the picture's sides, which
            // keeps the clamp's bounds in order. The lower bound also catches rounding that would
            // fall short.
            ow = std::clamp<int64_t>(int64_t(std::ceil(double(w) * scale)), std::max<int64_t>(1, minWidth), w);
            oh = std::clamp<int64_t>(int64_t(std::ceil(double(h) * scale)), std::max<int64_t>(1, minHeight), h);
            config.options.use_scaling = 1;
            config.options.scaled_width = int(ow);
            config.options.scaled_height = int(oh);
        }
    }
    if (!out.allocate(ow, oh, false)) // the decoder fills every row
        return false;
    config.output.colorspace = alpha && !convert ? MODE_rgbA : MODE_RGBA;
    // libwebp writes into the raster's rows, so the raster must be allocated first, and
    // WebPFreeDecBuffer leaves that memory alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.data;
    config.output.u.RGBA.stride = int(out.stride);
    config.output.u.RGBA.size = size_t(out.stride) * size_t(out.height);
    const VP8StatusCode status = WebPDecode(bytes, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return false;
    if (convert) {
        // Conversion comes before premultiplying: the profile's curves apply to straight colours,
        // not to ones already scaled by alpha.
        color::convertToSRGB(icc, false, false, out);
        if (alpha)
            premultiply(out);
    }
    out.hasAlpha = alpha;
    return true;
}

} // namespace codecs::webp
