#pragma once
// Files of the variants real-world writers produce, made on the fly: HEIF/AVIF whose boxes are
// edited after libheif wrote them, monochrome AVIF, floating-point TIFF, run-length BMP. The
// fuzz seeds of these variants are made by the same code.
#include <QByteArray>
#include <QByteArrayList>
#include <array>
#include <functional>
#include <libheif/heif.h>
#include <vector>

namespace fixtures {

using RGB = std::array<int, 3>;

// An opaque picture of 8-bit RGB samples, top row first.
struct RGBPicture {
    int width = 0, height = 0;
    std::vector<RGB> pixels;
    RGBPicture(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h)) {}
    const RGB& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    RGB& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    void fill(const std::function<RGB(int, int)>& colour);
};

// One transformative property of a HEIF item, as its box and as what it does to a picture.
struct HeifTransform {
    QByteArray box;
    std::function<RGBPicture(const RGBPicture&)> applied;
    // 'irot': turned anticlockwise by the angle (90, 180, 270).
    static HeifTransform rotation(int degrees);
    // 'imir': axis 0 swaps top and bottom, axis 1 left and right (as cameras and the
    // amended standard mean it).
    static HeifTransform mirror(int axis);
    // 'clap': the w × h rectangle whose top-left corner is at (x, y), w and h even.
    static HeifTransform crop(int w, int h, int x, int y);
};

// The picture coded by libheif's encoder for the format; empty without such an encoder.
QByteArray encodeHeif(const RGBPicture& picture, heif_compression_format format, int quality = 90);
// The file with the properties added to its primary item, after those it has, in order.
QByteArray withTransforms(const QByteArray& heif, const std::vector<HeifTransform>& transforms);
// The file with another file-type box (major brand, compatible brands).
QByteArray withBrands(const QByteArray& heif, const QByteArray& major, const QByteArrayList& compatible);
// An AVIF of one luma plane of 8, 10 or 12 bits: vertical bands of the grey levels (8-bit
// full-range values), stored in limited range unless `fullRange`. Empty without an AV1 encoder.
QByteArray encodeMonochromeAvif(int w, int h, const int (&levels)[5], bool fullRange, int bits = 8);
// The same coded as AV1 or HEVC; empty where libheif's encoder for the format writes no luma
// plane of that depth.
QByteArray encodeMonochrome(heif_compression_format format, int w, int h, const int (&levels)[5], bool fullRange,
                            int bits);

} // namespace fixtures

namespace fixtures {

// The colour table of the run-length fixtures: index i is kPaletteColours[i], opaque.
inline constexpr std::array<std::array<int, 3>, 8> kPaletteColours = {
    {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}}};
// A bottom-up BMP of w × h, 8 or 4 bits an index, compressed BI_RLE8 or BI_RLE4, with the
// eight colours above and the run-length data as given.
QByteArray runLengthBMP(int bitsPerIndex, int w, int h, const QByteArray& runs);

} // namespace fixtures

namespace fixtures {

// A floating-point TIFF as scientific and HDR tools write it, through libtiff.
struct FloatTIFF {
    int width = 32, height = 16;
    int bits = 32;          // 16 (half) or 32
    bool gray = false;      // one colour sample, else RGB
    int extraSample = -1;   // EXTRASAMPLE_ASSOCALPHA or _UNASSALPHA for an alpha sample
    bool tiled = false;     // 16 × 16 tiles, else strips of 4 rows, deflated with the float predictor
    bool separate = false;  // one plane a sample
    QByteArray icc;         // an embedded profile
    // Sample c (colours first, then alpha) of pixel (x, y).
    std::function<float(int x, int y, int c)> sample;
};
QByteArray writeFloatTIFF(const FloatTIFF& spec);

// sRGB primaries with a linear tone curve, as linear-light data is tagged.
QByteArray linearSRGBProfile();

} // namespace fixtures

namespace fixtures {

// Straight (not premultiplied) 8-bit RGBA.
using RGBA = std::array<int, 4>;

// A bitmap as an icon entry holds it: the info header (its height counting the mask's rows
// too), the colour table, the colour rows bottom-up, then the mask, one bit a pixel.
struct IconBitmap {
    int width = 0, height = 0;
    int bits = 32;                            // 1, 4, 8 (through `table`), 24 or 32
    std::vector<RGB> table;                   // 1, 4 and 8 bits
    std::function<int(int x, int y)> index;   // 1, 4 and 8 bits
    std::function<RGBA(int x, int y)> colour; // 24 bits (alpha passed over) and 32 bits
    std::function<bool(int x, int y)> masked; // the mask's bit (set: transparent); none: all clear
    bool withMask = true;                     // false: the mask is left out
};
QByteArray iconBitmap(const IconBitmap& spec);
// An icon (type 1) or cursor (type 2): the directory of the entries (PNG files or icon
// bitmaps), each as large and deep as its own header says, then their data in order.
QByteArray iconFile(const QByteArrayList& entries, int type = 1);

// A bottom-up OS/2 2.x BMP of 8-bit indices into kPaletteColours (or of 24-bit colours when
// `bits` is 24: index i stands for kPaletteColours[i]), its info header cut after
// `headerSize` bytes (16 to 64; the fields left out are zero).
QByteArray os2BMP(int headerSize, int bits, int w, int h, const std::function<int(int x, int y)>& index);

// A GIF of w × h palette indices (top row first) written by giflib with a colour table of
// 2^bits entries that is then taken out, as files that carry no colour table at all are made.
// `transparent` >= 0 adds a graphic control extension naming that index.
QByteArray gifWithoutColourTable(int w, int h, int bits, const std::function<int(int x, int y)>& index,
                                 int transparent = -1);

} // namespace fixtures
