// TIFF files along the thumbnail job's road, and their pages read in bands on several threads,
// which must give the pixels one thread gives.
#include "fuzz/support/ImageRoad.h"
#include "fuzz/support/SamePixels.h"
#include "platform/codecs/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzroad::imageRoad(data, size);
    if (size > fuzzlimits::kMaxInput)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto header = codecs::probe(bytes);
    if (!header || header->format != QLatin1String("tiff"))
        return 0;
    for (const int64_t least : {int64_t(0), int64_t(8)}) {
        codecs::DecodeOptions one, several;
        one.minWidth = one.minHeight = several.minWidth = several.minHeight = least;
        several.threads = 3;
        if (!fuzzroad::samePixels(codecs::decode(bytes, one), codecs::decode(bytes, several)))
            __builtin_trap();
    }
    return 0;
}
