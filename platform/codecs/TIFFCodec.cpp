#include "platform/codecs/TIFFCodec.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <mutex>
#include <lcms2.h>
#include <optional>
#include <system_error>
#include <thread>
#include <tiffio.h>

#include "platform/codecs/ColorProfile.h"
#include "platform/codecs/MappedFile.h"

namespace codecs::tiff {

namespace {

// Reading straight from the bytes: libtiff maps them instead of copying.
struct Input {
    // Borrowed from the caller's byte array, which must outlive the open TIFF.
    const uint8_t* data;
    uint64_t size;
    // May stand beyond size after a seek; inputRead then reports no bytes instead of computing a
    // wrapped remainder.
    uint64_t position;
};

tmsize_t inputRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* in = static_cast<Input*>(h);
    if (n <= 0 || in->position >= in->size)
        return 0;
    const uint64_t k = std::min<uint64_t>(uint64_t(n), in->size - in->position);
    std::memcpy(buf, in->data + in->position, size_t(k));
    in->position += k;
    return tmsize_t(k);
}

tmsize_t noWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t inputSeek(thandle_t h, toff_t off, int whence)
{
    auto* in = static_cast<Input*>(h);
    // toff_t is unsigned, so a backward seek arrives as a huge value and the cast restores its
    // sign. With SEEK_END, a size of 1000 and an offset of -8, the target is 992.
    const int64_t delta = int64_t(off);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = int64_t(in->position);
    else if (whence == SEEK_END)
        base = int64_t(in->size);
    const int64_t target = base + delta;
    if (target < 0)
        return toff_t(-1);
    in->position = uint64_t(target);
    return in->position;
}

int noClose(thandle_t) { return 0; }
toff_t inputSize(thandle_t h) { return static_cast<Input*>(h)->size; }

// Returning 1 tells libtiff that the whole file is in memory, so it can decode from these bytes
// without inputRead. The const is cast away to fit the callback's signature; the file is opened
// for reading, and noUnmap leaves the memory to its owner.
int inputMap(thandle_t h, void** base, toff_t* size)
{
    auto* in = static_cast<Input*>(h);
    *base = const_cast<uint8_t*>(in->data);
    *size = in->size;
    return 1;
}

void noUnmap(thandle_t, void*, toff_t) {}

// A non-zero return marks the message as handled, which keeps libtiff from passing it on to its
// global handlers.
int silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The most libtiff, and the float reader beside it, allocate at once.
constexpr int64_t kMaxSingleAllocation = int64_t(1) << 30;

// Shared by the reader and the writer. The caller frees the result once the file is open, since
// libtiff copies the settings it needs.
TIFFOpenOptions* quietOptions()
{
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, silent, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(kMaxSingleAllocation));
    return opts;
}

// Owns the TIFF handle for the length of one probe, decode or decodeAll call. tif stays null when
// the options or the open failed, so callers test it before use.
struct Reader {
    Input input;
    TIFF* tif = nullptr;
    explicit Reader(const QByteArray& data)
        : input{reinterpret_cast<const uint8_t*>(data.constData()), uint64_t(data.size()), 0}
    {
        TIFFOpenOptions* opts = quietOptions();
        if (!opts)
            return;
        tif = TIFFClientOpenExt("memory", "r", &input, inputRead, noWrite, inputSeek, noClose, inputSize,
                                inputMap, noUnmap, opts);
        TIFFOpenOptionsFree(opts);
    }
    ~Reader()
    {
        if (tif)
            TIFFClose(tif);
    }
    // libtiff holds the address of input, and the destructor closes tif: a copy would share the
    // handle, close it twice and leave it pointing into another object.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
};

struct Tags {
    uint32_t width = 0, height = 0;
    uint16_t orientation = 1, photometric = 0, samples = 1, bits = 1, planar = 1, inkset = INKSET_CMYK;
    uint16_t extraCount = 0;
    bool alpha = false;
    QByteArray icc;
};

// Missing tags keep the defaults of Tags. Width and height then stay 0, which probe and
// withinBudget refuse; an orientation outside 1…8 becomes 1, so later axis decisions see a legal
// value.
Tags readTags(TIFF* tif)
{
    Tags t;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &t.orientation);
    if (t.orientation < 1 || t.orientation > 8)
        t.orientation = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &t.inkset);
    uint16_t* info = nullptr;
    if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &t.extraCount, &info) && t.extraCount > 0 && info) {
        // As libtiff's RGBA reader decides.
        t.alpha = info[0] == EXTRASAMPLE_ASSOCALPHA || info[0] == EXTRASAMPLE_UNASSALPHA ||
                  (info[0] == EXTRASAMPLE_UNSPECIFIED && t.samples > 3);
    }
    uint32_t iccLength = 0;
    void* icc = nullptr;
    // libtiff owns the profile's memory and drops it when the directory changes, so the bytes are
    // copied.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0)
        t.icc = QByteArray(static_cast<const char*>(icc), qsizetype(iccLength));
    return t;
}

// Whether every strip or tile the directory lists lies inside the file. A header may declare
// any extent and any byte count; the picture is allocated only once its data can exist.
bool stripsWithinFile(TIFF* tif, uint64_t fileSize)
{
    const uint32_t count = TIFFNumberOfStrips(tif);
    if (count == 0)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        int err = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
        if (err)
            return false;
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &err);
        // Testing bytes against fileSize first keeps the subtraction from wrapping, and
        // subtracting avoids an overflowing offset + bytes. In a file of 1000 bytes a strip of 200
        // may start at 800 at the latest; 801 is refused.
        if (err || bytes > fileSize || offset > fileSize - bytes)
            return false;
    }
    return true;
}

// ---- samples of other depths and kinds -----------------------------------------------------
// Scientific and HDR tools write samples as floats, scanners 12 bits, instruments signed or
// 32-bit integers, presses CMYK of 16 bits. Each sample becomes a level clamped to 0…1 (not a
// number: 0), taken as it stands, or, when the file embeds a profile, brought to sRGB through it
// in floating point, so that linear data gets the sRGB curve without losing its dark steps.

float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31, exponent = (h >> 10) & 31, mantissa = h & 1023;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0)
            return sign ? -0.0f : 0.0f;
        // A subnormal has no implicit leading one, so its value is the mantissa times 2^-24 and
        // the rebiasing below would not fit it.
        return (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24); // subnormal
    }
    // Exponent 31 means infinity or NaN and maps to a float's all-ones exponent. Otherwise the
    // bias moves from 15 to 127, hence + 112: 0x3800 has exponent 14, which becomes 126, and the
    // value is 0.5.
    if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    return std::bit_cast<float>(bits);
}

// Expects 16, 32 or 64 bits, which readFloatPage checks beforehand; another depth would be read as
// a double. libtiff has already put the samples in native byte order.
float sampleAt(const uint8_t* p, int bits)
{
    if (bits == 16)
        return halfToFloat(*reinterpret_cast<const uint16_t*>(p));
    if (bits == 32)
        return *reinterpret_cast<const float*>(p);
    return float(*reinterpret_cast<const double*>(p));
}

float unitClamp(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; } // NaN fails both tests

// Rounds to the nearest step: 0.5 gives 127.5 and so 128.
uint8_t toByte(float v) { return uint8_t(std::lround(unitClamp(v) * 255.0f)); }

// A float-to-sRGB transform through the file's profile; none for no profile or a wrong kind.
struct FloatTransform {
    // Null when the profile is missing, has another colour space than the page, or is refused by
    // lcms; readFloatPage then writes the samples unconverted.
    cmsHTRANSFORM handle = nullptr;
    FloatTransform(const QByteArray& icc, bool gray)
    {
        const auto space = color::profileSpace(icc);
        if (space != (gray ? color::ProfileSpace::Gray : color::ProfileSpace::RGB))
            return;
        cmsHPROFILE from = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
        cmsHPROFILE to = cmsCreate_sRGBProfile();
        if (from && to)
            handle = cmsCreateTransform(from, gray ? TYPE_GRAY_FLT : TYPE_RGB_FLT, to, TYPE_RGBA_8,
                                        INTENT_PERCEPTUAL, 0);
        // The transform keeps what it needs from both profiles, so they are closed here, also when
        // just one of them opened.
        if (from)
            cmsCloseProfile(from);
        if (to)
            cmsCloseProfile(to);
    }
    ~FloatTransform()
    {
        if (handle)
            cmsDeleteTransform(handle);
    }
    FloatTransform(const FloatTransform&) = delete;
    FloatTransform& operator=(const FloatTransform&) = delete;
};

// How a page's samples are laid out, for the pages libtiff's RGBA reader does not take.
enum class SampleKind { Unsigned, Signed, Float };

struct SampleLayout {
    SampleKind kind = SampleKind::Unsigned;
    int bits = 8;
    int colours = 3;          // 1 grey, 3 RGB, 4 CMYK
    bool alpha = false;       // the first sample after the colours
    bool associated = false;  // colours premultiplied by it
    bool inverted = false;    // grey with white at zero
    bool separate = false;    // one plane a sample
    int samples = 3;          // a pixel's samples in all planes
    double scale = 1.0 / 255; // an integer's step on 0…1
};

enum class Route { RGBAReader, Samples, Refused };

// Which reader takes the page. libtiff's RGBA reader knows unsigned samples of 1, 2, 4, 8 and
// 16 bits in every photometric; it would take signed samples for unsigned ones and refuses
// other depths. Grey and RGB of any integer depth up to 32 bits, signed or not, and of floats,
// and CMYK of any unsigned depth, are read here; everything else stays refused.
Route routeOf(TIFF* tif, const Tags& t, SampleLayout& l)
{
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID)
        l.kind = SampleKind::Unsigned;
    else if (format == SAMPLEFORMAT_INT)
        l.kind = SampleKind::Signed;
    else if (format == SAMPLEFORMAT_IEEEFP)
        l.kind = SampleKind::Float;
    else
        return Route::Refused; // complex samples
    const bool gray = t.photometric == PHOTOMETRIC_MINISBLACK || t.photometric == PHOTOMETRIC_MINISWHITE;
    const bool cmyk = t.photometric == PHOTOMETRIC_SEPARATED && t.inkset == INKSET_CMYK;
    const bool plainDepth = t.bits == 1 || t.bits == 2 || t.bits == 4 || t.bits == 8 || t.bits == 16;
    if (!gray && !cmyk && t.photometric != PHOTOMETRIC_RGB)
        return l.kind == SampleKind::Unsigned ? Route::RGBAReader : Route::Refused;
    if (l.kind == SampleKind::Unsigned && plainDepth && !cmyk)
        return Route::RGBAReader;
    if (l.kind == SampleKind::Float ? t.bits != 16 && t.bits != 32 && t.bits != 64 : t.bits < 1 || t.bits > 32)
        return Route::Refused;
    l.colours = gray ? 1 : cmyk ? 4 : 3;
    if ((cmyk && l.kind != SampleKind::Unsigned) || t.samples < l.colours)
        return Route::Refused;
    l.bits = t.bits;
    l.samples = t.samples;
    l.alpha = t.alpha && t.samples > l.colours;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    l.associated = l.alpha && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 &&
                   extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    l.inverted = t.photometric == PHOTOMETRIC_MINISWHITE;
    l.separate = t.planar == PLANARCONFIG_SEPARATE;
    if (l.kind != SampleKind::Float)
        l.scale = 1.0 / double((uint64_t(1) << l.bits) - 1);
    return Route::Samples;
}

// Sample `i` of a row (a pixel's samples follow each other), as stored: libtiff has brought
// whole-byte samples to this machine's byte order; narrower ones are packed from the high bit.
uint32_t rawSample(const uint8_t* row, int64_t i, int bits)
{
    switch (bits) {
    case 8:
        return row[i];
    case 16: {
        uint16_t v;
        std::memcpy(&v, row + i * 2, 2);
        return v;
    }
    case 24: {
        const uint8_t* p = row + i * 3;
        return std::endian::native == std::endian::little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                                           : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
    }
    case 32: {
        uint32_t v;
        std::memcpy(&v, row + i * 4, 4);
        return v;
    }
    default:
        break;
    }
    const uint64_t first = uint64_t(i) * uint64_t(bits);
    const uint8_t* p = row + first / 8;
    const int used = int(first % 8) + bits, bytes = (used + 7) / 8; // at most 5 for 32 bits
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k)
        v = v << 8 | p[k];
    return uint32_t((v >> (bytes * 8 - used)) & ((uint64_t(1) << bits) - 1));
}

// Sample `i` of a row as a level: an integer over the whole range of its depth, a signed one
// offset by half of it (so that its most negative value is black); a float as it is.
float levelAt(const uint8_t* row, int64_t i, const SampleLayout& l)
{
    if (l.kind == SampleKind::Float)
        return sampleAt(row + i * (l.bits / 8), l.bits);
    uint32_t v = rawSample(row, i, l.bits);
    if (l.kind == SampleKind::Signed)
        v ^= uint32_t(1) << (l.bits - 1);
    return float(double(v) * l.scale);
}

// Copies `count` samples of `bits` from sample `from` of one row to sample `to` of another.
void copySamples(const uint8_t* src, int64_t from, uint8_t* dst, int64_t to, int64_t count, int bits)
{
    if ((from * bits) % 8 == 0 && (to * bits) % 8 == 0) {
        std::memcpy(dst + to * bits / 8, src + from * bits / 8, size_t((count * bits + 7) / 8));
        return;
    }
    // A tile width that is no multiple of 16 (the format asks for one) leaves tiles off a byte.
    for (int64_t k = 0; k < count; ++k) {
        const uint32_t v = rawSample(src, from + k, bits);
        for (int b = 0; b < bits; ++b) {
            const uint64_t at = uint64_t(to + k) * uint64_t(bits) + uint64_t(b);
            const uint8_t mask = uint8_t(0x80 >> (at % 8));
            if (v >> (bits - 1 - b) & 1)
                dst[at / 8] |= mask;
            else
                dst[at / 8] &= uint8_t(~mask);
        }
    }
}

// The current directory's picture in its stored orientation.
// The picture reduced by whole blocks while it is read a band of strips or tiles at a time,
// never decoded whole. The reader's rows are premultiplied R, G, B, A bytes.
// The file pages of the strips or tiles that hold rows [top, top + rows) of every plane leave
// memory once those rows are summed: a reader that maps the file would otherwise keep them all.
void releaseRows(TIFF* tif, const MappedFile* file, uint32_t top, uint32_t rows)
{
    if (!file)
        return;
    const char* base = file->bytes().constData();
    uint32_t unit = 0, tileW = 0, w = 0;
    const bool tiled = TIFFIsTiled(tif);
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileW);
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    }
    uint16_t planes = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // Separate planes keep their own strips or tiles for the same rows, so those of each plane are
    // released; interleaved data has a single set.
    if (planar == PLANARCONFIG_SEPARATE)
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &planes);
    if (unit == 0 || (tiled && tileW == 0))
        return;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // y starts at the strip or tile boundary at or above top: with a unit of 16 and top 40 it
    // begins at 32.
    for (uint16_t plane = 0; plane < planes; ++plane)
        for (uint64_t y = top / unit * unit; y < uint64_t(top) + rows; y += unit)
            for (uint64_t x = 0; x < (tiled ? w : 1); x += tiled ? tileW : 1) {
                const uint32_t strile = tiled ? TIFFComputeTile(tif, uint32_t(x), uint32_t(y), 0, plane)
                                              : TIFFComputeStrip(tif, uint32_t(y), plane);
                const uint64_t size = uint64_t(file->bytes().size());
                // An index beyond the directory's count gets the offset size, which the next test
                // skips. The length is cut at the end of the file, so the release stays inside the
                // mapping.
                const uint64_t offset = strile < count ? TIFFGetStrileOffset(tif, strile) : size;
                if (offset < size)
                    file->release(base + offset, size_t(std::min(TIFFGetStrileByteCount(tif, strile), size - offset)));
            }
}

// A reader of its own on the same bytes at the same page, for one thread's bands: a libtiff
// handle is not to be shared between threads.
struct BandReader {
    Input input;
    TIFF* tif = nullptr;
    TIFFRGBAImage img{};
    bool begun = false;

    BandReader(const Input& bytes, tdir_t page, uint16_t orientation) : input{bytes.data, bytes.size, 0}
    {
        TIFFOpenOptions* opts = quietOptions();
        if (!opts)
            return;
        tif = TIFFClientOpenExt("memory", "r", &input, inputRead, noWrite, inputSeek, noClose, inputSize, inputMap,
                                noUnmap, opts);
        TIFFOpenOptionsFree(opts);
        char message[1024] = {};
        if (!tif || !TIFFSetDirectory(tif, page) || !TIFFRGBAImageBegin(&img, tif, 1, message))
            return;
        begun = true;
        img.req_orientation = orientation;
    }
    ~BandReader()
    {
        if (begun)
            TIFFRGBAImageEnd(&img);
        if (tif)
            TIFFClose(tif);
    }
    BandReader(const BandReader&) = delete;
    BandReader& operator=(const BandReader&) = delete;
};

// Rows [0, height) in bands of `bandRows` (whole strips or tiles, so that none is decoded
// twice), on up to `threads` threads, each taking the next band as it finishes one:
// `band(reader, top, rows)` reads one; false from it stops them all.
bool readBands(TIFF* tif, const Tags& t, uint32_t bandRows, int threads,
               const std::function<bool(TIFFRGBAImage&, uint32_t, uint32_t)>& band)
{
    const auto* bytes = static_cast<const Input*>(TIFFClientdata(tif));
    const tdir_t page = TIFFCurrentDirectory(tif);
    const uint32_t bands = (t.height + bandRows - 1) / bandRows;
    std::atomic<uint32_t> next{0};
    std::atomic<bool> failed{false};
    auto run = [&] {
        BandReader reader(*bytes, page, t.orientation);
        if (!reader.begun || reader.img.width != t.width || reader.img.height != t.height) {
            failed = true;
            return;
        }
        for (uint32_t i = next++; i < bands && !failed; i = next++) {
            const uint32_t top = i * bandRows;
            reader.img.row_offset = int(top);
            if (!band(reader.img, top, std::min(bandRows, t.height - top)))
                failed = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int64_t k = 1; k < std::min<int64_t>(threads, bands); ++k)
            helpers.emplace_back(run);
    } catch (const std::system_error&) {
        // Fewer threads than lent: the ones started and the caller's share the bands.
    }
    run();
    for (std::thread& helper : helpers)
        helper.join();
    return !failed;
}

// The reader packs A, B, G, R into a 32-bit word: bytes R, G, B, A on little-endian.
void toBytes(uint32_t* pixels, size_t count)
{
    if constexpr (std::endian::native == std::endian::big)
        for (size_t i = 0; i < count; ++i)
            pixels[i] = __builtin_bswap32(pixels[i]);
}

uint32_t stripOrTileRows(TIFF* tif, const Tags& t)
{
    uint32_t rows = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows) || rows == 0)
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    return std::clamp<uint32_t>(rows, 1, t.height);
}

// The whole page on several threads, a band of strips or tiles at a time straight into `out`.
bool readPageOnThreads(TIFF* tif, const Tags& t, int threads, Raster& out)
{
    const uint32_t unit = stripOrTileRows(tif, t);
    // A few bands a thread, so that one slow band does not keep the others waiting.
    const uint32_t units = (t.height + unit - 1) / unit;
    const uint32_t perBand = std::max<uint32_t>(1, units / uint32_t(threads * 4));
    return readBands(tif, t, unit * perBand, threads, [&](TIFFRGBAImage& img, uint32_t top, uint32_t rows) {
        auto* band = reinterpret_cast<uint32_t*>(out.row(top));
        if (TIFFRGBAImageGet(&img, band, t.width, rows) != 1)
            return false;
        toBytes(band, size_t(t.width) * rows);
        return true;
    });
}

bool readPageShrunk(TIFFRGBAImage& img, const Tags& t, int64_t block, int threads, const MappedFile* file,
                    Raster& out)
{
    if (threads > 1) {
        // The bands in flight together no larger than the one-thread band.
        const uint32_t unit = stripOrTileRows(img.tif, t);
        const uint32_t perBand =
            std::max<uint32_t>(1, uint32_t((int64_t(8) << 20) / threads / (int64_t(t.width) * 4 * unit)));
        const uint32_t bandRows = std::min<uint32_t>(t.height, unit * perBand);
        BlockShrink shrink(t.width, t.height, block);
        if (!shrink.isValid())
            return false;
        std::mutex summing;
        const bool read = readBands(img.tif, t, bandRows, threads, [&](TIFFRGBAImage& own, uint32_t top, uint32_t rows) {
            std::vector<uint32_t> band;
            try {
                band.resize(size_t(t.width) * rows);
            } catch (const std::bad_alloc&) {
                return false;
            }
            if (TIFFRGBAImageGet(&own, band.data(), t.width, rows) != 1)
                return false;
            toBytes(band.data(), size_t(t.width) * rows);
            // Sums do not depend on the order the bands come in.
            const std::lock_guard guard(summing);
            for (uint32_t y = 0; y < rows; ++y)
                shrink.add(top + y, 0, 1, reinterpret_cast<const uint8_t*>(band.data() + size_t(y) * t.width), t.width);
            releaseRows(img.tif, file, top, rows);
            return true;
        });
        return read && shrink.finish(out);
    }

    uint32_t bandRows = 0;
    if (!TIFFGetField(img.tif, TIFFTAG_TILELENGTH, &bandRows) || bandRows == 0)
        TIFFGetFieldDefaulted(img.tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
    // Whole strips or tiles per band, so that none is decoded twice; a few megabytes at most.
    const uint32_t unit = std::clamp<uint32_t>(bandRows, 1, t.height);
    const uint32_t perBand = std::max<uint32_t>(1, uint32_t((int64_t(8) << 20) / (int64_t(t.width) * 4 * unit)));
    bandRows = std::min<uint32_t>(t.height, unit * perBand);
    BlockShrink shrink(t.width, t.height, block);
    std::vector<uint32_t> band;
    try {
        band.resize(size_t(t.width) * bandRows);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!shrink.isValid())
        return false;
    for (uint32_t y0 = 0; y0 < t.height; y0 += bandRows) {
        const uint32_t rows = std::min(bandRows, t.height - y0);
        img.row_offset = int(y0);
        if (TIFFRGBAImageGet(&img, band.data(), t.width, rows) != 1)
            return false;
        for (uint32_t y = 0; y < rows; ++y) {
            uint32_t* row = band.data() + size_t(y) * t.width;
            if constexpr (std::endian::native == std::endian::big)
                for (uint32_t x = 0; x < t.width; ++x)
                    row[x] = __builtin_bswap32(row[x]);
            shrink.add(y0 + y, 0, 1, reinterpret_cast<const uint8_t*>(row), t.width);
        }
        releaseRows(img.tif, file, y0, rows);
    }
    return shrink.finish(out);
}

// A page of the samples that routeOf sends here, a band (a strip, or a row of tiles) of every
// plane at a time: into the picture, or reduced by whole blocks as the bands come when the
// picture is drawn small, its file pages handed back behind it.
bool readSamplePage(TIFF* tif, const Tags& t, const SampleLayout& l, const DecodeRequest& request, Raster& out)
{
    const int64_t w = t.width, h = t.height;
    const int64_t perPixel = l.separate ? 1 : l.samples; // samples a pixel has in one plane
    const int planes = l.separate ? std::min(l.samples, l.colours + 1) : 1;
    const bool tiled = TIFFIsTiled(tif);
    uint32_t tileW = 0, bandH = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileW);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &bandH);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bandH);
    }
    bandH = uint32_t(std::min<int64_t>(bandH, h));
    if (bandH == 0 || (tiled && tileW == 0))
        return false;
    // One band of every plane the pixels need, all of them together no larger than libtiff
    // itself would allocate at once: a few bytes of deflated strip may claim a gigabyte.
    const int64_t rowBytes = (w * perPixel * l.bits + 7) / 8;
    const int64_t tileRowBytes = (int64_t(tileW) * perPixel * l.bits + 7) / 8;
    const int64_t planeBytes = int64_t(bandH) * rowBytes;
    if (planeBytes * planes > kMaxSingleAllocation || (tiled && tileRowBytes * bandH > kMaxSingleAllocation))
        return false;
    const int64_t block = BlockShrink::factor(w, h, request.storedMinWidth(t.orientation),
                                              request.storedMinHeight(t.orientation));
    std::optional<BlockShrink> shrink;
    if (block > 1) {
        shrink.emplace(w, h, block);
        if (!shrink->isValid())
            return false;
    } else if (!out.allocate(w, h, false)) { // every row is written
        return false;
    }
    std::vector<std::vector<uint8_t>> band(static_cast<size_t>(planes), std::vector<uint8_t>(size_t(planeBytes)));
    std::vector<uint8_t> tile(tiled ? size_t(TIFFTileSize(tif)) : 0);
    if (tiled && int64_t(tile.size()) < tileRowBytes * bandH)
        return false;
    const bool cmyk = l.colours == 4;
    const FloatTransform transform(cmyk ? QByteArray() : t.icc, l.colours == 1);
    std::optional<color::CMYKConverter> inks;
    if (cmyk)
        inks.emplace(t.icc, false);
    std::vector<float> levels(size_t(w) * size_t(l.colours));
    std::vector<float> alphas(size_t(w), 1.0f);
    std::vector<uint8_t> bytes(size_t(w) * 4); // a row of ink or a reduced read's row
    for (int64_t top = 0; top < h; top += bandH) {
        const int64_t rows = std::min<int64_t>(bandH, h - top);
        for (int plane = 0; plane < planes; ++plane) {
            if (!tiled) {
                const uint32_t strip = TIFFComputeStrip(tif, uint32_t(top), uint16_t(plane));
                if (TIFFReadEncodedStrip(tif, strip, band[size_t(plane)].data(), tmsize_t(rows * rowBytes)) < 0)
                    return false;
                continue;
            }
            for (int64_t left = 0; left < w; left += tileW) {
                const uint32_t index = TIFFComputeTile(tif, uint32_t(left), uint32_t(top), 0, uint16_t(plane));
                if (TIFFReadEncodedTile(tif, index, tile.data(), tmsize_t(tile.size())) < 0)
                    return false;
                const int64_t across = std::min<int64_t>(tileW, w - left) * perPixel;
                for (int64_t y = 0; y < rows; ++y)
                    copySamples(tile.data() + y * tileRowBytes, 0, band[size_t(plane)].data() + y * rowBytes,
                                left * perPixel, across, l.bits);
            }
        }
        for (int64_t y = 0; y < rows; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                auto level = [&](int c) {
                    const uint8_t* row = band[size_t(l.separate ? c : 0)].data() + y * rowBytes;
                    return levelAt(row, l.separate ? x : x * perPixel + c, l);
                };
                const float a = l.alpha ? unitClamp(level(l.colours)) : 1.0f;
                for (int c = 0; c < l.colours; ++c) {
                    float v = level(c);
                    if (l.associated)
                        v = a > 0.0f ? v / a : 0.0f;
                    v = unitClamp(v);
                    levels[size_t(x * l.colours + c)] = l.inverted ? 1.0f - v : v;
                }
                alphas[size_t(x)] = a;
            }
            uint8_t* dst = shrink ? bytes.data() : out.row(top + y);
            if (cmyk) {
                for (int64_t i = 0; i < w * 4; ++i)
                    bytes[size_t(i)] = toByte(levels[size_t(i)]);
                inks->convert(bytes.data(), dst, w);
            } else if (transform.handle) {
                cmsDoTransform(transform.handle, levels.data(), dst, cmsUInt32Number(w));
            } else {
                for (int64_t x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        dst[x * 4 + c] = toByte(levels[size_t(x * l.colours + (l.colours == 1 ? 0 : c))]);
            }
            for (int64_t x = 0; x < w; ++x)
                dst[x * 4 + 3] = toByte(alphas[size_t(x)]);
            if (l.alpha)
                premultiplyRow(dst, w);
            if (shrink)
                shrink->add(top + y, 0, 1, dst, w);
        }
        releaseRows(tif, request.file, uint32_t(top), uint32_t(rows));
    }
    if (shrink && !shrink->finish(out))
        return false;
    out.hasAlpha = l.alpha;
    out.orientation = t.orientation;
    return true;
}

bool readPage(TIFF* tif, uint64_t fileSize, const DecodeRequest& request, Raster& out)
{
    const Tags t = readTags(tif);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // A compression no codec here reads could not fill the picture: it is never allocated.
    if (!withinBudget(t.width, t.height) || !TIFFIsCODECConfigured(compression) || !stripsWithinFile(tif, fileSize))
        return false;

    SampleLayout layout;
    switch (routeOf(tif, t, layout)) {
    case Route::Refused:
        return false;
    case Route::Samples:
        return readSamplePage(tif, t, layout, request, out);
    case Route::RGBAReader:
        break;
    }

    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message))
        return false;
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif, 1, message))
        return false;
    // Asking for the file's own orientation leaves the rows as stored; we turn them later.
    img.req_orientation = t.orientation;
    const int64_t block = BlockShrink::factor(t.width, t.height, request.storedMinWidth(t.orientation),
                                              request.storedMinHeight(t.orientation));
    bool ok = img.width == t.width && img.height == t.height;
    if (ok && block > 1) {
        ok = readPageShrunk(img, t, block, request.threads, request.file, out);
    } else if (ok && request.threads > 1) {
        ok = out.allocate(t.width, t.height) && out.stride == int64_t(t.width) * 4 &&
             readPageOnThreads(tif, t, request.threads, out);
    } else if (ok) {
        ok = out.allocate(t.width, t.height) && out.stride == int64_t(t.width) * 4 &&
             TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(out.data), t.width, t.height) == 1;
        // The reader packs A, B, G, R into a 32-bit word: bytes R, G, B, A on little-endian.
        if constexpr (std::endian::native == std::endian::big)
            for (int64_t y = 0; ok && y < out.height; ++y) {
                auto* p = reinterpret_cast<uint32_t*>(out.row(y));
                for (int64_t x = 0; x < out.width; ++x)
                    p[x] = __builtin_bswap32(p[x]);
            }
    }
    const bool alpha = img.alpha != 0;
    TIFFRGBAImageEnd(&img);
    if (!ok)
        return false;
    out.hasAlpha = alpha;
    out.orientation = t.orientation;
    const bool gray = t.photometric == PHOTOMETRIC_MINISBLACK || t.photometric == PHOTOMETRIC_MINISWHITE;
    if (!t.icc.isEmpty() && (gray || t.photometric == PHOTOMETRIC_RGB))
        color::convertToSRGB(t.icc, gray, alpha, out);
    return true;
}

} // namespace

bool matches(const QByteArray& data)
{
    if (data.size() < 8)
        return false;
    const char* p = data.constData();
    // II announces little-endian and MM big-endian data; the number 42 (classic TIFF) or 43
    // (BigTIFF) follows in that byte order.
    return (p[0] == 'I' && p[1] == 'I' && (p[2] == 42 || p[2] == 43) && p[3] == 0) ||
           (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && (p[3] == 42 || p[3] == 43));
}

std::optional<ImageHeader> probe(const QByteArray& data, int64_t frameIndex)
{
    if (!matches(data) || frameIndex < 0 || frameIndex > 0xFFFF)
        return std::nullopt;
    Reader r(data);
    if (!r.tif)
        return std::nullopt;
    const int64_t pages = TIFFNumberOfDirectories(r.tif);
    if (frameIndex > 0 && !TIFFSetDirectory(r.tif, tdir_t(frameIndex)))
        return std::nullopt;
    const Tags t = readTags(r.tif);
    if (t.width == 0 || t.height == 0)
        return std::nullopt;
    ImageHeader h;
    h.format = QStringLiteral("tiff");
    // Extents as stored: for orientations 5 to 8 the upright picture has them exchanged.
    h.width = t.width;
    h.height = t.height;
    h.orientation = t.orientation;
    h.hasAlpha = t.alpha;
    h.frameCount = std::max<int64_t>(1, pages);
    QString model = QStringLiteral("RGB");
    if (t.photometric == PHOTOMETRIC_MINISBLACK || t.photometric == PHOTOMETRIC_MINISWHITE)
        model = QStringLiteral("Gray");
    else if (t.photometric == PHOTOMETRIC_SEPARATED)
        model = QStringLiteral("CMYK");
    else if (t.photometric == PHOTOMETRIC_CIELAB || t.photometric == PHOTOMETRIC_ICCLAB)
        model = QStringLiteral("Lab");
    h.properties.insert(QStringLiteral("ColorModel"), model);
    h.properties.insert(QStringLiteral("Depth"), int(t.bits));
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(r.tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(r.tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(r.tif, TIFFTAG_YRESOLUTION, &yres) &&
        xres > 0 && yres > 0 && unit != RESUNIT_NONE) {
        // Resolutions per centimetre are brought to inches: 100 becomes 254.
        const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        h.properties.insert(QStringLiteral("DPIWidth"), xres * perInch);
        h.properties.insert(QStringLiteral("DPIHeight"), yres * perInch);
    }
    color::addProfileName(h.properties, t.icc);
    return h;
}

bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out)
{
    if (!matches(data) || request.frameIndex < 0 || request.frameIndex > 0xFFFF)
        return false;
    Reader r(data);
    if (!r.tif)
        return false;
    // Opening already stands on directory 0, so only later pages need selecting.
    if (request.frameIndex > 0 && !TIFFSetDirectory(r.tif, tdir_t(request.frameIndex)))
        return false;
    return readPage(r.tif, r.input.size, request, out);
}

// All or nothing: one page that readPage refuses empties the whole result. The default request has
// no minimum extent, so pages are not reduced.
std::vector<Raster> decodeAll(const QByteArray& data)
{
    std::vector<Raster> pages;
    if (!matches(data))
        return pages;
    Reader r(data);
    if (!r.tif)
        return pages;
    do {
        Raster page;
        if (!readPage(r.tif, r.input.size, DecodeRequest{}, page))
            return {};
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(r.tif));
    return pages;
}

namespace {

// Needed although the file is opened for writing: libtiff reads back directory offsets it wrote
// earlier when it links a further page.
tmsize_t sinkRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* s = static_cast<ByteSink*>(h);
    if (n <= 0 || s->position >= s->bytes.size())
        return 0;
    const int64_t k = std::min<int64_t>(n, s->bytes.size() - s->position);
    std::memcpy(buf, s->bytes.constData() + s->position, size_t(k));
    s->position += k;
    return tmsize_t(k);
}

tmsize_t sinkWrite(thandle_t h, void* buf, tmsize_t n)
{
    return static_cast<ByteSink*>(h)->write(buf, n) ? n : tmsize_t(-1);
}

toff_t sinkSeek(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<ByteSink*>(h);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = s->position;
    else if (whence == SEEK_END)
        base = s->bytes.size();
    const int64_t target = base + int64_t(off);
    if (target < 0)
        return toff_t(-1);
    // The position may pass the end; the next ByteSink write fills the gap with zeros.
    s->position = target;
    return toff_t(target);
}

toff_t sinkSize(thandle_t h) { return toff_t(static_cast<ByteSink*>(h)->bytes.size()); }
// Returning 0 says that there is no mapping, so libtiff goes through the sink's callbacks.
int noMap(thandle_t, void**, toff_t*) { return 0; }

bool writePage(TIFF* tif, const PixelView& view, uint16_t compression, int quality, const QByteArray& mark,
               std::vector<uint8_t>& row)
{
    const bool alpha = view.channels == 4 && view.hasAlpha;
    const int samples = alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(view.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(view.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (!mark.isEmpty())
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, mark.constData());
    if (alpha) {
        const uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (compression == COMPRESSION_LZW)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, quality);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    row.resize(size_t(view.width) * size_t(samples));
    for (int64_t y = 0; y < view.height; ++y) {
        if (alpha)
            view.premultipliedRGBA(y, row.data());
        else
            view.straightRGB(y, row.data());
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tif) == 1;
}

} // namespace

QByteArray encode(const std::vector<PixelView>& pages, NSTIFFCompression compression, float factor,
                  const QByteArray& mark)
{
    uint16_t scheme;
    switch (compression) {
    case NSTIFFCompression::None:
        scheme = COMPRESSION_NONE;
        break;
    case NSTIFFCompression::LZW:
        scheme = COMPRESSION_LZW;
        break;
    case NSTIFFCompression::PackBits:
        scheme = COMPRESSION_PACKBITS;
        break;
    case NSTIFFCompression::JPEG:
        scheme = COMPRESSION_JPEG;
        break;
    default:
        return {}; // fax schemes are for one-bit pictures; the others are not written
    }
    if (pages.empty())
        return {};
    for (const PixelView& v : pages) {
        if (v.width <= 0 || v.height <= 0 || v.width > 0xFFFFFFF || v.height > 0xFFFFFFF)
            return {};
    }
    int quality = factor < 0 ? 90 : int(std::lround(double(factor) * 100.0));
    quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;

    ByteSink sink;
    TIFFOpenOptions* opts = quietOptions();
    if (!opts)
        return {};
    TIFF* tif = TIFFClientOpenExt("memory", "w", &sink, sinkRead, sinkWrite, sinkSeek, noClose, sinkSize, noMap,
                                  noUnmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif)
        return {};
    bool ok = true;
    try {
        std::vector<uint8_t> row;
        for (const PixelView& v : pages) {
            if (!writePage(tif, v, scheme, quality, &v == &pages.front() ? mark : QByteArray(), row)) {
                ok = false;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    TIFFClose(tif);
    if (!ok || sink.failed)
        return {};
    return sink.bytes;
}

} // namespace codecs::tiff
