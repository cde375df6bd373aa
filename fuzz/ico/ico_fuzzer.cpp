// Icon and cursor files along the thumbnail job's road.
#include "fuzz/support/ImageRoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzroad::imageRoad(data, size);
}
