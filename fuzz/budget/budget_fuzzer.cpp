// Pictures of every format along the thumbnail job's road at the product's own pixel budget,
// which the other image targets lower to stay fast: the checks against the real budget, and
// pictures as large as it allows drawn small, are met here. Slow by nature.
#include "fuzz/support/ImageRoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzroad::imageRoadAtFullBudget(data, size);
}
