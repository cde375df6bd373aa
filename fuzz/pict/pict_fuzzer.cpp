// A QuickDraw picture's header from outside bytes: a frame of positive extent, or nothing.
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/NSPICTImageRep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool matches = NSPICTImageRep::isPICTData(bytes);
    auto rep = NSPICTImageRep::imageRepWithData(bytes);
    if (matches != bool(rep) || (rep && (rep->pixelsWide() <= 0 || rep->pixelsHigh() <= 0)))
        std::abort();
    return 0;
}
