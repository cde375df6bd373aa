// The texts of thumbnail-cache entries, which any program of the user's may have written.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/foundation/ThumbnailCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto texts = ThumbnailCache::pngTexts(bytes))
        for (const auto& [key, value] : *texts)
            if (key.isEmpty())
                __builtin_trap(); // a text always has its keyword
    return 0;
}
