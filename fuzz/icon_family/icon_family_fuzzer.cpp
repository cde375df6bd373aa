// An icon family from outside (a file or a pasteboard): the largest picture member is decoded
// within the pixel budget, or nothing.
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/NSIconRefBitmapImageRep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto rep = NSIconRefBitmapImageRep::imageRepWithIconFamily(bytes))
        if (rep->pixelsWide() <= 0 || rep->pixelsHigh() <= 0 || !rep->bitmapData())
            std::abort();
    return 0;
}
