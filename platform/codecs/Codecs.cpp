/*
 * Picks a codec by the first bytes of the data and runs it behind a common set of entry points for
 * probing, decoding and encoding. One static table pairs each format's description with its probe
 * and decode functions; lookups walk it in order, and the public format list is copied from it.
 * TIFF is tested separately wherever more than the first picture can be asked for. Entry points
 * that run a codec turn a std::exception, such as a failed allocation, into an empty result. The
 * pixel budget is a process-wide atomic that can only go down.
 */
#include "platform/codecs/Codecs.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "platform/codecs/BMPCodec.h"
#include "platform/codecs/GIFCodec.h"
#include "platform/codecs/HEIFCodec.h"
#include "platform/codecs/ICOCodec.h"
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
    // Plain function pointers, so an entry has to match this signature exactly. tiff::probe also
    // takes a frame index, which is why its row wraps it in a captureless lambda.
    std::optional<ImageHeader> (*probe)(const QByteArray&);
    bool (*decode)(const QByteArray&, const DecodeRequest&, Raster&);
};

// In the order of the tests on the first bytes; a name says nothing about what they are.
const std::vector<Reader>& readers()
{
    // Built once, on the first call, and unchanged afterwards, so pointers to its elements stay
    // valid. Row order is precedence: when two tests accept the same bytes, the earlier row wins.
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
        // Last: four bytes of zeros, one and zero are the weakest mark of all.
        {{QStringLiteral("ico"), ico::matchesIcon, {"ico"}, {}, {"com.microsoft.ico"},
          {"image/vnd.microsoft.icon", "image/x-icon"}},
         ico::probe, ico::decode},
        {{QStringLiteral("cur"), ico::matchesCursor, {"cur"}, {}, {"com.microsoft.cur"}, {"image/x-win-bitmap"}},
         ico::probe, ico::decode},
    };
    return table;
}

const Reader* readerFor(const QByteArray& data)
{
    for (const Reader& r : readers()) {
        if (r.format.matches(data))
            return &r;
    }
    // Null means that no test accepted the bytes; callers have to check before using the result.
    return nullptr;
}

// The raster turned upright when asked; false when the memory for that cannot be had.
bool finish(Raster& raster, bool orient)
{
    // Orientation 1 is already upright, so the short circuit leaves the pixels alone; only
    // applyOrientation can make this false.
    return !orient || raster.orientation == 1 || applyOrientation(raster, raster.orientation);
}

} // namespace

const std::vector<Format>& formats()
{
    // Copies the descriptions out of the table once, in table order, without the probe and decode
    // pointers.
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

namespace {
// Read by every decode, on any thread; written at most once, before the first.
std::atomic<int64_t> g_pixelBudget{kPixelBudget};
} // namespace

int64_t pixelBudget() { return g_pixelBudget.load(std::memory_order_relaxed); }

// A request above the current budget changes nothing: after lowering to 1,000,000, asking for
// 5,000,000 leaves 1,000,000 in force.
void lowerPixelBudget(int64_t pixels)
{
    // Zero and negative requests become 1, so the budget stays positive.
    const int64_t floor = std::max<int64_t>(1, pixels);
    int64_t current = g_pixelBudget.load(std::memory_order_relaxed);
    // A failed exchange reloads `current`, and the comparison is then made again. If another
    // thread has meanwhile set a lower value, the loop ends without raising it.
    while (floor < current && !g_pixelBudget.compare_exchange_weak(current, floor, std::memory_order_relaxed)) {
    }
}

std::optional<ImageHeader> probe(const QByteArray& data, int64_t frameIndex)
{
    try {
        std::optional<ImageHeader> h;
        // Only TIFF is given the frame index. For other formats an index other than 0 leaves `h`
        // empty, and the result is nothing rather than the first picture's header.
        if (tiff::matches(data)) {
            h = tiff::probe(data, frameIndex);
        } else if (frameIndex == 0) {
            const Reader* reader = readerFor(data);
            if (reader)
                h = reader->probe(data);
        }
        // A header without a positive width and height counts as unreadable, even if the codec
        // returned one.
        if (!h || h->width <= 0 || h->height <= 0)
            return std::nullopt;
        // These four are written after the codec has run, so they replace entries it stored under
        // the same keys. Width and height are those before orientation.
        h->properties.insert(QStringLiteral("PixelWidth"), qlonglong(h->width));
        h->properties.insert(QStringLiteral("PixelHeight"), qlonglong(h->height));
        h->properties.insert(QStringLiteral("Orientation"), h->orientation);
        h->properties.insert(QStringLiteral("HasAlpha"), h->hasAlpha);
        return h;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int usefulDecodeThreads(const ImageHeader& header, int64_t bytes, int64_t minWidth, int64_t minHeight)
{
    // A thread for every 2 megapixels decoded, from 4 on: below that, starting threads costs
    // about what they save.
    static constexpr int64_t kPixelsAThread = int64_t(2) << 20;
    static constexpr int kMostThreads = 8;
    const bool jp2 = header.format == QLatin1String("jp2");
    // Other formats get one thread whatever their size.
    if (!jp2 && header.format != QLatin1String("heif") && header.format != QLatin1String("tiff"))
        return 1;
    // For jp2 the count is shifted by two bits per level, since each level halves both sides. A
    // picture of 8000 × 6000 reduced by two levels counts as 48,000,000 >> 4 = 3,000,000 pixels,
    // below the threshold of 4,194,304, and so gets one thread.
    int64_t pixels = header.width * header.height;
    // JPEG 2000 decodes only the resolution levels a small picture needs (the other formats
    // decode every pixel whatever is drawn); five levels is the encoders' usual.
    if (jp2)
        pixels >>= 2 * reductionShift(header.width, header.height, minWidth, minHeight, 5);
    if (pixels < 2 * kPixelsAThread)
        return 1;
    // Whole shares only: a 4000 × 3000 HEIF has 12,000,000 pixels, and divided by 2,097,152 that
    // gives 5 threads. The cap of 8 is reached at 16,777,216 pixels. A jp2 of the same extent in
    // 3,500,000 bytes is then held to 3, and one under a megabyte to 1.
    int64_t threads = std::min<int64_t>(kMostThreads, pixels / kPixelsAThread);
    // What OpenJPEG spreads is the decoding of code blocks, as long as their coded bytes: a
    // thread for each megabyte. Much compressed, its serial parts take most of the time, and
    // more threads cost more than they gain.
    if (jp2)
        threads = std::min<int64_t>(threads, std::max<int64_t>(1, bytes >> 20));
    return int(threads);
}

std::optional<Raster> decode(const QByteArray& data, const DecodeOptions& options)
{
    try {
        DecodeRequest request;
        // Negative sizes become 0, which asks for no reduction, and a thread count below 1 becomes
        // 1.
        request.minWidth = std::max<int64_t>(0, options.minWidth);
        request.minHeight = std::max<int64_t>(0, options.minHeight);
        request.frameIndex = options.frameIndex;
        request.applyOrientation = options.applyOrientation;
        request.file = options.file;
        request.threads = std::max(1, options.threads);
        const Reader* reader = readerFor(data);
        Raster raster;
        // The order matters: the reader is checked before it is called, and the raster is turned
        // only once it holds pixels. With applyOrientation off, the pixels stay as decoded and
        // `orientation` still tells the caller how to turn them.
        if (!reader || !reader->decode(data, request, raster) || raster.isEmpty() ||
            !finish(raster, options.applyOrientation))
            return std::nullopt;
        return raster;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<Raster> decodeAll(const QByteArray& data)
{
    std::vector<Raster> pictures;
    try {
        if (tiff::matches(data)) {
            pictures = tiff::decodeAll(data);
            // All or nothing: one empty page, or one that cannot be turned, discards the pages
            // already finished, so a caller never gets a list with gaps.
            for (Raster& page : pictures)
                if (page.isEmpty() || !finish(page, true))
                    return {};
            return pictures;
        }
        // Default options apply here: first frame, full size, upright, one thread. The raster has
        // to be moved into the list because it cannot be copied.
        if (auto raster = decode(data))
            pictures.push_back(std::move(*raster));
    } catch (const std::exception&) {
        return {};
    }
    return pictures;
}

QByteArray encode(const PixelView& view, NSBitmapImageFileType type, float quality, const QByteArray& mark)
{
    try {
        // There is no default case; a type outside the list falls through to the empty result at
        // the end, as does an encoder that throws.
        switch (type) {
        case NSBitmapImageFileType::TIFF:
            // The single view becomes a one-page TIFF, always LZW here; encodeTIFF lets the caller
            // choose the compression and pass several pages.
            return tiff::encode({view}, NSTIFFCompression::LZW, quality, mark);
        case NSBitmapImageFileType::BMP:
            return bmp::encode(view);
        case NSBitmapImageFileType::GIF:
            return gif::encode(view, mark);
        case NSBitmapImageFileType::JPEG:
            return jpeg::encode(view, quality, mark);
        case NSBitmapImageFileType::PNG:
            // An empty mark writes no text chunk at all, rather than a "Comment" with empty text.
            return png::encode(view, mark.isEmpty() ? TextChunks{} : TextChunks{{"Comment", mark}});
        case NSBitmapImageFileType::JPEG2000:
            return jpeg2000::encode(view, quality, mark);
        }
    } catch (const std::exception&) {
    }
    return {};
}

QByteArray encodeTIFF(const std::vector<PixelView>& pages, NSTIFFCompression compression, float factor)
{
    try {
        return tiff::encode(pages, compression, factor);
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray encodePNG(const PixelView& pixels, const TextChunks& texts)
{
    try {
        return png::encode(pixels, texts);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace codecs
