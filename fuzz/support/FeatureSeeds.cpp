/*
 * Makes small valid pictures and documents in memory and hands each to the caller's put as a group
 * name, a seed name and the bytes. Most formats follow one path: a spec struct is filled in, a
 * writer turns it into a file through the format's own library, and a seeds function calls the
 * writer once per variant. What a library cannot write is laid out byte by byte or patched into
 * its output afterwards. The pixel writers draw mostly on one synthetic pattern, sample() and
 * gray(), so no input files are needed. Several writers return an empty array on failure, and it
 * is passed on as it is, so put can receive an empty seed. The two entry points, featureSeeds and
 * budgetSeeds, are independent of each other.
 */
#include "fuzz/support/FeatureSeeds.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <gif_lib.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>
#include <vector>
#include <webp/encode.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/graphics/NSBitmapImageRep.h"
#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/platform/codecs/VariantFixtures.h"

namespace fuzzseeds {

namespace {

// Every seed is a small picture: a few hundred pixels reach each path as well as a large one.
constexpr int kW = 24, kH = 16;

// Sample c (0 red, 1 green, 2 blue, 3 alpha: a clear top-left corner) of pixel (x, y).
int sample(int x, int y, int c)
{
    // For x below kW and y below kH each sample lies in 0..255: red at x = 12 is 12 * 255 / 23 =
    // 133, blue is 0, 100 or 200, and alpha is 0 for x < 8 and y < 5. Beyond that extent red and
    // green grow past 255, and the caller's cast to a byte wraps them.
    switch (c) {
    case 0: return x * 255 / (kW - 1);
    case 1: return y * 255 / (kH - 1);
    case 2: return (x + y) % 3 * 100;
    default: return x < kW / 3 && y < kH / 3 ? 0 : 255;
    }
}

// The mean of the red and green ramps, so grey pictures change along both axes: (12, 0) gives (133
// + 0) / 2 = 66, and 255 is reached only in the bottom-right corner of a kW by kH picture.
int gray(int x, int y) { return (sample(x, y, 0) + sample(x, y, 1)) / 2; }

// Appends the low `bytes` bytes of v, lowest first: 0x0112 in 2 bytes becomes 12 01. Higher bits
// are dropped silently, which the 3-byte WebP fields rely on being zero.
void putLE(QByteArray& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i, v >>= 8)
        b += char(v & 0xFF);
}

// The same with the highest byte first, as PNG, JPEG, JPEG 2000 and HEIF need it: 40 in 2 bytes
// becomes 00 28. `bytes` must not pass 4, or the shift would be as wide as v.
void putBE(QByteArray& b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b += char((v >> (8 * i)) & 0xFF);
}

// An EXIF block (a little-endian TIFF header and one IFD) recording the orientation.
QByteArray exifTIFF(int orientation)
{
    // The length is given because the literal holds NUL bytes. The last four bytes of the header
    // place the directory at offset 8, directly after it.
    QByteArray t("II\x2A\x00\x08\x00\x00\x00", 8);
    // One directory entry of 12 bytes: tag 0x0112 (orientation), type 3 (a 16-bit number), count
    // 1, and the value in a 4-byte field, hence the two bytes of zero after it. The last four
    // bytes say that no directory follows. The block is 8 + 2 + 12 + 4 = 26 bytes.
    putLE(t, 1, 2);
    putLE(t, 0x0112, 2);
    putLE(t, 3, 2);
    putLE(t, 1, 4);
    putLE(t, uint32_t(orientation), 2);
    putLE(t, 0, 2);
    putLE(t, 0, 4);
    return t;
}

// ---- PNG --------------------------------------------------------------------------------

struct PngSpec {
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    // A palette picture needs at least 2 entries, since the red ramp divides by paletteSize - 1,
    // and at most 1 << depth, or an index would not fit its pixel.
    int paletteSize = 0;      // palette pictures: that many colours
    int transparentCount = 0; // entries of tRNS (palette) or a colour key (others) when > 0
    QByteArray icc;
    double gamma = 0;         // gAMA when > 0
    bool physical = false;    // pHYs of 300 dpi
    int width = kW, height = kH;
};

// Gives fixtures::pngByRows two callbacks: the first sets the header and the optional chunks
// through libpng, the second packs row y into the bytes the file format wants. Both read the same
// spec, so the channel count and depth used for packing must match what IHDR states.
QByteArray pngOf(const PngSpec& s)
{
    // A palette picture has one channel, the index; its colours and alphas live in chunks of their
    // own.
    const int channels = s.colorType == PNG_COLOR_TYPE_GRAY ? 1 : s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : s.colorType == PNG_COLOR_TYPE_RGB ? 3 : s.colorType == PNG_COLOR_TYPE_PALETTE ? 1 : 4;
    // The largest value a sample of this depth holds: 15 for 4 bits, 65535 for 16.
    const int maxValue = (1 << s.depth) - 1;
    return fixtures::pngByRows(
        [&](const fixtures::PngWriting& p) {
            auto* png = static_cast<png_structp>(p.png);
            auto* info = static_cast<png_infop>(p.info);
            png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colorType,
                         s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
                std::vector<png_color> colours(size_t(s.paletteSize));
                // Neighbouring entries differ clearly in blue, and red rises from 0 to 255. The
                // green term goes below zero from entry 29 on and wraps in the cast (255 - 261 =
                // -6 becomes 250), which still gives a valid colour.
                for (int i = 0; i < s.paletteSize; ++i)
                    colours[size_t(i)] = png_color{png_byte(i * 255 / (s.paletteSize - 1)), png_byte(255 - i * 9),
                                                   png_byte(i % 2 ? 200 : 40)};
                png_set_PLTE(png, info, colours.data(), s.paletteSize);
                if (s.transparentCount > 0) {
                    // Fewer alphas than colours are allowed: entries past the end of tRNS count as
                    // opaque. Three of them become 0, 85 and 170, so both clear and half-clear
                    // colours occur.
                    std::vector<png_byte> alphas(size_t(s.transparentCount));
                    for (int i = 0; i < s.transparentCount; ++i)
                        alphas[size_t(i)] = png_byte(i * 255 / std::max(1, s.transparentCount));
                    png_set_tRNS(png, info, alphas.data(), s.transparentCount, nullptr);
                }
            } else if (s.transparentCount > 0) {
                // Outside palettes tRNS names one colour to be taken as clear, in the picture's
                // own depth. It is the largest value in every channel; an RGB pixel of the pattern
                // never equals it, as blue stops at 200 of 255, so there the chunk is read without
                // clearing a pixel.
                png_color_16 key{};
                key.red = key.green = key.blue = key.gray = png_uint_16(maxValue);
                png_set_tRNS(png, info, nullptr, 0, &key);
            }
            if (!s.icc.isEmpty())
                png_set_iCCP(png, info, "fuzz", PNG_COMPRESSION_TYPE_BASE,
                             reinterpret_cast<png_const_bytep>(s.icc.constData()), png_uint_32(s.icc.size()));
            if (s.gamma > 0)
                png_set_gAMA(png, info, s.gamma);
            // PNG states density per metre: 11811 * 0.0254 is 300 pixels an inch.
            if (s.physical)
                png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);
        },
        s.height,
        [&](int y, uint8_t* row) {
            const int bitsPerPixel = s.depth * channels;
            // The row must start as zeros, since samples narrower than a byte are ORed into it
            // below. Its size is rounded up to whole bytes: 24 pixels of 4 bits take 12.
            std::memset(row, 0, size_t((s.width * bitsPerPixel + 7) / 8));
            for (int x = 0; x < s.width; ++x)
                for (int c = 0; c < channels; ++c) {
                    int v;
                    if (s.colorType == PNG_COLOR_TYPE_PALETTE)
                        v = (x + y * 3) % s.paletteSize;
                    else if (channels <= 2)
                        v = c == 0 ? gray(x, y) : sample(x, y, 3);
                    else
                        v = sample(x, y, c);
                    // Brings a level from 0..255 to the sample's depth: 170 becomes 170 * 3 / 255
                    // = 2 in 2 bits, and 133 becomes 34181 in 16. A palette index is already in
                    // its final range and must not be scaled.
                    if (s.colorType != PNG_COLOR_TYPE_PALETTE)
                        v = v * maxValue / 255;
                    const int bit = (x * channels + c) * s.depth;
                    if (s.depth == 16) {
                        // PNG keeps 16-bit samples with the high byte first, whatever the
                        // machine's order.
                        row[bit / 8] = uint8_t(v >> 8);
                        row[bit / 8 + 1] = uint8_t(v);
                    } else if (s.depth == 8) {
                        row[bit / 8] = uint8_t(v);
                    } else {
                        // The leftmost pixel sits in the highest bits. At depth 4, pixel 0 is
                        // shifted by 8 - 4 - 0 = 4 and pixel 1 by 8 - 4 - 4 = 0, so the two share
                        // one byte.
                        row[bit / 8] |= uint8_t(v << (8 - s.depth - bit % 8));
                    }
                }
        });
}

// Some specs are changed and used again, so a field set for one seed stays set for the next one
// made from the same object. Check the lines above a put before moving it or adding a field.
void pngSeeds(const Put& put)
{
    PngSpec palette;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.depth = 4;
    palette.paletteSize = 16;
    palette.transparentCount = 3;
    put("png", "palette4-trns", pngOf(palette));
    palette.depth = 8;
    palette.paletteSize = 200;
    // Takes back the three clear entries of the seed before, so that this palette is written
    // without tRNS.
    palette.transparentCount = 0;
    palette.interlaced = true;
    put("png", "palette8-interlaced", pngOf(palette));
    PngSpec bilevel;
    bilevel.colorType = PNG_COLOR_TYPE_GRAY;
    bilevel.depth = 1;
    put("png", "gray1", pngOf(bilevel));
    bilevel.depth = 2;
    // Adam7 spreads the 2-bit pixels over passes of their own widths, so rows end inside a byte
    // even though the full row of 24 pixels does not.
    bilevel.interlaced = true;
    put("png", "gray2-interlaced", pngOf(bilevel));
    PngSpec grayAlpha;
    grayAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    put("png", "gray-alpha", pngOf(grayAlpha));
    grayAlpha.depth = 16;
    put("png", "gray-alpha16", pngOf(grayAlpha));
    PngSpec keyed;
    keyed.depth = 16;
    keyed.transparentCount = 1;
    put("png", "rgb16-colour-key", pngOf(keyed));
    PngSpec profiled;
    profiled.icc = fixtures::linearSRGBProfile();
    profiled.physical = true;
    put("png", "icc-linear-300dpi", pngOf(profiled));
    PngSpec grayProfiled;
    grayProfiled.colorType = PNG_COLOR_TYPE_GRAY;
    grayProfiled.icc = fixtures::grayProfile(1.0);
    put("png", "gray-icc", pngOf(grayProfiled));
    // Large enough to be reduced while it is read, then brought from its profile with its
    // alpha taken off and put back.
    PngSpec profiledAlpha;
    profiledAlpha.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    profiledAlpha.icc = fixtures::linearSRGBProfile();
    // At 96 by 64 pixels the ramps pass 255 and repeat through the byte cast: red at x = 95 is
    // 1053, stored as 29. The clear corner stays 8 by 5 pixels.
    profiledAlpha.width = kW * 4;
    profiledAlpha.height = kH * 4;
    put("png", "rgba-icc-reduced", pngOf(profiledAlpha));
    PngSpec gamma;
    gamma.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    gamma.gamma = 1.0 / 1.8;
    put("png", "gamma-1.8", pngOf(gamma));
}

// ---- JPEG -------------------------------------------------------------------------------

struct JpegSpec {
    J_COLOR_SPACE in = JCS_RGB;
    // Differs from `in` only where the seed wants a space libjpeg would not choose itself, such as
    // YCCK for CMYK input.
    J_COLOR_SPACE stored = JCS_UNKNOWN; // JCS_UNKNOWN: libjpeg's default for `in`
    bool progressive = false;
    bool fullChroma = false; // 4:4:4 instead of 4:2:0
    int restartRows = 0;
    QByteArray icc;
    bool density = false;
    bool arithmetic = false;
};

// Compresses the pattern into a buffer that libjpeg allocates and returns a copy. There is no
// failure path to return through: the standard error manager ends the process on a fatal error.
// The order of the calls matters, because the library's defaults overwrite earlier settings.
QByteArray jpegOf(const JpegSpec& s)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    const int channels = s.in == JCS_GRAYSCALE ? 1 : s.in == JCS_CMYK ? 4 : 3;
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = channels;
    c.in_color_space = s.in;
    // Needs input_components and in_color_space, which are therefore set above. It resets the
    // stored space, quality, sampling and scan settings, so every choice of the spec has to come
    // after it.
    jpeg_set_defaults(&c);
    if (s.stored != JCS_UNKNOWN)
        jpeg_set_colorspace(&c, s.stored);
    jpeg_set_quality(&c, 85, TRUE);
    // The scan script is made for the stored colour space and its component count, so the colour
    // space must be final by now.
    if (s.progressive)
        jpeg_simple_progression(&c);
    // The default for YCbCr samples luma 2 by 2 against chroma 1 by 1. Setting luma to 1 by 1
    // makes all components equally dense, which is 4:4:4. jpeg_set_colorspace sets these factors
    // again, so this must stay below it.
    if (s.fullChroma)
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    c.restart_in_rows = s.restartRows;
    c.arith_code = s.arithmetic;
    if (s.density) {
        // Unit 1 means dots per inch.
        c.density_unit = 1;
        c.X_density = c.Y_density = 300;
    }
    jpeg_start_compress(&c, TRUE);
    // The profile goes out as marker segments, which libjpeg accepts only after the compression
    // has started and before the first row is written.
    if (!s.icc.isEmpty())
        jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(s.icc.constData()), unsigned(s.icc.size()));
    std::vector<JSAMPLE> row(size_t(kW * channels));
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        // The fourth ink of CMYK repeats the blue pattern, because sample 3 would be 255
        // everywhere but in one corner.
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < channels; ++k)
                row[size_t(x * channels + k)] = JSAMPLE(channels == 1 ? gray(x, y) : sample(x, y, k == 3 ? 2 : k));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // Only after finishing do `out` and `size` describe the whole file. The buffer came from
    // malloc and belongs to the caller, so it is copied into the byte array and then freed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

void jpegSeeds(const Put& put)
{
    JpegSpec progressive;
    progressive.progressive = true;
    put("jpeg", "progressive", jpegOf(progressive));
    JpegSpec grayscale;
    grayscale.in = JCS_GRAYSCALE;
    grayscale.icc = fixtures::grayProfile(1.0);
    put("jpeg", "gray-icc", jpegOf(grayscale));
    JpegSpec cmyk;
    cmyk.in = JCS_CMYK;
    put("jpeg", "cmyk-adobe", jpegOf(cmyk));
    // The input stays CMYK from the seed before; libjpeg converts it to YCCK while it compresses.
    cmyk.stored = JCS_YCCK;
    cmyk.progressive = true;
    put("jpeg", "ycck-progressive", jpegOf(cmyk));
    JpegSpec profiled;
    profiled.icc = fixtures::linearSRGBProfile();
    profiled.fullChroma = true;
    profiled.restartRows = 1;
    profiled.density = true;
    put("jpeg", "icc-444-restarts-300dpi", jpegOf(profiled));
    JpegSpec rgb;
    rgb.stored = JCS_RGB;
    put("jpeg", "stored-rgb", jpegOf(rgb));
    JpegSpec arithmetic;
    arithmetic.arithmetic = true;
    put("jpeg", "arithmetic", jpegOf(arithmetic));
    // fixtures::withExifOrientation works on finished JPEG bytes, so the same marker is tried on a
    // baseline and on a progressive file.
    put("jpeg", "exif-orientation-6", fixtures::withExifOrientation(jpegOf(JpegSpec{}), 6));
    put("jpeg", "exif-orientation-3-progressive", fixtures::withExifOrientation(jpegOf(progressive), 3));
}

// ---- GIF --------------------------------------------------------------------------------

int gifWrite(GifFileType* gif, const GifByteType* p, int n)
{
    // giflib's output callback: UserData is the byte array that was given to EGifOpen. Returning n
    // reports that everything was taken; another count would make giflib fail the write.
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(p), n);
    return n;
}

// One picture of a GIF. The defaults cover the whole kW by kH screen with the global colours and
// no transparency. The rectangle is not checked against the screen, and one seed reaches past it
// on purpose.
struct GifFrame {
    int left = 0, top = 0, width = kW, height = kH;
    bool interlaced = false;
    bool localMap = false;
    int transparent = -1;
    int disposal = DISPOSAL_UNSPECIFIED;
};

// Writes the blocks in the order the format demands: version, screen with the global colours, loop
// extension, then control extension, descriptor and rows for each frame. `ok` carries the first
// failure through, so later writes are skipped while closing and freeing still run; the result is
// then empty.
QByteArray gifOf(int screenW, int screenH, const std::vector<GifFrame>& frames, bool loop, bool version89 = true)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, gifWrite, &error);
    if (!gif)
        return {};
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = GifColorType{GifByteType(i * 17), GifByteType(255 - i * 17), GifByteType(i % 2 ? 220 : 30)};
    ColorMapObject* global = GifMakeMapObject(16, colours);
    // The local map holds the same 16 colours in reverse, so index 0 of a frame with local colours
    // shows the global colour 15. A reader that applies the wrong map gives a visibly different
    // picture. GifMakeMapObject copied the array for the global map, which this does not touch.
    std::reverse(std::begin(colours), std::end(colours));
    ColorMapObject* local = GifMakeMapObject(16, colours);
    // Must precede the screen descriptor, since that call writes the version along with the file's
    // signature.
    EGifSetGifVersion(gif, version89);
    bool ok = EGifPutScreenDesc(gif, screenW, screenH, 8, 0, global) == GIF_OK;
    if (ok && loop) {
        // The application block that asks for looping: after the 11-byte name come a 1 and the
        // repeat count in two bytes, where 0 means without end. The lengths are passed explicitly
        // because the data holds NUL bytes.
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif, 3, "\x01\x00\x00") == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const GifFrame& f : frames) {
        if (!ok)
            break;
        // The control extension does not exist in GIF87a, so such a file has no delay, disposal or
        // transparent index.
        if (version89) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = f.disposal;
            gcb.DelayTime = 10;
            gcb.TransparentColor = f.transparent >= 0 ? f.transparent : NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced,
                                    f.localMap ? local : nullptr) == GIF_OK;
        std::vector<GifPixelType> line(size_t(f.width));
        auto putRow = [&](int y) {
            // Diagonal bands three pixels wide. The remainder keeps each index within the 16
            // colours: x = 23, y = 15 gives (7 + 15) % 16 = 6.
            for (int x = 0; x < f.width; ++x)
                line[size_t(x)] = GifPixelType((x / 3 + y) % 16);
            return EGifPutLine(gif, line.data(), f.width) == GIF_OK;
        };
        if (f.interlaced) {
            // giflib sets the interlace flag but writes rows in the order it gets them, so the
            // caller has to send them by pass. For 16 rows that is 0, 8, then 4, 12, then 2, 6,
            // 10, 14, then the odd ones.
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4 && ok; ++pass)
                for (int y = start[pass]; y < f.height && ok; y += step[pass])
                    ok = putRow(y);
        } else {
            for (int y = 0; y < f.height && ok; ++y)
                ok = putRow(y);
        }
    }
    // Closing writes the trailer and ends the use of gif, so it runs after a failed write too, and
    // its own failure also empties the result.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    // giflib keeps its own copies of the maps, so these two remain ours to free, after the file is
    // closed.
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return ok ? bytes : QByteArray();
}

void gifSeeds(const Put& put)
{
    GifFrame interlaced;
    interlaced.interlaced = true;
    put("gif", "interlaced", gifOf(kW, kH, {interlaced}, false));
    // The first frame covers the screen with index 3 clear and is wiped to the background; the
    // second is a 10 by 8 patch at (4, 2) in reversed colours that asks for what was there before.
    // The two exercise different ways of composing a sequence.
    GifFrame first, second;
    first.transparent = 3;
    first.disposal = DISPOSE_BACKGROUND;
    second.left = 4;
    second.top = 2;
    second.width = 10;
    second.height = 8;
    second.localMap = true;
    second.disposal = DISPOSE_PREVIOUS;
    put("gif", "sequence-looping", gifOf(kW, kH, {first, second}, true));
    GifFrame inset;
    inset.left = 6;
    inset.top = 3;
    inset.width = 12;
    inset.height = 9;
    inset.localMap = true;
    inset.interlaced = true;
    put("gif", "inset-local-colours", gifOf(kW, kH, {inset}, false));
    // A frame reaching past the screen: only its visible part is shown.
    GifFrame overhang;
    // The frame is still 24 by 16, so it would end at (40, 26) on a 24 by 16 screen; 8 by 6 pixels
    // of it are visible.
    overhang.left = 16;
    overhang.top = 10;
    put("gif", "frame-past-the-screen", gifOf(kW, kH, {overhang}, false));
    put("gif", "version87a", gifOf(kW, kH, {GifFrame{}}, false, false));
}

// ---- TIFF -------------------------------------------------------------------------------

QByteArray tiffOf(const std::function<bool(TIFF*)>& write)
{
    // libtiff writes to a real file here, in a directory that is removed when `dir` goes out of
    // scope. `write` sets the tags and the data and returns false on failure, which gives an empty
    // result, as does a file that cannot be opened.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("seed.tif")));
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return {};
    const bool ok = write(tif);
    // libtiff writes the directory on closing, so the file is complete, and may be read back, only
    // after this. It is closed even when `write` failed.
    TIFFClose(tif);
    QFile f(QFile::decodeName(path));
    return ok && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A 12-bit grey picture in tiles whose width is then stated as 13: libtiff writes no tile width
// off a multiple of 16, but reads one, and a 13-sample tile row ends off a byte.
QByteArray tiffWithOddTiles()
{
    const uint32_t side = 16;
    QByteArray tiff = tiffOf([&](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kW));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kH));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 12);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, side);
        // At 12 bits a row of 16 samples takes 24 bytes, so a tile has 16 * 24 = 384.
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
        // Two tiles, at x = 0 and x = 16, cover the 24 by 16 picture. Stated 13 wide they are
        // still two across (24 / 13 rounded up), so the tile tables keep the right number of
        // entries.
        for (uint32_t tx = 0; tx < uint32_t(kW); tx += side) {
            for (size_t i = 0; i < tile.size(); ++i)
                tile[i] = uint8_t(i * 7 + tx);
            if (TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, tx, 0, 0, 0), tile.data(), tmsize_t(tile.size())) < 0)
                return false;
        }
        return true;
    });
    // The first directory's entries (a little-endian file: libtiff writes this machine's order).
    if (tiff.size() < 8 || !tiff.startsWith("II"))
        return {};
    // Bytes 4 to 7 of a TIFF file hold the offset of its first directory.
    const auto* p = reinterpret_cast<const uint8_t*>(tiff.constData());
    const uint32_t ifd = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    if (ifd + 2 > uint32_t(tiff.size()))
        return {};
    const uint32_t entries = uint32_t(p[ifd]) | uint32_t(p[ifd + 1]) << 8;
    // Entries of 12 bytes follow a 2-byte count, so entry e starts at ifd + 2 + 12 * e. The second
    // condition stops the loop before an entry that would reach past the file.
    for (uint32_t e = 0; e < entries && ifd + 2 + (e + 1) * 12 <= uint32_t(tiff.size()); ++e) {
        const uint32_t at = ifd + 2 + e * 12;
        if ((uint32_t(p[at]) | uint32_t(p[at + 1]) << 8) == TIFFTAG_TILEWIDTH) {
            // An entry's value starts at its byte 8, lowest byte first, so changing one byte turns
            // 16 into 13 whether the field is 16 or 32 bits wide. The tile data stays as written:
            // 384 bytes, while 16 rows of 13 samples (156 bits, rounded up to 20 bytes) need 320.
            tiff[at + 8] = 13;
            return tiff;
        }
    }
    return {};
}

// What a TIFF seed states about itself. The fields are not checked against each other: `samples`
// must already count the alpha or the fourth ink, and the depth must be one the pixel loop and the
// compression can write.
struct TiffSpec {
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t samples = 3;
    uint16_t bits = 8;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    // The EXTRASAMPLES value for the last sample, or -1 to write no such tag.
    int extraAlpha = -1;
    QByteArray icc;
    bool resolution = false;
};

// Sets the tags from the spec and then writes the pattern row by row through the overload that
// takes a callback. Tags must come before the first row, as libtiff fixes the layout from them.
QByteArray tiffOf(const TiffSpec& s)
{
    return tiffOf([&](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kW));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kH));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
        if (s.photometric == PHOTOMETRIC_SEPARATED)
            TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        if (s.extraAlpha >= 0) {
            const uint16_t extra[] = {uint16_t(s.extraAlpha)};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        // The JPEG tags belong to the codec and are known only once COMPRESSION is set above. A
        // JPEG strip must hold whole blocks, 16 rows where chroma is halved, so the 4 rows per
        // strip set earlier are replaced. In RGB mode libtiff takes RGB rows and converts them to
        // YCbCr itself, so the loop below need not.
        if (s.compression == COMPRESSION_JPEG) {
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 80);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
            if (s.photometric == PHOTOMETRIC_YCBCR)
                TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        if (!s.icc.isEmpty())
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(s.icc.size()), s.icc.constData());
        if (s.resolution) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        std::vector<uint16_t> map[3];
        // A TIFF colour map has one 16-bit value per channel for each possible index, so its size
        // follows from the depth. With 8 bits, entry 128 has red 128 * 65535 / 255 = 32896, and
        // green is the rest up to 65535.
        if (s.photometric == PHOTOMETRIC_PALETTE) {
            for (auto& m : map)
                m.resize(size_t(1) << s.bits);
            for (size_t i = 0; i < map[0].size(); ++i) {
                map[0][i] = uint16_t(i * 65535 / (map[0].size() - 1));
                map[1][i] = uint16_t(65535 - map[0][i]);
                map[2][i] = uint16_t(i % 2 ? 50000 : 9000);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        }
        // With separate planes each row holds one channel and the whole picture is gone over once
        // per channel: CMYK takes 4 planes of 16 rows with one sample per pixel, instead of one
        // plane with four.
        const bool separate = s.planar == PLANARCONFIG_SEPARATE;
        const int perPixel = separate ? 1 : s.samples, planes = separate ? s.samples : 1;
        const int bitsPerRow = kW * perPixel * s.bits;
        std::vector<uint8_t> row(size_t((bitsPerRow + 7) / 8));
        // Depths above 16 are worked out as 16-bit levels and widened when stored; this also keeps
        // the shift within an int at 64 bits.
        const int maxValue = s.bits >= 16 ? 65535 : (1 << s.bits) - 1;
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < kH; ++y) {
                std::fill(row.begin(), row.end(), 0);
                for (int x = 0; x < kW; ++x)
                    for (int c = 0; c < perPixel; ++c) {
                        const int channel = separate ? plane : c;
                        int v;
                        // A palette index wraps at the map's size; grey pictures use the grey ramp
                        // and, for a second channel, the alpha pattern. For CIELAB, lightness is
                        // rounded to whole percents (133 becomes 52, then 132), and the two colour
                        // channels are signed bytes around zero: sample 200 is stored as 72. The
                        // fourth CMYK ink repeats blue.
                        if (s.photometric == PHOTOMETRIC_PALETTE)
                            v = (x + y) % (maxValue + 1);
                        else if (s.photometric == PHOTOMETRIC_MINISBLACK || s.photometric == PHOTOMETRIC_MINISWHITE)
                            v = (channel == 0 ? gray(x, y) : sample(x, y, 3)) * maxValue / 255;
                        else if (s.photometric == PHOTOMETRIC_CIELAB)
                            v = channel == 0 ? gray(x, y) * 100 / 255 * 255 / 100 : int8_t(sample(x, y, channel) - 128);
                        else
                            v = sample(x, y, channel == 3 && s.photometric == PHOTOMETRIC_SEPARATED ? 2 : channel) *
                                maxValue / 255;
                        const int bit = (x * perPixel + c) * s.bits;
                        if (s.bits == 64) { // a float of double precision over [0, 1]
                            // Level 65535 becomes 1.0 and 0 becomes 0.0, the usual range of
                            // floating-point grey.
                            const double d = double(v) / maxValue;
                            std::memcpy(&row[size_t(bit / 8)], &d, 8);
                        } else if (s.bits == 24) { // the 16-bit level widened, in this machine's order
                            // The high byte is repeated below the low one, so 0xABCD becomes
                            // 0xABCDAB and full scale stays full scale (0xFFFF to 0xFFFFFF). No
                            // native type has 24 bits, hence the bytes are placed one by one.
                            const uint32_t w = uint32_t(v) << 8 | uint32_t(v) >> 8;
                            for (int b = 0; b < 3; ++b)
                                row[size_t(bit / 8 + b)] = uint8_t(w >> (std::endian::native == std::endian::little ? 8 * b : 16 - 8 * b));
                        } else if (s.bits == 16) {
                            // libtiff expects multi-byte samples in the machine's own order, so
                            // unlike in PNG the value is copied as it lies in memory.
                            const uint16_t w = uint16_t(v);
                            std::memcpy(&row[size_t(bit / 8)], &w, 2);
                        } else if (s.bits == 8) {
                            row[size_t(bit / 8)] = uint8_t(v);
                        } else {
                            // Packed from the highest bits down; the clearing of the row above
                            // keeps bits of the previous row out.
                            row[size_t(bit / 8)] |= uint8_t(v << (8 - s.bits - bit % 8));
                        }
                    }
                // Rows go in rising order within a plane, which compressed strips require. A
                // failure ends the seed with an empty result.
                if (TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(plane)) < 0)
                    return false;
            }
        return true;
    });
}

void tiffSeeds(const Put& put)
{
    TiffSpec palette;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.samples = 1;
    palette.compression = COMPRESSION_LZW;
    put("tiff", "palette8-lzw", tiffOf(palette));
    // The same palette spec in 4 bits: the map shrinks to 16 entries and a row to 12 bytes, since
    // both follow from the depth.
    palette.bits = 4;
    palette.compression = COMPRESSION_PACKBITS;
    put("tiff", "palette4-packbits", tiffOf(palette));
    TiffSpec bilevel;
    bilevel.photometric = PHOTOMETRIC_MINISWHITE;
    bilevel.samples = 1;
    bilevel.bits = 1;
    bilevel.compression = COMPRESSION_CCITTFAX4;
    put("tiff", "bilevel-fax4", tiffOf(bilevel));
    TiffSpec gray16;
    gray16.photometric = PHOTOMETRIC_MINISBLACK;
    gray16.samples = 2;
    gray16.bits = 16;
    gray16.extraAlpha = EXTRASAMPLE_UNASSALPHA;
    gray16.compression = COMPRESSION_ADOBE_DEFLATE;
    put("tiff", "gray16-alpha-deflate", tiffOf(gray16));
    TiffSpec grayIcc;
    grayIcc.photometric = PHOTOMETRIC_MINISBLACK;
    grayIcc.samples = 1;
    grayIcc.icc = fixtures::grayProfile(1.0);
    put("tiff", "gray-icc", tiffOf(grayIcc));
    TiffSpec rgb16;
    rgb16.bits = 16;
    rgb16.samples = 4;
    // Declares the fourth sample as alpha already multiplied into the colours, unlike the 16-bit
    // grey seed, whose alpha is unassociated. RIGHTTOP is orientation 6, which swaps the sides
    // when the picture is shown.
    rgb16.extraAlpha = EXTRASAMPLE_ASSOCALPHA;
    rgb16.orientation = ORIENTATION_RIGHTTOP;
    rgb16.resolution = true;
    put("tiff", "rgba16-orientation-6-300dpi", tiffOf(rgb16));
    TiffSpec cmyk;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.samples = 4;
    put("tiff", "cmyk", tiffOf(cmyk));
    // The same picture once more, now plane by plane, so that both layouts of four inks are
    // covered.
    cmyk.planar = PLANARCONFIG_SEPARATE;
    put("tiff", "cmyk-planes", tiffOf(cmyk));
    TiffSpec jpeg;
    jpeg.photometric = PHOTOMETRIC_YCBCR;
    jpeg.compression = COMPRESSION_JPEG;
    put("tiff", "jpeg-ycbcr", tiffOf(jpeg));
    TiffSpec lab;
    lab.photometric = PHOTOMETRIC_CIELAB;
    lab.sampleFormat = SAMPLEFORMAT_UINT;
    put("tiff", "cielab", tiffOf(lab));
    TiffSpec profiled;
    profiled.icc = fixtures::linearSRGBProfile();
    profiled.orientation = ORIENTATION_BOTRIGHT;
    profiled.compression = COMPRESSION_LZW;
    put("tiff", "icc-linear-orientation-3", tiffOf(profiled));
    TiffSpec signedGray;
    signedGray.photometric = PHOTOMETRIC_MINISBLACK;
    signedGray.samples = 1;
    signedGray.bits = 16;
    // The stored bits are the same unsigned levels; only the tag differs. A reader that honours it
    // sees the upper half as negative: 65535 reads as -1.
    signedGray.sampleFormat = SAMPLEFORMAT_INT;
    put("tiff", "gray16-signed", tiffOf(signedGray));
    // Grey samples of depths that only their own branches read.
    const auto grayOf = [](uint16_t bits, uint16_t format) {
        // One grey channel; only depth and sample format vary, to reach the 24-bit and 64-bit
        // cases of the pixel loop in tiffOf.
        TiffSpec g;
        g.photometric = PHOTOMETRIC_MINISBLACK;
        g.samples = 1;
        g.bits = bits;
        g.sampleFormat = format;
        return tiffOf(g);
    };
    put("tiff", "gray24", grayOf(24, SAMPLEFORMAT_UINT));
    put("tiff", "gray-float64", grayOf(64, SAMPLEFORMAT_IEEEFP));
    put("tiff", "gray12-odd-tile-width", tiffWithOddTiles());
}

// ---- BMP --------------------------------------------------------------------------------

struct BmpSpec {
    int bpp = 24;
    int headerSize = 40;    // 12 (OS/2 core), 40, 108 (V4), 124 (V5)
    // 0 for plain pixels, 3 for red, green and blue masks, 6 for masks with alpha.
    uint32_t compression = 0;
    // In the order red, green, blue, alpha, matching the channel numbers of sample(). They shape
    // the pixels only when compression is not 0.
    uint32_t masks[4] = {0, 0, 0, 0};
    bool topDown = false;
};

// Lays the file out by hand: a 14-byte file header, the info header, masks where they stand apart,
// the palette, then the rows. All sizes are worked out first, because the file header states the
// total size and the offset of the pixels before either exists.
QByteArray bmpOf(const BmpSpec& s)
{
    const int paletteCount = s.bpp <= 8 ? 1 << s.bpp : 0;
    // The palette of the old OS/2 header has three bytes per colour; the later headers add a
    // fourth.
    const int entry = s.headerSize == 12 ? 3 : 4;
    // Masks follow the header only when it is 40 bytes long; the larger headers contain them.
    // There are three for compression 3 and four for 6.
    const bool masksAfter = s.headerSize == 40 && (s.compression == 3 || s.compression == 6);
    const int maskBytes = masksAfter ? (s.compression == 6 ? 16 : 12) : 0;
    // Rows are padded to a multiple of 4 bytes: 24 pixels of 1 bit take 3 bytes and are stored in
    // 4, while 24 pixels of 24 bits take 72 and need no padding.
    const int stride = (kW * s.bpp + 31) / 32 * 4;
    // For the 565 seed this is 14 + 40 + 12 = 66, for the plain 8-bit palette 14 + 40 + 256 * 4 =
    // 1078.
    const int offset = 14 + s.headerSize + maskBytes + paletteCount * entry;
    QByteArray b("BM");
    putLE(b, uint32_t(offset + stride * kH), 4);
    putLE(b, 0, 4);
    putLE(b, uint32_t(offset), 4);
    putLE(b, uint32_t(s.headerSize), 4);
    // The OS/2 header has 16-bit sides and no fields for compression or palette size, so
    // `compression` and a negative height cannot be expressed with it.
    if (s.headerSize == 12) {
        putLE(b, kW, 2);
        putLE(b, kH, 2);
        putLE(b, 1, 2);
        putLE(b, uint32_t(s.bpp), 2);
    } else {
        putLE(b, kW, 4);
        // A negative height, in two's complement, says that the rows run from the top down. The
        // row loop below follows the same flag.
        putLE(b, uint32_t(s.topDown ? -kH : kH), 4);
        putLE(b, 1, 2);
        putLE(b, uint32_t(s.bpp), 2);
        putLE(b, s.compression, 4);
        putLE(b, uint32_t(stride * kH), 4);
        putLE(b, 2835, 4);
        putLE(b, 2835, 4);
        putLE(b, uint32_t(paletteCount), 4);
        putLE(b, 0, 4);
        if (s.headerSize > 40) {
            for (uint32_t m : s.masks)
                putLE(b, m, 4);
            putLE(b, 0x73524742, 4); // 'sRGB'
            // The larger headers are filled with zeros to their stated size. 40 bytes, four masks
            // and the colour-space field make 60, so 48 are left for V4 and 64 for V5. Too few or
            // too many would shift the pixels away from `offset`.
            b += QByteArray(s.headerSize - 60, '\0');
        }
        if (masksAfter)
            for (int i = 0; i < maskBytes / 4; ++i)
                putLE(b, s.masks[i], 4);
    }
    // Stored as blue, green, red. The count is at least 2, so the division holds for 1-bit
    // pictures too.
    for (int i = 0; i < paletteCount; ++i) {
        b += char(i * 255 / (paletteCount - 1));
        b += char(255 - i * 255 / (paletteCount - 1));
        b += char(i % 2 ? 200 : 40);
        if (entry == 4)
            b += '\0';
    }
    // Scales v from 0..255 to the width of the mask and moves it into place. With mask 0x7E0 the
    // shift is 5 and the largest value 63, so 133 becomes 133 * 63 / 255 = 32, stored as 0x400. An
    // empty mask returns early, as counting the trailing zeros of 0 is undefined.
    auto channelValue = [&](uint32_t mask, int v) -> uint32_t {
        if (!mask)
            return 0;
        const int shift = __builtin_ctz(mask);
        const uint32_t top = mask >> shift;
        return (uint32_t(v) * top / 255) << shift;
    };
    for (int row = 0; row < kH; ++row) {
        // BMP rows normally start with the bottom one: the first row in the file is then y = 15.
        const int y = s.topDown ? row : kH - 1 - row;
        // Starts as zeros both for the ORed palette indices and for the padding at the end of the
        // row.
        QByteArray line(stride, '\0');
        for (int x = 0; x < kW; ++x) {
            const int bit = x * s.bpp;
            if (s.bpp <= 8) {
                const int index = (x + y) % paletteCount;
                line[bit / 8] = char(uint8_t(line[bit / 8]) | uint8_t(index << (8 - s.bpp - bit % 8)));
            } else if (s.bpp == 24) {
                line[bit / 8] = char(sample(x, y, 2));
                line[bit / 8 + 1] = char(sample(x, y, 1));
                line[bit / 8 + 2] = char(sample(x, y, 0));
            } else {
                uint32_t v = 0;
                // Uncompressed 16-bit pixels have fixed masks of 5 bits each, with the top bit
                // unused. Uncompressed 32-bit pixels leave the highest byte 0, and other
                // compressions go through the spec's masks.
                if (s.compression == 0 && s.bpp == 16)
                    v = channelValue(0x7C00, sample(x, y, 0)) | channelValue(0x3E0, sample(x, y, 1)) |
                        channelValue(0x1F, sample(x, y, 2));
                else if (s.compression == 0)
                    v = uint32_t(sample(x, y, 0)) << 16 | uint32_t(sample(x, y, 1)) << 8 | uint32_t(sample(x, y, 2));
                else
                    for (int c = 0; c < 4; ++c)
                        v |= channelValue(s.masks[c], sample(x, y, c));
                for (int k = 0; k < s.bpp / 8; ++k)
                    line[bit / 8 + k] = char((v >> (8 * k)) & 0xFF);
            }
        }
        b += line;
    }
    return b;
}

void bmpSeeds(const Put& put)
{
    for (int bpp : {1, 4, 8}) {
        BmpSpec s;
        s.bpp = bpp;
        char name[32];
        std::snprintf(name, sizeof name, "palette%d", bpp);
        put("bmp", name, bmpOf(s));
    }
    BmpSpec core;
    core.headerSize = 12;
    put("bmp", "os2-core-24", bmpOf(core));
    core.bpp = 8;
    put("bmp", "os2-core-palette8", bmpOf(core));
    BmpSpec rgb555;
    rgb555.bpp = 16;
    rgb555.topDown = true;
    put("bmp", "rgb555-top-down", bmpOf(rgb555));
    BmpSpec rgb565;
    rgb565.bpp = 16;
    rgb565.compression = 3;
    rgb565.masks[0] = 0xF800;
    rgb565.masks[1] = 0x7E0;
    rgb565.masks[2] = 0x1F;
    put("bmp", "bitfields565", bmpOf(rgb565));
    BmpSpec argb;
    argb.bpp = 32;
    argb.compression = 6;
    argb.masks[0] = 0xFF0000;
    argb.masks[1] = 0xFF00;
    argb.masks[2] = 0xFF;
    argb.masks[3] = 0xFF000000;
    put("bmp", "alpha-bitfields", bmpOf(argb));
    // The masks now lie inside the 108-byte header, where an alpha mask has a place of its own, so
    // compression 3 is enough. masksAfter becomes false and nothing is written twice.
    argb.headerSize = 108;
    argb.compression = 3;
    put("bmp", "v4-alpha-mask", bmpOf(argb));
    BmpSpec xrgb;
    xrgb.bpp = 32;
    put("bmp", "rgb32-no-alpha", bmpOf(xrgb));
    BmpSpec argb4444;
    argb4444.bpp = 16;
    argb4444.headerSize = 124;
    argb4444.compression = 3;
    argb4444.masks[0] = 0xF00;
    argb4444.masks[1] = 0xF0;
    argb4444.masks[2] = 0xF;
    argb4444.masks[3] = 0xF000;
    put("bmp", "v5-argb4444", bmpOf(argb4444));
}

// ---- WebP -------------------------------------------------------------------------------

QByteArray riffChunk(const char* type, const QByteArray& body)
{
    // The size field counts the body without its padding, yet the next chunk must start at an even
    // offset: a 5-byte body states 5 and takes 8 + 5 + 1 = 14 bytes.
    QByteArray c(type, 4);
    putLE(c, uint32_t(body.size()), 4);
    c += body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

QByteArray riffWebP(const QByteArray& chunks)
{
    // The stated size covers everything after itself: the 4 bytes of \"WEBP\" and the chunks.
    QByteArray b("RIFF");
    putLE(b, uint32_t(chunks.size() + 4), 4);
    return b + "WEBP" + chunks;
}

// The image chunks (after the RIFF header and any VP8X) of a small encoded picture.
QByteArray webpFrame(bool lossless, int w, int h)
{
    // Rows are stored without gaps, so the stride passed to the encoder is w * 4. The extent comes
    // from the caller, as an animation frame is smaller than its canvas.
    std::vector<uint8_t> rgba(size_t(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                rgba[size_t((y * w + x) * 4 + c)] = uint8_t(sample(x, y, c));
    uint8_t* out = nullptr;
    const size_t n = lossless ? WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out)
                              : WebPEncodeRGBA(rgba.data(), w, h, w * 4, 70, &out);
    // The picture is copied before the encoder's buffer is released. A failed encoding reports
    // size 0 and ends as an empty array.
    QByteArray file(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    // A lossy picture with alpha comes in a VP8X container (18 bytes) with ALPH before VP8.
    return file.mid(file.mid(12, 4) == "VP8X" ? 30 : 12);
}

// The extended header that must come first when a file has a profile, metadata, alpha or
// animation. The flags have to agree with the chunks the caller adds after it. Sides are stored
// less one in 3 bytes, so 24 is written as 23.
QByteArray vp8x(uint8_t flags, int w, int h)
{
    QByteArray body;
    body += char(flags);
    body += QByteArray(3, '\0');
    putLE(body, uint32_t(w - 1), 3);
    putLE(body, uint32_t(h - 1), 3);
    return riffChunk("VP8X", body);
}

// Offsets are stored halved, so x and y must be even: (4, 2) is written as (2, 1). The 16 bytes of
// frame fields are followed by the image chunks, nested in the same ANMF chunk and counted in its
// size.
QByteArray animationFrame(int x, int y, int w, int h, uint8_t flags, const QByteArray& image)
{
    QByteArray body;
    putLE(body, uint32_t(x / 2), 3);
    putLE(body, uint32_t(y / 2), 3);
    putLE(body, uint32_t(w - 1), 3);
    putLE(body, uint32_t(h - 1), 3);
    putLE(body, 100, 3);
    body += char(flags);
    return riffChunk("ANMF", body + image);
}

void webpSeeds(const Put& put)
{
    // The bits of the VP8X flags byte; they are combined to name what each file contains. The
    // format wants the profile before the image data and EXIF after it, which is the order of the
    // sums below.
    constexpr uint8_t kICC = 0x20, kAlpha = 0x10, kExif = 0x08, kAnimation = 0x02;
    put("webp", "icc-exif-lossless",
        riffWebP(vp8x(kICC | kAlpha | kExif, kW, kH) + riffChunk("ICCP", fixtures::linearSRGBProfile()) +
                 webpFrame(true, kW, kH) + riffChunk("EXIF", exifTIFF(6))));
    put("webp", "icc-gray-lossy-alpha",
        riffWebP(vp8x(kICC | kAlpha, kW, kH) + riffChunk("ICCP", fixtures::grayProfile(2.2)) + webpFrame(false, kW, kH)));
    QByteArray anim;
    // The animation's own chunk: four bytes of background colour, then a loop count, where 0
    // repeats without end. The second frame's flags 0x03 mean that it replaces the pixels under it
    // instead of blending and is cleared to the background afterwards.
    putLE(anim, 0xFF808080, 4);
    putLE(anim, 0, 2);
    put("webp", "animation",
        riffWebP(vp8x(kAnimation | kAlpha, kW, kH) + riffChunk("ANIM", anim) +
                 animationFrame(0, 0, kW, kH, 0, webpFrame(true, kW, kH)) +
                 animationFrame(4, 2, 12, 8, 0x03, webpFrame(false, 12, 8))));
}

// ---- JPEG 2000 --------------------------------------------------------------------------

struct J2kSink {
    QByteArray bytes;
    // Kept apart from the array's size, because the encoder goes back to fill in box lengths it
    // could not know earlier.
    qint64 position = 0;
};

// Writes at the current position, over existing bytes or past the end. With 500 bytes held and the
// position at 40, writing 4 leaves the size at 500; the array grows only when the write reaches
// past it.
OPJ_SIZE_T j2kWrite(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* s = static_cast<J2kSink*>(user);
    if (s->position + qint64(n) > s->bytes.size())
        s->bytes.resize(s->position + qint64(n));
    std::memcpy(s->bytes.data() + s->position, buffer, n);
    s->position += qint64(n);
    return n;
}

// Moves without growing the array; the next write makes the room. Returning n tells OpenJPEG that
// the whole skip succeeded.
OPJ_OFF_T j2kSkip(OPJ_OFF_T n, void* user)
{
    static_cast<J2kSink*>(user)->position += n;
    return n;
}

OPJ_BOOL j2kSeek(OPJ_OFF_T n, void* user)
{
    static_cast<J2kSink*>(user)->position = n;
    return OPJ_TRUE;
}

// The JP2 file with its colour box replaced by one that carries the profile (the library's
// encoder cannot write one).
QByteArray withProfile(QByteArray jp2, const QByteArray& icc)
{
    // A box starts with its 4-byte size, so it begins 4 before its type. A type that is not found
    // gives -1 - 4 = -5, which the check below turns into an empty result.
    const qsizetype header = jp2.indexOf("jp2h") - 4, colour = jp2.indexOf("colr") - 4;
    if (header < 0 || colour < header)
        return {};
    auto be32At = [&](qsizetype at) {
        return uint32_t(uint8_t(jp2[at])) << 24 | uint32_t(uint8_t(jp2[at + 1])) << 16 |
               uint32_t(uint8_t(jp2[at + 2])) << 8 | uint32_t(uint8_t(jp2[at + 3]));
    };
    const uint32_t oldSize = be32At(colour), headerSize = be32At(header);
    QByteArray box;
    // The new box is 8 bytes of size and type, 3 of method, precedence and approximation, and the
    // profile.
    putBE(box, uint32_t(8 + 3 + icc.size()), 4);
    box += "colr";
    box += char(2); // method: a restricted profile
    box += char(0);
    box += char(0);
    box += icc;
    jp2.replace(colour, qsizetype(oldSize), box);
    QByteArray size;
    // The colour box lies inside the header box, whose size must change by the same amount. With a
    // header of 45 bytes, an old colour box of 15 and a new one of 511, it becomes 541. The header
    // starts before the replaced part, so its offset still holds.
    putBE(size, uint32_t(headerSize - oldSize + uint32_t(box.size())), 4);
    return jp2.replace(header, 4, size);
}

// The JP2 file with the colour space its colour box enumerates replaced: the encoder states
// none for CMYK, which readers take from the enumeration (12).
QByteArray withEnumeratedSpace(QByteArray jp2, uint32_t space)
{
    const qsizetype at = jp2.indexOf("colr");
    // The box type, then the method (1: enumerated), precedence and approximation, then the space.
    if (at < 0 || at + 11 > jp2.size() || jp2[at + 4] != 1)
        return {};
    // Written over the old value, highest byte first; no box changes size, so no length needs
    // mending.
    for (int i = 0; i < 4; ++i)
        jp2[at + 7 + i] = char(space >> (24 - 8 * i));
    return jp2;
}

struct J2kSpec {
    bool codestream = false; // bare J2K, else a JP2 file
    int components = 3;
    int precision = 8;
    bool sign = false;
    int chromaStep = 1;      // components after the first sampled every this many pixels
    OPJ_COLOR_SPACE space = OPJ_CLRSPC_SRGB;
    bool tiled = false;
    // Counts the full size too: 3 means two halvings, from 24 by 16 to 12 by 8 and 6 by 4.
    int resolutions = 3;
    QByteArray icc;
};

// Builds an OpenJPEG image from the spec and encodes it into a J2kSink through the three stream
// callbacks. A profile is put in afterwards by withProfile, which needs the JP2 boxes, so `icc`
// goes with a JP2 file and not with a bare codestream.
QByteArray j2kOf(const J2kSpec& s)
{
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    // One quality layer with rate 0 asks for lossless coding.
    p.tcp_numlayers = 1;
    p.tcp_rates[0] = 0;
    p.cp_disto_alloc = 1;
    p.numresolution = s.resolutions;
    if (s.tiled) {
        p.tile_size_on = OPJ_TRUE;
        // Tiles of 16 by 16 split the picture into two, the second only 8 pixels wide.
        p.cp_tdx = p.cp_tdy = 16;
    }
    std::vector<opj_image_cmptparm_t> parts(size_t(s.components));
    for (int c = 0; c < s.components; ++c) {
        opj_image_cmptparm_t& part = parts[size_t(c)];
        std::memset(&part, 0, sizeof part);
        // Only components 1 and 2 are thinned out; the first and an alpha or fourth ink stay at
        // full size. The sides are rounded up so that the last column and row keep a sample.
        part.dx = part.dy = OPJ_UINT32(c > 0 && c < 3 ? s.chromaStep : 1);
        part.w = OPJ_UINT32((kW + int(part.dx) - 1) / int(part.dx));
        part.h = OPJ_UINT32((kH + int(part.dy) - 1) / int(part.dy));
        part.prec = OPJ_UINT32(s.precision);
        part.sgnd = s.sign;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(s.components), parts.data(), s.space);
    if (!image)
        return {};
    // opj_image_create does not set the picture's extent from the components, and the encoder
    // needs it.
    image->x0 = image->y0 = 0;
    image->x1 = kW;
    image->y1 = kH;
    const int maxValue = (1 << s.precision) - 1;
    for (int c = 0; c < s.components; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        for (OPJ_UINT32 y = 0; y < comp.h; ++y)
            for (OPJ_UINT32 x = 0; x < comp.w; ++x) {
                // Back to the picture's own coordinates, so a thinned component shows the same
                // ramps: with a step of 2, its sample 5 is taken at pixel 10.
                const int px = int(x * comp.dx), py = int(y * comp.dy);
                const int v = (s.components <= 2 && c == 0 ? gray(px, py) : sample(px, py, std::min(c, 3))) *
                              maxValue / 255;
                // Signed components are centred on zero: at 12 bits 0..4095 becomes -2048..2047.
                comp.data[y * comp.w + x] = s.sign ? v - (maxValue + 1) / 2 : v;
            }
    }
    // Marks the last of two or four components as alpha, except in CMYK, where the fourth is an
    // ink.
    if (s.components == 2 || s.components == 4)
        image->comps[s.components - 1].alpha = s.space == OPJ_CLRSPC_CMYK ? 0 : 1;
    opj_codec_t* codec = opj_create_compress(s.codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    J2kSink sink;
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, j2kWrite);
    opj_stream_set_skip_function(stream, j2kSkip);
    opj_stream_set_seek_function(stream, j2kSeek);
    // Each step runs only if the ones before it succeeded, a missing codec included. Whatever the
    // outcome, stream, codec and image are released below, and a failure gives an empty array.
    const bool ok = codec && opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? (s.icc.isEmpty() ? sink.bytes : withProfile(sink.bytes, s.icc)) : QByteArray();
}

void jp2Seeds(const Put& put)
{
    J2kSpec gray16;
    gray16.codestream = true;
    gray16.components = 1;
    gray16.precision = 16;
    gray16.space = OPJ_CLRSPC_GRAY;
    put("jp2", "codestream-gray16", j2kOf(gray16));
    J2kSpec grayAlpha;
    grayAlpha.components = 2;
    grayAlpha.precision = 4;
    grayAlpha.space = OPJ_CLRSPC_GRAY;
    put("jp2", "gray4-alpha", j2kOf(grayAlpha));
    J2kSpec subsampled;
    // With a step of 2 the chroma components are 12 by 8 beside a luma of 24 by 16.
    subsampled.chromaStep = 2;
    subsampled.space = OPJ_CLRSPC_SYCC;
    put("jp2", "sycc-subsampled", j2kOf(subsampled));
    J2kSpec cmyk;
    cmyk.components = 4;
    cmyk.space = OPJ_CLRSPC_CMYK;
    put("jp2", "cmyk", j2kOf(cmyk));
    put("jp2", "cmyk-enumerated", withEnumeratedSpace(j2kOf(cmyk), 12));
    J2kSpec tiled;
    tiled.tiled = true;
    tiled.resolutions = 2;
    tiled.components = 4;
    tiled.precision = 12;
    tiled.sign = true;
    put("jp2", "tiled-signed12-alpha", j2kOf(tiled));
    J2kSpec profiled;
    profiled.icc = fixtures::linearSRGBProfile();
    put("jp2", "icc-linear", j2kOf(profiled));
}

// ---- HEIF and AVIF ----------------------------------------------------------------------

QByteArray heifOf(heif_compression_format format, bool alpha, const QByteArray& icc, const QByteArray& exif,
                  int bitDepth)
{
    // Each stage runs only when the one before succeeded, and a failure, such as a libheif without
    // an encoder for the format, leaves `bytes` empty. The objects start as null so that the end
    // can release just those that were made.
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    QByteArray bytes;
    const bool high = bitDepth > 8;
    const heif_chroma chroma = high ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    if (heif_context_get_encoder_for_format(ctx, format, &encoder).code == heif_error_Ok &&
        heif_image_create(kW, kH, heif_colorspace_RGB, chroma, &image).code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, kW, kH, bitDepth).code == heif_error_Ok) {
        // libheif chooses the row length, which may exceed the pixels' own, so rows are addressed
        // by stride and not by width.
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const int channels = alpha ? 4 : 3;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < channels; ++c) {
                    const int v = sample(x, y, c);
                    if (high) {
                        // More than 8 bits means two bytes per sample holding the level in the low
                        // bits: at 10 bits 133 becomes 133 * 1023 / 255 = 533.
                        const uint16_t w = uint16_t(v * ((1 << bitDepth) - 1) / 255);
                        std::memcpy(plane + y * stride + (x * channels + c) * 2, &w, 2);
                    } else {
                        plane[y * stride + x * channels + c] = uint8_t(v);
                    }
                }
        // Has to be attached before encoding, since the encoder takes the profile from the image.
        if (!icc.isEmpty())
            heif_image_set_raw_color_profile(image, "prof", icc.constData(), size_t(icc.size()));
        heif_encoder_set_lossy_quality(encoder, 50);
        // libheif hands the finished file to this callback, which appends it to the byte array
        // passed as user data.
        heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                               static_cast<QByteArray*>(user)->append(static_cast<const char*>(data),
                                                                      qsizetype(size));
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        heif_image_handle* handle = nullptr;
        if (heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code == heif_error_Ok) {
            // EXIF belongs to an encoded item, so it can be added only once the handle exists, and
            // must be added before the file is written.
            if (!exif.isEmpty())
                heif_context_add_exif_metadata(ctx, handle, exif.constData(), int(exif.size()));
            heif_image_handle_release(handle);
            heif_context_write(ctx, &writer, &bytes);
        }
    }
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(ctx);
    return bytes;
}

// The size counts the 8 bytes of size and type as well, so nested calls give right sizes from the
// inside out.
QByteArray isoBox(const char* type, const QByteArray& body)
{
    QByteArray b;
    putBE(b, uint32_t(body.size() + 8), 4);
    return b + QByteArray(type, 4) + body;
}

// A box whose body begins with a version byte and 3 bytes of flags. Its children or fields
// therefore start 12 bytes after the box does.
QByteArray fullBox(const char* type, uint8_t version, uint32_t flags, const QByteArray& body)
{
    QByteArray head;
    head += char(version);
    putBE(head, flags, 3);
    return isoBox(type, head + body);
}

// The body of the first box of `type` among the boxes in [from, to); empty when there is none.
QByteArray childBody(const QByteArray& b, qsizetype from, qsizetype to, const char* type, qsizetype* at = nullptr)
{
    // Steps from box to box without entering them. A size below 8 or one past the end stops the
    // search; this also ensures that each step moves forward. `at` receives the body's offset in b
    // and keeps its old value when nothing is found.
    while (from + 8 <= to) {
        const qsizetype size = qsizetype(uint8_t(b[from])) << 24 | qsizetype(uint8_t(b[from + 1])) << 16 |
                               qsizetype(uint8_t(b[from + 2])) << 8 | qsizetype(uint8_t(b[from + 3]));
        if (size < 8 || from + size > to)
            return {};
        if (b.mid(from + 4, 4) == type) {
            if (at)
                *at = from + 8;
            return b.mid(from + 8, size - 8);
        }
        from += size;
    }
    return {};
}

// A file whose primary picture is derived from two copies of the one coded picture of `single`
// (as libheif wrote it): a grid of one row of two tiles cropped to 40 pixels wide, or an overlay
// that places the second copy over the first on a larger canvas.
QByteArray derivedHeif(const QByteArray& single, bool av1, bool overlay)
{
    // The whole mdat body is taken as the coded picture, so `single` must hold nothing else there:
    // no alpha, no EXIF.
    const QByteArray mdat = childBody(single, 0, single.size(), "mdat");
    qsizetype metaAt = 0;
    const QByteArray meta = childBody(single, 0, single.size(), "meta", &metaAt);
    qsizetype iprpAt = 0, ipcoAt = 0;
    // meta is a full box, so its children begin 4 bytes into its body. When a box is missing, the
    // ranges searched after it are empty and the check on config below ends the work.
    const QByteArray iprp = childBody(single, metaAt + 4, metaAt + meta.size(), "iprp", &iprpAt);
    const QByteArray ipco = childBody(single, iprpAt, iprpAt + iprp.size(), "ipco", &ipcoAt);
    const char* configType = av1 ? "av1C" : "hvcC";
    const QByteArray config = childBody(single, ipcoAt, ipcoAt + ipco.size(), configType);
    if (mdat.isEmpty() || config.isEmpty())
        return {};
    // The grid's two tiles are 48 wide together and are cropped to 40. The overlay puts the second
    // copy at (16, 14), where it ends at (40, 30), just in the canvas's far corner.
    const int canvasW = 40, canvasH = overlay ? 30 : kH;
    QByteArray description;
    if (overlay) {
        description += char(0); // version
        description += char(0); // flags: 16-bit fields
        for (int i = 0; i < 4; ++i)
            putBE(description, 0xFFFF, 2); // fill: opaque white
        putBE(description, uint32_t(canvasW), 2);
        putBE(description, uint32_t(canvasH), 2);
        putBE(description, 0, 2);
        putBE(description, 0, 2);
        putBE(description, 16, 2);
        putBE(description, 14, 2);
    } else {
        description += char(0);
        description += char(0);
        description += char(0); // rows - 1
        description += char(1); // columns - 1
        putBE(description, uint32_t(canvasW), 2);
        putBE(description, uint32_t(canvasH), 2);
    }
    const QByteArray itemType = av1 ? "av01" : "hvc1";
    // An item entry: id, no protection, the type and an empty name. The coded copies are hidden,
    // so that a reader offers only the derived picture.
    auto infe = [](int id, const QByteArray& type, bool hidden) {
        QByteArray body;
        putBE(body, uint32_t(id), 2);
        putBE(body, 0, 2);
        return fullBox("infe", 2, hidden ? 1 : 0, body + type + QByteArray(1, '\0'));
    };
    QByteArray iinfBody;
    putBE(iinfBody, 3, 2);
    iinfBody += infe(1, itemType, true) + infe(2, itemType, true) + infe(3, overlay ? "iovl" : "grid", false);
    QByteArray reference;
    // Item 3 is derived from two items, 1 and 2. Their order matters: it gives the place in the
    // grid and, in the overlay, which copy lies on top.
    putBE(reference, 3, 2);
    putBE(reference, 2, 2);
    putBE(reference, 1, 2);
    putBE(reference, 2, 2);
    auto ispe = [](int w, int h) {
        QByteArray body;
        putBE(body, uint32_t(w), 4);
        putBE(body, uint32_t(h), 4);
        return fullBox("ispe", 0, 0, body);
    };
    QByteArray associations;
    putBE(associations, 3, 4);
    // Properties are named by their place in ipco, counted from 1: the coding configuration, the
    // coded picture's size, the canvas size. The coded items take 1 and 2, the derived one 3.
    // Reordering ipco below would need new numbers here.
    for (int id = 1; id <= 3; ++id) {
        putBE(associations, uint32_t(id), 2);
        if (id < 3) {
            associations += char(2);
            associations += char(0x81); // the coding configuration, essential
            associations += char(2);
        } else {
            associations += char(1);
            associations += char(3);
        }
    }
    const QByteArray properties =
        isoBox("iprp", isoBox("ipco", isoBox(configType, config) + ispe(kW, kH) + ispe(canvasW, canvasH)) +
                           fullBox("ipma", 0, 0, associations));
    // Four zero bytes, the handler type, then 12 reserved bytes and an empty name.
    QByteArray handler(4, '\0');
    handler += "pict";
    handler += QByteArray(13, '\0');
    QByteArray primary;
    putBE(primary, 3, 2);
    // The tiles' bytes in the file (construction method 0), the derivation in idat (method 1).
    auto metaOf = [&](uint32_t codedAt) {
        QByteArray iloc;
        iloc += char(0x44); // offsets and lengths of 4 bytes
        iloc += char(0x00); // no base offset, no index
        putBE(iloc, 3, 2);
        // Both coded items point at the same bytes, so the picture is stored once. Each has one
        // extent; the derived item's offset counts from the start of idat, the others' from the
        // start of the file.
        for (int id = 1; id <= 3; ++id) {
            putBE(iloc, uint32_t(id), 2);
            putBE(iloc, id == 3 ? 1 : 0, 2);
            putBE(iloc, 0, 2);
            putBE(iloc, 1, 2);
            putBE(iloc, id == 3 ? 0 : codedAt, 4);
            putBE(iloc, uint32_t(id == 3 ? description.size() : mdat.size()), 4);
        }
        return fullBox("meta", 0, 0,
                       fullBox("hdlr", 0, 0, handler) + fullBox("pitm", 0, 0, primary) +
                           fullBox("iloc", 1, 0, iloc) + fullBox("iinf", 0, 0, iinfBody) +
                           fullBox("iref", 0, 0, isoBox("dimg", reference)) + properties +
                           isoBox("idat", description));
    };
    QByteArray brands = av1 ? "avif" : "heic";
    brands += QByteArray(4, '\0');
    brands += QByteArray("mif1") + (av1 ? "avif" : "heic") + "miaf";
    const QByteArray ftyp = isoBox("ftyp", brands);
    // The offset of the coded bytes depends on the size of the box that states it. The offset
    // field is 4 bytes wide whatever its value, so a first pass with 0 gives the true size; the 8
    // added below are mdat's own header.
    const qsizetype metaSize = metaOf(0).size();
    return ftyp + metaOf(uint32_t(ftyp.size() + metaSize + 8)) + isoBox("mdat", mdat);
}

void heifSeeds(const Put& put)
{
    heif_init(nullptr);
    // The TIFF block is preceded by the 6-byte EXIF mark; the length is given because the mark
    // ends in two NULs.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + exifTIFF(6);
    put("heif", "icc-exif", heifOf(heif_compression_HEVC, false, fixtures::linearSRGBProfile(), exif, 8));
    put("heif", "alpha-10bit", heifOf(heif_compression_HEVC, true, {}, {}, 10));
    put("avif", "icc-exif", heifOf(heif_compression_AV1, false, fixtures::linearSRGBProfile(), exif, 8));
    for (bool av1 : {false, true}) {
        // No alpha, profile or EXIF, as derivedHeif needs the coded picture alone in mdat. If the
        // encoder is missing, `single` is empty and so are both derived files.
        const QByteArray single = heifOf(av1 ? heif_compression_AV1 : heif_compression_HEVC, false, {}, {}, 8);
        put(av1 ? "avif" : "heif", "grid-cropped", derivedHeif(single, av1, false));
        put(av1 ? "avif" : "heif", "overlay", derivedHeif(single, av1, true));
    }
}

// ---- PDF and EPS ------------------------------------------------------------------------

// A PDF of the objects given (numbered from 1, the first the catalog), with its cross-reference
// table and trailer.
QByteArray pdfOf(const std::vector<QByteArray>& objects)
{
    // The line of bytes above 127 is the usual sign that a PDF holds binary data.
    QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, as the cross-reference table must give the exact
        // byte where \"N 0 obj\" begins. The first is at 15, after the two header lines.
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count includes entry 0, the head of the free list, which each table must have; hence one
    // more than the objects.
    pdf += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    // An entry must be exactly 20 bytes, so the offset is filled up to 10 digits and a blank
    // stands before the line end.
    for (qsizetype at : offsets)
        pdf += QByteArray::number(qlonglong(at)).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    return pdf;
}

QByteArray pdfStream(const QByteArray& dictionary, const QByteArray& data)
{
    // The length covers the data alone, without the line break before endstream.
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

void documentSeeds(const Put& put)
{
    const QByteArray drawing = "0.9 0.2 0.1 rg 10 10 100 60 re f 0 0 1 RG 4 w 20 20 m 150 90 l S";
    // References such as \"3 0 R\" name an object by its place in this list, counted from 1;
    // inserting one means renumbering those after it.
    put("pdf", "one-page",
        pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 160 100] /Contents 4 0 R >>",
               pdfStream({}, drawing)}));
    // An image drawn over the page, which is turned, cropped and offset; a second page.
    QByteArray pixels;
    // 4 by 4 RGB pixels, 48 bytes, which must match the width, height and depth stated in the
    // image's dictionary.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            pixels += char(x * 80);
            pixels += char(y * 80);
            pixels += char(128);
        }
    // The media box starts at negative coordinates and the crop box shows 200 by 120 of it, which
    // the turn by 90 degrees makes 120 by 200. Object 5 is the image and 6 the second page.
    put("pdf", "turned-cropped-image-two-pages",
        pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [-20 -10 300 200] /CropBox [0 0 200 120] /Rotate 90 "
               "/Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
               pdfStream({}, drawing + " q 120 0 0 80 30 20 cm /Im Do Q"),
               pdfStream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8",
                         pixels),
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 500] /Contents 7 0 R >>",
               pdfStream({}, "0 1 0 rg 0 0 50 250 re f")}));
    // EPS: plain text, and the binary header that wraps the program of a preview-carrying file.
    const QByteArray eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n"
                           "1 0 0 setrgbcolor 0 0 40 30 rectfill showpage\n%%EOF\n";
    put("pdf", "eps-text", eps);
    // The header is 30 bytes: the mark, the program's offset (30, directly after the header) and
    // length, four zero fields for previews that are absent, and two bytes of 0xFF in place of a
    // checksum.
    QByteArray binary("\xC5\xD0\xD3\xC6", 4);
    putLE(binary, 30, 4);
    putLE(binary, uint32_t(eps.size()), 4);
    putLE(binary, 0, 4);
    putLE(binary, 0, 4);
    putLE(binary, 0, 4);
    putLE(binary, 0, 4);
    binary += "\xFF\xFF";
    put("pdf", "eps-binary-header", binary + eps);
}

// ---- the budget's edges -----------------------------------------------------------------

QByteArray pngWithExtent(QByteArray png, uint32_t w, uint32_t h)
{
    // IHDR's width and height, then its CRC over type and body.
    QByteArray extent;
    // The sides lie at byte 16, after the 8-byte signature and IHDR's length and type. The
    // checksum covers 17 bytes from 12 on (4 of type, 13 of body) and is stored at 29. Without a
    // new one a reader would stop at the damaged chunk and never judge the size.
    putBE(extent, w, 4);
    putBE(extent, h, 4);
    png.replace(16, 8, extent);
    QByteArray crc;
    putBE(crc, fixtures::crc32(png.mid(12, 17)), 4);
    return png.replace(29, 4, crc);
}

QByteArray jpegWithExtent(QByteArray jpeg, int w, int h)
{
    // Walks the segments after the 2-byte start marker; a segment's length counts its own two
    // bytes but not the marker, hence 2 + length. In a frame header (0xC0 to 0xC2) the height and
    // then the width follow at byte 5, after marker, length and precision. No such header gives an
    // empty result.
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        const auto marker = uint8_t(jpeg[at + 1]);
        const int length = uint8_t(jpeg[at + 2]) << 8 | uint8_t(jpeg[at + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            QByteArray extent;
            putBE(extent, uint32_t(h), 2);
            putBE(extent, uint32_t(w), 2);
            return jpeg.replace(at + 5, 4, extent);
        }
        at += 2 + length;
    }
    return {};
}

QByteArray gifWithExtent(QByteArray gif, int w, int h)
{
    // The size is stated twice, for the screen at byte 6 and in the image descriptor, whose sides
    // follow the separator and two 16-bit offsets. Both are changed, so that screen and frame
    // agree.
    QByteArray extent;
    putLE(extent, uint32_t(w), 2);
    putLE(extent, uint32_t(h), 2);
    gif.replace(6, 4, extent);
    const qsizetype descriptor = gif.indexOf(',', 13);
    return descriptor < 0 ? QByteArray() : gif.replace(descriptor + 5, 4, extent);
}

QByteArray bmpWithExtent(QByteArray bmp, int w, int h)
{
    // The sides lie at byte 18, after the 14-byte file header and the info header's size. This
    // holds for headers with 32-bit sides, not for the 12-byte OS/2 one.
    QByteArray extent;
    putLE(extent, uint32_t(w), 4);
    putLE(extent, uint32_t(h), 4);
    return bmp.replace(18, 8, extent);
}

} // namespace

// The seeds for the decoders' paths; those for the pixel budget come from budgetSeeds, which has
// to be called on its own.
void featureSeeds(const Put& put)
{
    pngSeeds(put);
    jpegSeeds(put);
    gifSeeds(put);
    tiffSeeds(put);
    bmpSeeds(put);
    webpSeeds(put);
    jp2Seeds(put);
    heifSeeds(put);
    documentSeeds(put);
}

// Gives each format's intact picture first, then, for four formats, the same file with only its
// stated size raised. Those keep the few hundred pixels of data they had, so the files stay tiny
// and the refusal must come from the header.
void budgetSeeds(const Put& put)
{
    const auto picture = fixtures::gradient(kW, kH);
    using T = NSBitmapImageFileType;
    const QByteArray png = fixtures::encoded(*picture, T::PNG), jpeg = fixtures::encoded(*picture, T::JPEG);
    const QByteArray gif = fixtures::encoded(*picture, T::GIF), bmp = fixtures::encoded(*picture, T::BMP);
    put("budget", "png", png);
    put("budget", "jpeg", jpeg);
    put("budget", "gif", gif);
    put("budget", "bmp", bmp);
    put("budget", "tiff", fixtures::encoded(*picture, T::TIFF));
    put("budget", "jp2", fixtures::encoded(*picture, T::JPEG2000));
    put("budget", "webp", riffWebP(webpFrame(true, kW, kH)));
    put("budget", "heif", heifOf(heif_compression_HEVC, true, {}, {}, 8));
    // One row past the budget of 2^28 pixels, and (JPEG) one column.
    put("budget", "png-past-the-budget", pngWithExtent(png, 16384, 16385));
    // 16384 * 16384 is exactly 2^28, so one more column of 16384 pixels is over it.
    put("budget", "jpeg-past-the-budget", jpegWithExtent(jpeg, 16385, 16384));
    // GIF sides have 16 bits: at the full width of 65535, 4096 rows make 268431360 pixels, just
    // under 2^28 (268435456), and the 4097th row goes over.
    put("budget", "gif-past-the-budget", gifWithExtent(gif, 65535, 4097));
    put("budget", "bmp-past-the-budget", bmpWithExtent(bmp, 16384, 16385));
}

} // namespace fuzzseeds
