#include "platform/codecs/Codecs.h"

#include <exception>

#include "platform/codecs/BMPCodec.h"
#include "platform/codecs/GIFCodec.h"
#include "platform/codecs/HEIFCodec.h"
#include "platform/codecs/JPEG2000Codec.h"
#include "platform/codecs/JPEGCodec.h"
#include "platform/codecs/PNGCodec.h"
#include "platform/codecs/Raster.h"
#include "platform/codecs/TIFFCodec.h"
#include "platform/codecs/WebPCodec.h"

namespace codecs {

namespace {

struct Reader {
    Format format;
    std::optional<ImageHeader> (*probe)(const QByteArray&);
    bool (*decode)(const QByteArray&, const DecodeRequest&, Raster&);
};

// In the order of the tests on the first bytes; a name says nothing about what they are.
const std::vector<Reader>& readers()
{
    static const std::vector<Reader> table = {
        {{QStringLiteral("jpeg"), jpeg::matches, {"jpg", "jpeg"}, {"'JPEG'"}, {"public.jpeg"},
          {"image/jpeg"}},
         jpeg::probe, jpeg::decode},
        {{QStringLiteral("png"), png::matches, {"png"}, {"'PNGf'"}, {"public.png"},
          {"image/png"}},
         png::probe, png::decode},
        {{QStringLiteral("gif"), gif::matches, {"gif"}, {"'GIFf'"}, {"com.compuserve.gif"},
          {"image/gif"}},
         gif::probe, gif::decode},
        {{QStringLiteral("tiff"), tiff::matches, {"tif", "tiff"}, {"'TIFF'"}, {"public.tiff"},
          {"image/tiff"}},
         [](const QByteArray& d) { return tiff::probe(d); }, tiff::decode},
        {{QStringLiteral("webp"), webp::matches, {"webp"}, {}, {"org.webmproject.webp"},
          {"image/webp"}},
         webp::probe, webp::decode},
        {{QStringLiteral("jp2"), jpeg2000::matches, {"jp2", "j2k", "jpf", "jpx"}, {"'jp2 '"},
          {"public.jpeg-2000"}, {"image/jp2"}},
         jpeg2000::probe, jpeg2000::decode},
        {{QStringLiteral("bmp"), bmp::matches, {"bmp"}, {"'BMP '", "'BMPf'"},
          {"com.microsoft.bmp"}, {"image/bmp"}},
         bmp::probe, bmp::decode},
        {{QStringLiteral("heif"), heif::matches, {"heic", "heif", "avif"}, {},
          {"public.heic", "public.heif", "public.avif"}, {"image/heic", "image/heif", "image/avif"}},
         heif::probe, heif::decode},
    };
    return table;
}

const Reader* readerFor(const QByteArray& data)
{
    for (const Reader& r : readers()) {
        if (r.format.matches(data))
            return &r;
    }
    return nullptr;
}

std::shared_ptr<NSBitmapImageRep> finish(Raster& raster, bool orient)
{
    if (orient && raster.orientation != 1 && !applyOrientation(raster, raster.orientation))
        return nullptr;
    return raster.toBitmap();
}

bool isRGBSpace(const QString& name)
{
    return name == QLatin1String(NSCalibratedRGBColorSpace) || name == QLatin1String(NSDeviceRGBColorSpace);
}

// The bitmap's pixels as an encoder reads them: its own memory when the layout is 8-bit
// meshed RGB(A) with alpha last, otherwise the bitmap class's RGBA conversion (kept alive
// by `holder`).
bool viewOf(const NSBitmapImageRep& bitmap, PixelView& view, std::shared_ptr<const NSBitmapImageRep>& holder)
{
    const NSBitmapImageRep* source = &bitmap;
    const uint32_t format = bitmap.bitmapFormat();
    const bool direct = bitmap.bitsPerSample() == 8 && !bitmap.isPlanar() && isRGBSpace(bitmap.colorSpaceName()) &&
                        !(format & (NSAlphaFirstBitmapFormat | NSFloatingPointSamplesBitmapFormat)) &&
                        ((bitmap.samplesPerPixel() == 4 && bitmap.bitsPerPixel() == 32) ||
                         (bitmap.samplesPerPixel() == 3 && (bitmap.bitsPerPixel() == 24 || bitmap.bitsPerPixel() == 32)));
    if (!direct) {
        holder = bitmap.toRGBA8();
        if (!holder)
            return false;
        source = holder.get();
    }
    const unsigned char* pixels = source->bitmapData();
    if (!pixels || source->pixelsWide() <= 0 || source->pixelsHigh() <= 0)
        return false;
    view.data = pixels;
    view.width = source->pixelsWide();
    view.height = source->pixelsHigh();
    view.stride = source->bytesPerRow();
    if (source->samplesPerPixel() == 3 && source->bitsPerPixel() == 24) {
        view.channels = 3;
        view.hasAlpha = false;
    } else {
        view.channels = 4;
        view.hasAlpha = source->samplesPerPixel() == 4 && source->hasAlpha();
    }
    view.premultiplied = !(source->bitmapFormat() & NSAlphaNonpremultipliedBitmapFormat);
    return view.stride >= view.width * (view.channels == 3 ? 3 : 4);
}

} // namespace

const std::vector<Format>& formats()
{
    static const std::vector<Format> list = [] {
        std::vector<Format> out;
        for (const Reader& r : readers())
            out.push_back(r.format);
        return out;
    }();
    return list;
}

std::optional<ImageHeader> probe(const QByteArray& data) { return probe(data, 0); }

bool isWithinPixelBudget(int64_t width, int64_t height) { return withinBudget(width, height); }

std::optional<ImageHeader> probe(const QByteArray& data, int64_t frameIndex)
{
    try {
        std::optional<ImageHeader> h;
        if (tiff::matches(data)) {
            h = tiff::probe(data, frameIndex);
        } else if (frameIndex == 0) {
            const Reader* reader = readerFor(data);
            if (reader)
                h = reader->probe(data);
        }
        if (!h || h->width <= 0 || h->height <= 0)
            return std::nullopt;
        h->properties.insert(QStringLiteral("PixelWidth"), qlonglong(h->width));
        h->properties.insert(QStringLiteral("PixelHeight"), qlonglong(h->height));
        h->properties.insert(QStringLiteral("Orientation"), h->orientation);
        h->properties.insert(QStringLiteral("HasAlpha"), h->hasAlpha);
        return h;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<NSBitmapImageRep> decode(const QByteArray& data, const DecodeOptions& options)
{
    try {
        DecodeRequest request;
        request.minWidth = std::max<int64_t>(0, options.minWidth);
        request.minHeight = std::max<int64_t>(0, options.minHeight);
        request.frameIndex = options.frameIndex;
        request.applyOrientation = options.applyOrientation;
        const Reader* reader = readerFor(data);
        Raster raster;
        if (!reader || !reader->decode(data, request, raster))
            return nullptr;
        return finish(raster, options.applyOrientation);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::vector<std::shared_ptr<NSBitmapImageRep>> decodeAll(const QByteArray& data)
{
    std::vector<std::shared_ptr<NSBitmapImageRep>> bitmaps;
    try {
        if (tiff::matches(data)) {
            std::vector<Raster> pages = tiff::decodeAll(data);
            for (Raster& page : pages) {
                auto bitmap = finish(page, true);
                if (!bitmap)
                    return {};
                bitmaps.push_back(std::move(bitmap));
            }
            return bitmaps;
        }
        if (auto bitmap = decode(data))
            bitmaps.push_back(std::move(bitmap));
    } catch (const std::exception&) {
        return {};
    }
    return bitmaps;
}

QByteArray encode(const NSBitmapImageRep& bitmap, NSBitmapImageFileType type, float quality)
{
    try {
        PixelView view;
        std::shared_ptr<const NSBitmapImageRep> holder;
        if (!viewOf(bitmap, view, holder))
            return {};
        switch (type) {
        case NSBitmapImageFileType::TIFF:
            return tiff::encode({view}, NSTIFFCompression::LZW, quality);
        case NSBitmapImageFileType::BMP:
            return bmp::encode(view);
        case NSBitmapImageFileType::GIF:
            return gif::encode(view);
        case NSBitmapImageFileType::JPEG:
            return jpeg::encode(view, quality);
        case NSBitmapImageFileType::PNG:
            return png::encode(view);
        case NSBitmapImageFileType::JPEG2000:
            return jpeg2000::encode(view, quality);
        }
    } catch (const std::exception&) {
    }
    return {};
}

QByteArray encodeTIFF(const std::vector<const NSBitmapImageRep*>& pages, NSTIFFCompression compression, float factor)
{
    try {
        std::vector<PixelView> views;
        std::vector<std::shared_ptr<const NSBitmapImageRep>> holders;
        for (const NSBitmapImageRep* page : pages) {
            PixelView view;
            std::shared_ptr<const NSBitmapImageRep> holder;
            if (!page || !viewOf(*page, view, holder))
                return {};
            views.push_back(view);
            holders.push_back(std::move(holder));
        }
        return tiff::encode(views, compression, factor);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace codecs
