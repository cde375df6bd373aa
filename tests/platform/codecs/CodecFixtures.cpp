/*
 * Builds test pictures with computable pixels, wraps them as PNG, JPEG, WebP and TIFF bytes, and
 * reads pixels back for comparison. Bitmaps from gradient or quadrants go through encoded or
 * encodedTIFF to bytes, decoded and decodedAll turn bytes back into bitmaps, and pixelAt with
 * distance measures the difference. The Exif helpers splice one hand-built block into finished
 * files. The row writers drive libpng directly and share writeRows, differing in where the bytes
 * go. Failures come back as null, an empty array or false.
 */
#include "tests/platform/codecs/CodecFixtures.h"

#include <algorithm>
#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <cstdlib>
#include <webp/encode.h>
#include <webp/mux.h>

namespace fixtures {

// Red grows with x and green with y, reaching 255 at the last column and row. The max keeps a
// picture one pixel wide or high from dividing by zero. With w = 5, x = 2 gives 2 * 255 / 4 = 127.
Pixel gradientColour(int w, int h, int x, int y)
{
    const int r = x * 255 / std::max(1, w - 1);
    const int g = y * 255 / std::max(1, h - 1);
    return {r, g, 255 - r / 2, 255};
}

std::shared_ptr<NSBitmapImageRep> gradient(int w, int h)
{
    auto bitmap = NSBitmapImageRep::rgba8(w, h, true);
    unsigned char* data = bitmap->bitmapData();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = data + y * bitmap->bytesPerRow() + x * 4;
            const Pixel c = gradientColour(w, h, x, y);
            // The top half is opaque, the lower left half transparent and the lower right fully
            // clear. With h = 1, h / 2 is 0, so the single row counts as lower.
            const int a = y < h / 2 ? 255 : x < w / 2 ? 128 : 0;
            // Colours are stored premultiplied, and adding 127 rounds to nearest: 200 at alpha 128
            // gives 25727 / 255 = 100.
            for (int i = 0; i < 3; ++i)
                p[i] = uint8_t((c[size_t(i)] * a + 127) / 255);
            p[3] = uint8_t(a);
        }
    }
    return bitmap;
}

std::shared_ptr<NSBitmapImageRep> quadrants(int w, int h, const std::array<Pixel, 4>& colours)
{
    auto bitmap = NSBitmapImageRep::rgba8(w, h, false);
    unsigned char* data = bitmap->bitmapData();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Order is top left, top right, bottom left, bottom right. An odd size gives the extra
            // column or row to the right or bottom: w = 5 has two columns left and three right.
            const Pixel& c = colours[size_t((y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1))];
            unsigned char* p = data + y * bitmap->bytesPerRow() + x * 4;
            for (int i = 0; i < 4; ++i)
                p[i] = uint8_t(c[size_t(i)]);
        }
    }
    return bitmap;
}

// Samples the middle of each quadrant, in the order quadrants takes its colours, so blending along
// the borders hardly matters. With w = 8 the columns are 2 and 6.
std::array<Pixel, 4> quadrantColours(const NSBitmapImageRep& b)
{
    const int64_t w = b.pixelsWide(), h = b.pixelsHigh();
    return {pixelAt(b, w / 4, h / 4), pixelAt(b, 3 * w / 4, h / 4), pixelAt(b, w / 4, 3 * h / 4),
            pixelAt(b, 3 * w / 4, 3 * h / 4)};
}

// Coordinates are not range checked, so the caller must stay inside the bitmap. A failed
// conversion gives -1 in each channel, which no real pixel can equal.
Pixel pixelAt(const NSBitmapImageRep& bitmap, int64_t x, int64_t y)
{
    auto rgba = bitmap.toRGBA8();
    if (!rgba || !rgba->bitmapData())
        return {-1, -1, -1, -1};
    const unsigned char* p = rgba->bitmapData() + y * rgba->bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The largest difference in a single channel, not a sum: {10, 20, 30, 255} against {12, 15, 30,
// 255} gives 5.
int distance(const Pixel& a, const Pixel& b)
{
    int d = 0;
    for (size_t i = 0; i < 4; ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

uint32_t crc32(const QByteArray& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= uint8_t(ch);
        // The subtraction makes a mask of all ones when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {
void appendBE32(QByteArray& b, uint32_t v)
{
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}
} // namespace

// The length counts the body alone, while the checksum covers type and body. A 26-byte body gives
// length 26, a checksum over 30 bytes and a chunk of 38.
QByteArray pngChunk(const char* type, const QByteArray& body)
{
    QByteArray typed = QByteArray(type, 4) + body;
    QByteArray chunk;
    appendBE32(chunk, uint32_t(body.size()));
    chunk += typed;
    appendBE32(chunk, crc32(typed));
    return chunk;
}

// Lengths are passed explicitly because the literals contain zero bytes. The SHORT value sits at
// the front of its four-byte field, hence the two bytes of padding; the block totals 26 bytes.
QByteArray exifBlock(int orientation)
{
    // A big-endian TIFF header and an IFD0 with the one Orientation entry.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                         // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // Orientation, SHORT, 1
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next IFD
    return tiff;
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + exifBlock(orientation);
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment length includes its own two bytes but not the marker: 6 + 26 + 2 = 34. The
    // segment goes right after the two-byte start marker.
    const int length = int(payload.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The 33 bytes are the 8-byte signature plus the 25-byte IHDR chunk.
QByteArray pngWithExif(const QByteArray& png, const QByteArray& exif)
{
    // After the signature and the header chunk: before the pixels, where readers look.
    return png.left(33) + pngChunk("eXIf", exif) + png.mid(33);
}

QByteArray webpWithExif(const NSBitmapImageRep& picture, const QByteArray& exif)
{
    const int w = int(picture.pixelsWide()), h = int(picture.pixelsHigh());
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int v : pixelAt(picture, x, y)) // opaque pictures: premultiplied is straight
                rgba.push_back(uint8_t(v));
    uint8_t* coded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &coded);
    QByteArray out;
    WebPMux* mux = WebPMuxNew();
    const WebPData image{coded, size};
    const WebPData chunk{reinterpret_cast<const uint8_t*>(exif.constData()), size_t(exif.size())};
    WebPData assembled{nullptr, 0};
    // The 0 makes the mux refer to the coded image without copying it, so that buffer is freed
    // only after the mux is deleted.
    if (size > 0 && mux && WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK &&
        WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        out = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    WebPFree(coded);
    return out;
}

std::shared_ptr<NSBitmapImageRep> decoded(const QByteArray& bytes, const codecs::DecodeOptions& options)
{
    auto raster = codecs::decode(bytes, options);
    return raster ? NSBitmapImageRep::initWithRaster(std::move(*raster)) : nullptr;
}

std::vector<std::shared_ptr<NSBitmapImageRep>> decodedAll(const QByteArray& bytes)
{
    std::vector<std::shared_ptr<NSBitmapImageRep>> out;
    for (codecs::Raster& raster : codecs::decodeAll(bytes))
        out.push_back(NSBitmapImageRep::initWithRaster(std::move(raster)));
    return out;
}

QByteArray encoded(const NSBitmapImageRep& bitmap, NSBitmapImageFileType type, float quality)
{
    codecs::PixelView view;
    // Stays in scope until encode returns, so whatever encoderView stores here outlives the use of
    // the view.
    std::shared_ptr<const NSBitmapImageRep> holder;
    return bitmap.encoderView(view, holder) ? codecs::encode(view, type, quality) : QByteArray();
}

QByteArray encodedTIFF(const std::vector<const NSBitmapImageRep*>& pages, NSTIFFCompression compression, float factor)
{
    std::vector<codecs::PixelView> views;
    // One holder for each page, kept until encodeTIFF is done. A single page without a view makes
    // the whole result empty.
    std::vector<std::shared_ptr<const NSBitmapImageRep>> holders(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        codecs::PixelView view;
        if (!pages[i]->encoderView(view, holders[i]))
            return {};
        views.push_back(view);
    }
    return codecs::encodeTIFF(views, compression, factor);
}

namespace {

void appendPng(png_structp png, png_bytep p, size_t n)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(p), qsizetype(n));
}

void writePngToFile(png_structp png, png_bytep p, size_t n)
{
    // A short write raises a libpng error, which jumps back to the setjmp in writeRows.
    if (std::fwrite(p, 1, n, static_cast<FILE*>(png_get_io_ptr(png))) != n)
        png_error(png, "write failed");
}

// No object with a destructor lives here: a libpng error jumps out of this frame.
bool writeRows(png_structp png, png_infop info, void* sink, png_rw_ptr write,
               const std::function<void(const PngWriting&)>* header, int height,
               const std::function<void(int, uint8_t*)>* fill, std::vector<uint8_t>* row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, sink, write, nullptr);
    (*header)(PngWriting{png, info});
    png_write_info(png, info);
    // The row size is known only after the header callback has set the format.
    row->resize(png_get_rowbytes(png, info));
    // Adam7 takes seven passes over the full picture, so fill must produce the same row each time:
    // height 10 means 70 calls.
    const int passes = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7 ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            (*fill)(y, row->data());
            png_write_row(png, row->data());
        }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

QByteArray pngByRows(const std::function<void(const PngWriting&)>& header, int height,
                     const std::function<void(int y, uint8_t* row)>& fill)
{
    QByteArray out;
    std::vector<uint8_t> row;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = writeRows(png, info, &out, appendPng, &header, height, &fill, &row);
    png_destroy_write_struct(&png, &info);
    // Bytes gathered before an error are dropped.
    return ok ? out : QByteArray();
}

bool pngFileByRows(const QString& path, const std::function<void(const PngWriting&)>& header, int height,
                   const std::function<void(int y, uint8_t* row)>& fill)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    std::vector<uint8_t> row;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = writeRows(png, info, file, writePngToFile, &header, height, &fill, &row);
    png_destroy_write_struct(&png, &info);
    // Closing comes first in the expression so that it happens even after a failed write; it can
    // also report buffered data that could not be written.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

} // namespace fixtures
