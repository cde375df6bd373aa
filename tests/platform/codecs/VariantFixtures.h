#pragma once
// Files of the variants real-world writers produce, made on the fly: HEIF/AVIF whose boxes are
// edited after libheif wrote them, monochrome AVIF, TIFF of deep, signed and floating-point
// samples, run-length BMP, deep JPEG 2000. The fuzz seeds of these variants are made by the
// same code.
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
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

// A TIFF of grey, RGB or CMYK samples of any kind and depth, as scientific and HDR tools
// (floats), scanners (12 or 16 bits), instruments (signed or 32-bit integers) and presses (CMYK)
// write it, through libtiff.
struct SampleTIFF {
    int width = 32, height = 16;
    int bits = 32;
    int format = 3;         // SAMPLEFORMAT_IEEEFP, _UINT (1) or _INT (2)
    int photometric = 2;    // PHOTOMETRIC_RGB, _MINISBLACK (1), _MINISWHITE (0) or _SEPARATED (5)
    int extraSample = -1;   // EXTRASAMPLE_ASSOCALPHA or _UNASSALPHA for an alpha sample
    bool tiled = false;     // 16 × 16 tiles, else strips deflated with the predictor that suits
    int rowsPerStrip = 4;
    bool separate = false;  // one plane a sample
    bool bigEndian = false; // as a machine of the other byte order writes it
    int compression = -1;   // instead of the above (COMPRESSION_JPEG for 8-bit CMYK)
    QByteArray icc;         // an embedded profile
    // Sample c (colours first, then alpha) of pixel (x, y): the float, or the integer as it is
    // meant (a signed one negative or not).
    std::function<double(int x, int y, int c)> sample;
};
QByteArray writeSampleTIFF(const SampleTIFF& spec);
// The same, written straight to a file a row or a tile at a time, so that even a huge one never
// sits in memory.
bool writeSampleTIFFFile(const QString& path, const SampleTIFF& spec);

// sRGB primaries with a linear tone curve, as linear-light data is tagged.
QByteArray linearSRGBProfile();
// A grey profile of the D50 white with that tone curve.
QByteArray grayProfile(double gamma);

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

// A JPEG 2000 picture coded losslessly by OpenJPEG, in JP2 boxes or as a bare codestream: grey
// or RGB samples of any precision up to 16 bits, signed or not, on a grid that may start
// elsewhere than at (0, 0).
struct DeepJ2K {
    int width = 24, height = 16;
    int x0 = 0, y0 = 0;
    int components = 1; // 1 grey, 3 RGB
    int precision = 12;
    bool sgnd = false;
    bool codestream = false;
    int resolutions = 3; // the levels a reduced decode may choose from
    // Sample c of pixel (x, y), counted from the grid's start, as it is meant (signed or not).
    std::function<int(int x, int y, int c)> sample;
};
QByteArray writeJ2K(const DeepJ2K& spec);

} // namespace fixtures
