// Writes the seed inputs of the fuzz targets from our own encoders and writers, so that no
// file in the seed folders comes from elsewhere:
//   cmake --build build --target dropsize_fuzz_seeds && build/fuzz/dropsize_fuzz_seeds fuzz
#include <cmath>
#include <cstdio>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include "fuzz/support/FeatureSeeds.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/OutputMark.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ThumbnailCache.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/platform/codecs/VariantFixtures.h"

namespace {

// Folder that holds one subfolder per target. main sets it from its only argument before any
// generator runs, and put() reads it for every seed.
QString g_root;

// Generators report trouble by passing an empty array: put() counts that as a failure and prints
// FAILED. Because the emptiness test comes before open(), a failed generator leaves an earlier
// seed of the same name as it was instead of truncating it.
bool put(const char* target, const char* name, const QByteArray& bytes)
{
    // With the root "fuzz", put("png", "opaque", ...) writes fuzz/png/seeds/opaque.
    const QString folder = g_root + u'/' + QLatin1String(target) + QStringLiteral("/seeds");
    // mkpath makes the missing parents too and succeeds when the folder is already there, so the
    // first seed of a target needs no preparation.
    QDir().mkpath(folder);
    QFile f(folder + u'/' + QLatin1String(name));
    const bool ok = !bytes.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    // A picture that does not decode reaches only the decoder's early refusals: say so.
    QByteArray decoded;
    // Bytes that probe() does not take for a picture, such as a property list, get no note. The
    // decoding result goes into the printed line only; it does not change what put() returns.
    if (ok && codecs::probe(bytes)) {
        const auto raster = codecs::decode(bytes);
        decoded = raster ? " (decodes " + QByteArray::number(raster->width) + " x " +
                               QByteArray::number(raster->height) + ")"
                         : QByteArray(" (does not decode)");
    }
    std::fprintf(stderr, "%s/%s: %s%s\n", target, name, ok ? "written" : "FAILED", decoded.constData());
    return ok;
}

// A small gradient, with a transparent corner when `alpha` is set.
std::shared_ptr<NSBitmapImageRep> picture(int w, int h, bool alpha)
{
    // Both sides must be at least 2, because the ramps divide by w - 1 and h - 1. That divisor
    // makes the last column and row reach 255: for w = 16, x = 15 gives 15 * 255 / 15.
    auto b = NSBitmapImageRep::rgba8(w, h, alpha);
    const int64_t spp = b->samplesPerPixel();
    for (int y = 0; y < h; ++y) {
        // Rows are found through bytesPerRow() and not w * spp, since a bitmap's rows may be
        // padded.
        unsigned char* row = b->bitmapData() + y * b->bytesPerRow();
        for (int x = 0; x < w; ++x) {
            unsigned char* p = row + x * spp;
            // For 16 x 12 the clear corner is 5 columns by 4 rows. Its colours are zero as well,
            // and every other pixel is opaque, so premultiplied and straight values are the same
            // throughout; straightRGBA() relies on this to copy samples unchanged.
            const bool clear = alpha && x < w / 3 && y < h / 3;
            p[0] = clear ? 0 : uint8_t(x * 255 / (w - 1));
            p[1] = clear ? 0 : uint8_t(y * 255 / (h - 1));
            p[2] = clear ? 0 : 128;
            if (spp == 4)
                p[3] = clear ? 0 : 255;
        }
    }
    return b;
}

// Interleaved straight RGBA of the same picture, for the encoders of other libraries.
std::vector<uint8_t> straightRGBA(int w, int h, bool alpha)
{
    // Packed without row padding: pixel (x, y) starts at (y * w + x) * 4, so callers give other
    // libraries a stride of w * 4.
    std::vector<uint8_t> rgba(size_t(w * h * 4));
    const auto b = picture(w, h, alpha);
    const int64_t spp = b->samplesPerPixel();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = b->bitmapData() + y * b->bytesPerRow() + x * spp;
            // A bitmap with three samples per pixel has no fourth byte to read, so alpha is filled
            // in as 255.
            for (int i = 0; i < 4; ++i)
                rgba[size_t((y * w + x) * 4 + i)] = i < spp ? p[i] : 255;
        }
    return rgba;
}

// The encoders over a bitmap's pixels.
QByteArray encoded(const NSBitmapImageRep& bitmap, NSBitmapImageFileType type)
{
    // holder is declared beside the view and stays alive until encode() has returned. A bitmap
    // that offers no view gives an empty array, which put() reports as a failure.
    codecs::PixelView view;
    std::shared_ptr<const NSBitmapImageRep> holder;
    return bitmap.encoderView(view, holder) ? codecs::encode(view, type, 0.8f) : QByteArray();
}

// Encodes the bitmaps as the pages of one file, in the order given. One page without a view drops
// the whole file, so a seed never has fewer pages than its name says.
QByteArray encodedTIFF(const std::vector<const NSBitmapImageRep*>& pages, NSTIFFCompression compression)
{
    // Both vectors get their full size up front, so each page's view and holder have a fixed slot
    // and all of them live until encodeTIFF() returns.
    std::vector<codecs::PixelView> views(pages.size());
    std::vector<std::shared_ptr<const NSBitmapImageRep>> holders(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        if (!pages[i]->encoderView(views[i], holders[i]))
            return {};
    return codecs::encodeTIFF(views, compression, 0);
}

void images()
{
    const auto opaque = picture(16, 12, false), clear = picture(16, 12, true);
    // What libjpeg recovers from: stray bytes where the end marker belongs.
    put("jpeg", "junk-instead-of-the-end", encoded(*opaque, NSBitmapImageFileType::JPEG).chopped(2) + "stray bytes");
    // An orientation recorded in the chunks beside the picture.
    put("webp", "exif-orientation", fixtures::webpWithExif(*opaque, fixtures::exifBlock(6)));
    put("png", "exif-orientation", fixtures::pngWithExif(encoded(*opaque, NSBitmapImageFileType::PNG), fixtures::exifBlock(7)));
    using T = NSBitmapImageFileType;
    // The target string does double duty: it is the folder for the plain seeds, and the seed's
    // name under output_mark further down.
    const struct {
        const char* target;
        T type;
    } kinds[] = {{"bmp", T::BMP}, {"png", T::PNG}, {"gif", T::GIF}, {"jpeg", T::JPEG}, {"tiff", T::TIFF},
                 {"jp2", T::JPEG2000}};
    // JPEG stores no alpha channel, so it gets the opaque seed only.
    for (const auto& k : kinds) {
        put(k.target, "opaque", encoded(*opaque, k.type));
        if (k.type != T::JPEG)
            put(k.target, "alpha", encoded(*clear, k.type));
    }
    // Each output type as the thumbnail job writes it, mark included.
    for (const auto& k : kinds) {
        // The picture with the clear corner goes to every type here, JPEG included, so that
        // encoder is also run on a view made from a bitmap with alpha.
        codecs::PixelView view;
        std::shared_ptr<const NSBitmapImageRep> holder;
        if (clear->encoderView(view, holder))
            put("output_mark", k.target, codecs::encode(view, k.type, 0.8f, codecs::markText("0123456789abcdef")));
    }
    put("tiff", "lzw-two-pages", encodedTIFF({opaque.get(), clear.get()}, NSTIFFCompression::LZW));
    put("tiff", "packbits", encodedTIFF({clear.get()}, NSTIFFCompression::PackBits));

    const std::vector<uint8_t> rgba = straightRGBA(16, 12, true);
    for (bool lossless : {false, true}) {
        // libwebp allocates the output and reports failure as size 0 with a null pointer. That
        // makes an empty array, so put() prints FAILED and WebPFree() gets a null it accepts.
        uint8_t* out = nullptr;
        const size_t n = lossless ? WebPEncodeLosslessRGBA(rgba.data(), 16, 12, 16 * 4, &out)
                                  : WebPEncodeRGBA(rgba.data(), 16, 12, 16 * 4, 80, &out);
        // QByteArray copies the encoder's buffer here, which is why WebPFree() may follow at once.
        put("webp", lossless ? "lossless" : "lossy", QByteArray(reinterpret_cast<const char*>(out), qsizetype(n)));
        WebPFree(out);
    }

    // Has to come before an encoder is asked for, as it registers libheif's codec plugins.
    heif_init(nullptr);
    for (const auto& [target, format] : {std::pair{"heif", heif_compression_HEVC}, std::pair{"avif", heif_compression_AV1}}) {
        heif_context* ctx = heif_context_alloc();
        // Encoder and image start as null because the condition below stops at the first failure.
        // The releases at the end test them, and a build without an encoder for the format still
        // reaches put() with empty bytes and is reported.
        heif_encoder* encoder = nullptr;
        heif_image* image = nullptr;
        QByteArray bytes;
        if (heif_context_get_encoder_for_format(ctx, format, &encoder).code == heif_error_Ok &&
            heif_image_create(16, 12, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image).code == heif_error_Ok) {
            heif_image_add_plane(image, heif_channel_interleaved, 16, 12, 8);
            // libheif picks its own row stride, which may exceed the 64 bytes of 16 RGBA pixels,
            // so the rows are copied one at a time.
            int stride = 0;
            uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
            for (int y = 0; y < 12; ++y)
                std::copy_n(rgba.data() + y * 16 * 4, 16 * 4, plane + y * stride);
            heif_encoder_set_lossy_quality(encoder, 60);
            // A C callback cannot carry captures, so the array to fill travels through the user
            // pointer that heif_context_write() hands back. Appending keeps the result right even
            // if the data arrives in several pieces.
            heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                                   static_cast<QByteArray*>(user)->append(static_cast<const char*>(data),
                                                                          qsizetype(size));
                                   return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                               }};
            // The last null says that no handle to the encoded picture is wanted, so there is none
            // to release later.
            if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok)
                heif_context_write(ctx, &writer, &bytes);
        }
        put(target, "alpha", bytes);
        if (image)
            heif_image_release(image);
        if (encoder)
            heif_encoder_release(encoder);
        heif_context_free(ctx);
    }
}

// Icons of every kind of entry, and a cursor.
void icons()
{
    using fixtures::iconFile;
    // Builds one square bitmap entry. The colour table, the index function and the direct colour
    // function are all filled in whatever the depth, so one lambda serves palette and true-colour
    // entries alike.
    auto entry = [](int side, int bits) {
        fixtures::IconBitmap b;
        b.width = b.height = side;
        b.bits = bits;
        // The shift is capped at 8 bits: depth 1 gives 2 colours, 4 gives 16, and 8, 24 and 32
        // give 256. Without the cap, a depth of 32 would shift an int by its full width, which is
        // undefined.
        const int colours = 1 << std::min(bits, 8);
        for (int i = 0; i < colours; ++i)
            b.table.push_back({i * 37 % 256, i * 91 % 256, 255 - i * 13 % 256});
        // The remainder keeps each index inside the table. With 2 colours the 2 * y term drops out
        // and the picture becomes vertical stripes.
        b.index = [colours](int x, int y) { return (x + 2 * y) % colours; };
        // The left half is opaque and the right half has alpha 100, so an entry that stores alpha
        // has partly transparent pixels.
        b.colour = [side](int x, int y) {
            return fixtures::RGBA{x * 255 / side, y * 255 / side, 90, x < side / 2 ? 255 : 100};
        };
        // Masks a triangle at the corner: for side 5 the limit is 1, which leaves just pixel (0,
        // 0); for side 16 it is 5, which covers 15 pixels.
        b.masked = [side](int x, int y) { return x + y < side / 3; };
        return fixtures::iconBitmap(b);
    };
    // The small sides leave rows that do not fill the 4-byte units of a Windows bitmap: 5 pixels
    // of 1 bit take 5 bits, 6 of 4 bits take 3 bytes, and 10 of 24 bits take 30 bytes padded to
    // 32.
    put("ico", "bitmaps-1-4-8-24-32", iconFile({entry(5, 1), entry(6, 4), entry(8, 8), entry(10, 24), entry(16, 32)}));
    put("ico", "png-and-bitmap", iconFile({encoded(*picture(20, 20, true), NSBitmapImageFileType::PNG), entry(8, 32)}));
    put("ico", "cursor", iconFile({entry(12, 24)}, 2));
}

// The variants real-world writers produce, as the codec tests make them.
void variants()
{
    using namespace fixtures;
    // Red changes at column 24 of 64 and green at row 16 of 40, both off centre, so turning or
    // mirroring gives a visibly different picture. Blue alternates from pixel to pixel.
    RGBPicture quarters(64, 40);
    quarters.fill([](int x, int y) -> RGB {
        return {x < 24 ? 230 : 30, y < 16 ? 200 : 40, (x + y) % 2 ? 220 : 60};
    });
    const std::vector<HeifTransform> transforms = {HeifTransform::crop(48, 30, 4, 4), HeifTransform::rotation(90),
                                                   HeifTransform::mirror(1)};
    // Encoded once and used as the base of the next two seeds, which differ in what is put around
    // the same coded picture.
    const QByteArray hevc = encodeHeif(quarters, heif_compression_HEVC, 50);
    put("heif", "cropped-turned-mirrored", withTransforms(hevc, transforms));
    put("heif", "sequence-brand", withBrands(hevc, "msf1", {"msf1", "heic", "mif1"}));
    put("avif", "cropped-turned-mirrored", withTransforms(encodeHeif(quarters, heif_compression_AV1, 50), transforms));
    const int levels[5] = {0, 64, 128, 200, 255};
    put("avif", "monochrome-limited-range", encodeMonochromeAvif(40, 8, levels, false));
    put("avif", "monochrome-12-bit-limited-range", encodeMonochromeAvif(40, 8, levels, false, 12));
    put("heif", "monochrome-10-bit", encodeMonochrome(heif_compression_HEVC, 40, 8, levels, true, 10));

    // Colours run past the usual 0 to 1 on purpose of the formula: x = 0 in the first row gives -4
    // / 24, about -0.17, and x = 28 gives 1.0 for channel 0 but 1.1 for channel 1. Channel 3, the
    // alpha, is a constant 0.5.
    auto ramp = [](int x, int y, int c) { return c == 3 ? 0.5f : float(x - 4) / 24.0f + float(c) * 0.1f - float(y) * 0.01f; };
    SampleTIFF strips;
    strips.sample = ramp;
    put("tiff", "float32-rgb-strips", writeSampleTIFF(strips));
    SampleTIFF planes;
    planes.bits = 16;
    planes.photometric = PHOTOMETRIC_MINISBLACK;
    planes.extraSample = EXTRASAMPLE_UNASSALPHA;
    planes.tiled = planes.separate = true;
    // In a grey and alpha file the alpha is sample 1, while ramp() keeps its alpha at channel 3,
    // hence the remapping. Without it the alpha would be a colour ramp.
    planes.sample = [&](int x, int y, int c) { return ramp(x, y, c == 1 ? 3 : c); };
    put("tiff", "float16-gray-alpha-tiled-planes", writeSampleTIFF(planes));
    SampleTIFF linear;
    // Associated alpha means colour already multiplied by alpha. With alpha at 0.5, the ramp
    // exceeds it from about x = 17 in the first row, so a reader that divides by alpha gets values
    // above 1.
    linear.extraSample = EXTRASAMPLE_ASSOCALPHA;
    linear.icc = linearSRGBProfile();
    linear.sample = ramp;
    put("tiff", "float32-linear-associated-alpha", writeSampleTIFF(linear));

    // Integer samples of the depths and kinds libtiff's RGBA reader leaves alone, and CMYK.
    auto integers = [](int bits, int format, int photometric) {
        SampleTIFF s;
        s.bits = bits;
        s.format = format;
        s.photometric = photometric;
        // The 64-bit shift is needed for 32-bit samples. For signed samples low is half the range:
        // with 16 bits top is 65535 and low 32768, so values run from -32768 to 32767.
        const double top = double((int64_t(1) << bits) - 1), low = format == SAMPLEFORMAT_INT ? top / 2 + 0.5 : 0.0;
        // The remainder runs from 0 to 96, so dividing by 96 can give exactly 0 and exactly 1, and
        // both ends of the sample range can occur. Rounding keeps the values whole.
        s.sample = [top, low](int x, int y, int c) { return std::round(double((x * 7 + y * 3 + c * 50) % 97) / 96.0 * top - low); };
        return s;
    };
    put("tiff", "int12-gray-strips", writeSampleTIFF(integers(12, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK)));
    SampleTIFF signedTiles = integers(16, SAMPLEFORMAT_INT, PHOTOMETRIC_RGB);
    signedTiles.tiled = true;
    signedTiles.extraSample = EXTRASAMPLE_ASSOCALPHA;
    put("tiff", "int16-signed-rgba-tiles", writeSampleTIFF(signedTiles));
    SampleTIFF wideBigEndian = integers(32, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB);
    wideBigEndian.bigEndian = wideBigEndian.separate = true;
    put("tiff", "int32-rgb-planes-big-endian", writeSampleTIFF(wideBigEndian));
    put("tiff", "cmyk16-strips", writeSampleTIFF(integers(16, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED)));
    // JPEG strips must be a multiple of the coding block's height, 8 rows without subsampling,
    // unless one strip covers the picture; 16 rows satisfy that.
    SampleTIFF jpegInks = integers(8, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED);
    jpegInks.compression = COMPRESSION_JPEG;
    jpegInks.rowsPerStrip = 16;
    put("tiff", "cmyk8-jpeg-strips", writeSampleTIFF(jpegInks));

    // JPEG 2000 of precisions above 8 bits, and a single column off the grid's origin.
    auto deep = [](int precision, bool sgnd, int components, bool codestream) {
        DeepJ2K s;
        s.precision = precision;
        s.sgnd = sgnd;
        s.components = components;
        s.codestream = codestream;
        s.sample = [precision, sgnd](int x, int y, int c) {
            // A precision of 9 bits gives top = 511. The remainder is then 0 to 511, and a signed
            // component is shifted down by 256 to run from -256 to 255.
            const int top = (1 << precision) - 1;
            return (x * 97 + y * 31 + c * 1000) % (top + 1) - (sgnd ? (top + 1) / 2 : 0);
        };
        return s;
    };
    put("jp2", "gray12-codestream", writeJ2K(deep(12, false, 1, true)));
    put("jp2", "rgb9-signed", writeJ2K(deep(9, true, 3, false)));
    // The column sits at grid position 3. Halving the grid rounds both of its bounds, 3 and 4, up
    // to 2, so the lower resolution level has no width at all.
    DeepJ2K column = deep(15, false, 1, true);
    column.width = 1;
    column.height = 40;
    column.x0 = 3;
    column.resolutions = 2;
    put("jp2", "one-column-off-the-grid", writeJ2K(column));

    // Takes ints so that values above 127 can be listed without narrowing errors. In the rle8
    // data, 6, 1 is a run of six pixels of index 1, and 0, 3, 2, 3, 4, 0 is three literal indices
    // with a zero to make the byte count even.
    auto bytes = [](std::initializer_list<int> values) {
        QByteArray b;
        for (int v : values)
            b += char(v);
        return b;
    };
    // Runs, rows of literal indices, moves, ends of line and of the bitmap.
    put("bmp", "rle8", runLengthBMP(8, 6, 4, bytes({6, 1, 0, 0, 0, 3, 2, 3, 4, 0, 3, 5, 0, 0, 0, 2, 2, 1, 2, 3, 0, 0,
                                                     3, 7, 0, 1})));
    // Each byte holds two indices here. The run 6, 0x12 alternates 1 and 2; the literal 0, 5 reads
    // 3, 4, 5, 6, 7 from three bytes, leaves the last half byte unused and needs one zero byte to
    // end on an even count.
    put("bmp", "rle4", runLengthBMP(4, 6, 3, bytes({6, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 1, 6, 0, 0,
                                                     0, 2, 1, 0, 4, 0x77, 0, 1})));
    put("bmp", "os2-header-of-16-bytes", os2BMP(16, 8, 7, 5, [](int x, int y) { return (x + y) % 8; }));
    put("gif", "no-colour-table", gifWithoutColourTable(9, 6, 1, [](int x, int y) { return (x + y) % 2; }, 0));
    icons();
}

// Pictures wide enough that drawing them small reduces them while they are read (PNG and TIFF
// in whole blocks, JPEG, WebP and JPEG 2000 at a reduced scale), and tall enough (16 rows) for
// a block to be worth it. Smooth, so that each file stays a few kilobytes.
constexpr int kWide = 600, kRows = 16;

// Sample of the wide test picture for one channel, 3 being alpha. It stays within 0 to 255 only
// for x below kWide and y below kRows, so callers that go beyond the edge must clamp first.
int smooth(int x, int y, int channel)
{
    switch (channel) {
    case 0: return x * 255 / (kWide - 1);
    case 1: return y * 255 / (kRows - 1);
    // Falls from 255 to 128: at x = 599 the quotient is 255, and halving it in integers gives 127.
    case 2: return 255 - x * 255 / (kWide - 1) / 2;
    default: return x < kWide / 4 ? 0 : 128 + y * 127 / (kRows - 1); // a transparent band
    }
}

QByteArray widePNG(int colorType, int depth, bool interlaced)
{
    // Any type not named here counts as four channels, so a palette type would get the wrong row
    // layout; callers pass grey or true colour.
    const int channels = colorType == PNG_COLOR_TYPE_GRAY ? 1 : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                           : colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    return fixtures::pngByRows(
        [&](const fixtures::PngWriting& p) {
            png_set_IHDR(static_cast<png_structp>(p.png), static_cast<png_infop>(p.info), kWide, kRows, depth,
                         colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        },
        kRows,
        [&](int y, uint8_t* row) {
            for (int x = 0; x < kWide; ++x)
                for (int c = 0; c < channels; ++c) {
                    // Grey takes the first channel; its alpha the last.
                    const int channel = c == channels - 1 && (colorType & PNG_COLOR_MASK_ALPHA) ? 3 : c;
                    const int v = smooth(x, y, channel);
                    // Both bytes of a 16-bit sample get the same value, so 128 becomes 0x8080.
                    // This spreads 0 to 255 over the full 16-bit range and makes the byte order
                    // irrelevant.
                    if (depth == 16) {
                        row[(x * channels + c) * 2] = uint8_t(v);
                        row[(x * channels + c) * 2 + 1] = uint8_t(v);
                    } else {
                        row[x * channels + c] = uint8_t(v);
                    }
                }
        });
}

// Noise, 32 × 24, under the given row filters, its pixel data in IDAT chunks of 100 bytes: the
// plain rows' own inflate and filters (runs of Paeth rows among them) at every chunk edge.
QByteArray noisePNG(int colorType, int filters)
{
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    // The state lives outside the row callback and is captured by reference, so the noise carries
    // on from row to row. The fixed start makes every run write the same file. It must not be
    // zero, since xorshift would then yield only zeros.
    uint32_t state = 0x2545F491u;
    return fixtures::pngByRows(
        [&](const fixtures::PngWriting& p) {
            auto* png = static_cast<png_structp>(p.png);
            png_set_IHDR(png, static_cast<png_infop>(p.info), 32, 24, 8, colorType, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            // Filters and buffer size have to be set before the first row is written. Given
            // several filters, libpng chooses one for each row.
            png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
            // libpng emits an IDAT chunk each time this buffer fills, which is what makes the
            // chunks so short.
            png_set_compression_buffer_size(png, 100);
        },
        24,
        [&](int, uint8_t* row) {
            for (int i = 0; i < 32 * channels; ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                // Takes the top byte of the state for each sample.
                row[i] = uint8_t(state >> 24);
            }
        });
}

// Writes smooth() as a TIFF with libtiff and returns the file's bytes, or an empty array if
// opening, a write or reading back fails. The file lives in a temporary folder that vanishes on
// return, so the bytes are read into memory first.
QByteArray wideTIFF(bool alpha, bool tiled, bool separate)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("wide.tif")));
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return {};
    const uint16_t channels = alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kWide));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kRows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    if (alpha) {
        // Unassociated alpha fits smooth(), whose colours do not depend on its alpha: the
        // transparent band keeps its colour.
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // Compression has to be set before the predictor, because libtiff knows the predictor tag only
    // once a codec that supports it is chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // With alpha in separate planes this gives 4 planes of 1 sample per pixel; interleaved, it is
    // 1 plane of 4 samples. The loops below serve both layouts.
    const int planes = separate ? channels : 1, perPixel = separate ? 1 : channels;
    bool ok = true;
    if (tiled) {
        // Tiles of 16 × 16, the smallest the format allows: the last one of a row is partly outside.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(size_t(16 * 16 * perPixel));
        for (int plane = 0; plane < planes; ++plane)
            for (int tx = 0; tx < kWide; tx += 16) {
                // 600 columns need 38 tiles, the last starting at 592, so its right 8 columns lie
                // outside the picture and repeat column 599. The 16 rows fill exactly one row of
                // tiles, which is why the tile's y is always 0.
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        for (int c = 0; c < perPixel; ++c)
                            tile[size_t((y * 16 + x) * perPixel + c)] = uint8_t(smooth(std::min(tx + x, kWide - 1), y, separate ? plane : c));
                // After one failed write the rest are skipped, but control still reaches
                // TIFFClose().
                ok = ok && TIFFWriteTile(tif, tile.data(), uint32_t(tx), 0, 0, uint16_t(plane)) >= 0;
            }
    } else {
        // Strips of 4 rows: a band of the reduced read holds several.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
        std::vector<uint8_t> row(size_t(kWide * perPixel));
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < kRows; ++y) {
                for (int x = 0; x < kWide; ++x)
                    for (int c = 0; c < perPixel; ++c)
                        row[size_t(x * perPixel + c)] = uint8_t(smooth(x, y, separate ? plane : c));
                // Rows go in ascending order within each plane, since a compressed strip cannot be
                // written out of order.
                ok = ok && TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(plane)) >= 0;
            }
    }
    // Closing writes the last data and the directory, so the file is complete only after this
    // line.
    TIFFClose(tif);
    QFile f(QFile::decodeName(path));
    return ok && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the wide seeds for each format. The three flags of wideTIFF() stand for alpha, tiles and
// separate planes, in that order.
void reducedReads()
{
    put("png", "wide-rgb", widePNG(PNG_COLOR_TYPE_RGB, 8, false));
    put("png", "wide-rgba", widePNG(PNG_COLOR_TYPE_RGB_ALPHA, 8, false));
    put("png", "wide-rgb-interlaced", widePNG(PNG_COLOR_TYPE_RGB, 8, true));
    put("png", "wide-rgba-interlaced", widePNG(PNG_COLOR_TYPE_RGB_ALPHA, 8, true));
    put("png", "wide-rgba16-interlaced", widePNG(PNG_COLOR_TYPE_RGB_ALPHA, 16, true));
    put("png", "wide-gray16", widePNG(PNG_COLOR_TYPE_GRAY, 16, false));
    put("png", "noise-rgb-paeth", noisePNG(PNG_COLOR_TYPE_RGB, PNG_FILTER_PAETH));
    put("png", "noise-rgba-filters", noisePNG(PNG_COLOR_TYPE_RGB_ALPHA, PNG_ALL_FILTERS));
    put("tiff", "wide-strips", wideTIFF(false, false, false));
    put("tiff", "wide-strips-alpha", wideTIFF(true, false, false));
    put("tiff", "wide-tiles", wideTIFF(false, true, false));
    put("tiff", "wide-tiles-alpha-planes", wideTIFF(true, true, true));

    const auto opaque = picture(kWide, kRows, false);
    put("jpeg", "wide", encoded(*opaque, NSBitmapImageFileType::JPEG));
    put("jp2", "wide", encoded(*opaque, NSBitmapImageFileType::JPEG2000));
    // WebP gets the version with the clear corner, 200 columns by 5 rows at this size, while JPEG
    // and JPEG 2000 above get the opaque one.
    const std::vector<uint8_t> rgba = straightRGBA(kWide, kRows, true);
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeRGBA(rgba.data(), kWide, kRows, kWide * 4, 60, &out);
    put("webp", "wide", QByteArray(reinterpret_cast<const char*>(out), qsizetype(n)));
    WebPFree(out);
}

QVariantMap sampleTree()
{
    // The length is given because the data starts with a zero byte; without it the array would end
    // there and be empty.
    QVariantMap inner{{QStringLiteral("data"), QByteArray("\x00\x01\xfe", 3)}, {QStringLiteral("empty"), QVariantList()}};
    // One value of each kind: text with markup characters and letters outside ASCII, a negative
    // integer, a real, a boolean, a date, and a list that holds a nested map. The last key is
    // itself not ASCII.
    return {{QStringLiteral("string"), QStringLiteral("Grüße <&>")},
            {QStringLiteral("negative"), qint64(-5)},
            {QStringLiteral("real"), 0.8},
            {QStringLiteral("yes"), true},
            {QStringLiteral("date"), QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::UTC)},
            {QStringLiteral("list"), QVariantList{QStringLiteral("a"), qint64(2), inner}},
            {QStringLiteral("写真"), qint64(1)}};
}

void propertyLists()
{
    // One tree feeds all three writers, so the three seeds differ in format and not in content.
    const QVariant tree(sampleTree());
    put("plist", "xml", NSPropertyListSerialization::dataWithPropertyList(tree, NSPropertyListXMLFormat_v1_0));
    put("plist", "binary", NSPropertyListSerialization::dataWithPropertyList(tree, NSPropertyListBinaryFormat_v1_0));
    put("plist", "old-style", oldStyleTextOfPropertyList(tree).toUtf8());

    // The doubled backslashes leave escapes for the strings parser to resolve: an escaped quote, a
    // \U code, a newline and a tab. Both comment styles and an unquoted pair are there too.
    const QString table = QStringLiteral("/* A comment */\n\"Open\" = \"Öffnen\";\n// line\n"
                                         "\"Quote \\\"%@\\\"\" = \"\\U00e9\\n\\t\";\nplain = word;\n");
    put("strings", "utf8", table.toUtf8());
    // This mark announces little-endian units. utf16() gives units in the machine's own order,
    // which agrees with it on little-endian machines, and size() counts units, hence the factor of
    // 2.
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(table.utf16()), table.size() * 2);
    put("strings", "utf16", utf16);
    put("strings", "xml",
        NSPropertyListSerialization::dataWithPropertyList(
            QVariantMap{{QStringLiteral("Open"), QStringLiteral("Ouvrir")}}, NSPropertyListXMLFormat_v1_0));
}

void metadata()
{
    FileMetadata::ResourceMap map;
    // The explicit size keeps the zero bytes. The content is an icon container's header alone,
    // whose length field of 8 counts just the header itself.
    map.setData(FileMetadata::fourCharCode(QStringLiteral("icns")), -16455, QByteArray("icns\0\0\0\x08", 8));
    // A Pascal string: the byte 5, then five letters. The type code needs its trailing space to be
    // four characters.
    map.setData(FileMetadata::fourCharCode(QStringLiteral("STR ")), 128, QByteArray("\x05hello", 6),
                QByteArray("greeting"));
    put("resourcemap", "two-types", map.data());
    put("resourcemap", "empty", FileMetadata::ResourceMap().data());

    // The side file as the store itself writes it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("picture.png"));
    // The temporary QFile creates an empty picture and closes it at the end of the statement, so
    // the calls below have a file to attach their data to.
    QFile(file).open(QIODevice::WriteOnly);
    // Must precede the two writes, so that the type and the resource map go to the side file
    // instead of extended attributes. This function does not switch it back, so it still holds
    // when cacheEntries() runs.
    FileMetadata::setExtendedAttributesRefusedForTesting(true);
    FileMetadata::setFileType(file, FileMetadata::fourCharCode(QStringLiteral("PNGf")));
    FileMetadata::writeResourceMap(file, map);
    QFile side(dir.filePath(QStringLiteral("._picture.png")));
    put("appledouble", "type-and-fork", side.open(QIODevice::ReadOnly) ? side.readAll() : QByteArray());
}

// Thumbnail-cache entries as the cache filler writes them: a picture and a failure entry.
void cacheEntries()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("photo.jpg"));
    QFile(file).open(QIODevice::WriteOnly);
    // The same texts go into both entries; without them neither seed is written.
    const auto texts = ThumbnailCache::entryTexts(file, "image/jpeg");
    codecs::PixelView view;
    std::shared_ptr<const NSBitmapImageRep> holder;
    const auto entry = picture(32, 24, true);
    if (texts && entry->encoderView(view, holder))
        put("thumbnail_texts", "entry", codecs::encodePNG(view, *texts));
    // Made directly and not with picture(), which would divide by zero for a side of 1.
    const auto pixel = NSBitmapImageRep::rgba8(1, 1, true);
    if (texts && pixel->encoderView(view, holder))
        put("thumbnail_texts", "failure", codecs::encodePNG(view, *texts));
}

} // namespace

// Runs every generator in turn. A seed that fails is reported by put() on stderr and does not stop
// the ones after it.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FUZZ-FOLDER\n", argv[0]);
        return 2;
    }
    // Has to come first, as every generator writes below this folder through put().
    g_root = QString::fromLocal8Bit(argv[1]);
    images();
    variants();
    reducedReads();
    propertyLists();
    metadata();
    cacheEntries();
    // put() is handed over as the callback, so these seeds get the same folders, decoding check
    // and report line as the ones above.
    fuzzseeds::featureSeeds(put);
    fuzzseeds::budgetSeeds(put);
    return 0;
}
