// PNG files along the thumbnail job's road, and drawn small by every road of the plain rows:
// where ISA-L reads the pixel data, zlib must read it too and give the same pixels, and
// where zlib and libpng both read a file, they must agree.
#include "fuzz/support/ImageRoad.h"
#include "fuzz/support/SamePixels.h"
#include "platform/codecs/PNGCodec.h"

namespace {

std::optional<codecs::Raster> reduced(const QByteArray& bytes, int64_t least, codecs::png::PlainRoad road)
{
    codecs::DecodeRequest request;
    request.minWidth = request.minHeight = least;
    codecs::Raster out;
    if (!codecs::png::decode(bytes, request, out, road))
        return std::nullopt;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzroad::imageRoad(data, size);
    if (size > fuzzlimits::kMaxInput)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // Only 8-bit RGB and RGBA, not interlaced, have roads of their own.
    const auto header = codecs::png::probe(bytes);
    if (!header || data[24] != 8 || (data[25] != 2 && data[25] != 6) || data[28] != 0)
        return 0;
    using Road = codecs::png::PlainRoad;
    // Blocks of two (pictures of at least 16 × 16 are reduced), and as large as the picture.
    for (const int64_t least : {std::max<int64_t>(1, std::min(header->width, header->height) / 2), int64_t(1)}) {
        const auto isal = reduced(bytes, least, Road::Isal);
        const auto zlib = reduced(bytes, least, Road::Zlib);
        const auto library = reduced(bytes, least, Road::Library);
        if (isal && !fuzzroad::samePixels(isal, zlib))
            __builtin_trap();
        if (zlib && library && !fuzzroad::samePixels(*zlib, *library))
            __builtin_trap();
    }
    return 0;
}
