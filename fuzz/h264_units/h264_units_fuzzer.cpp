// An H.264 access unit judged whole: its first byte picks the framing (start codes, or lengths
// of 1, 2 or 4 bytes), the rest is the unit. A length-framed unit that is judged must be judged
// the same once framed with start codes, where its units cannot be mistaken for start codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/movie/module/H264Units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr int kFramings[] = {0, 1, 2, 4};
    const int lengthSize = kFramings[data[0] & 3];
    const uint8_t* unit = data + 1;
    const size_t unitSize = size - 1;
    const bool judged = h264::onlyUnreferencedSlices(unit, unitSize, lengthSize);
    (void)h264::lengthSizeFromExtradata(unit, unitSize);
    if (lengthSize == 0)
        return 0;

    std::vector<uint8_t> startCoded;
    size_t at = 0;
    bool plain = true; // no unit holds two zero bytes in a row or ends with a zero
    while (at < unitSize && plain) {
        if (unitSize - at < size_t(lengthSize))
            return 0;
        size_t length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = (length << 8) | unit[at + i];
        at += size_t(lengthSize);
        if (length == 0 || length > unitSize - at)
            return 0;
        for (size_t i = 0; i < length; ++i)
            if (unit[at + i] == 0 && (i + 1 == length || unit[at + i + 1] == 0))
                plain = false;
        startCoded.insert(startCoded.end(), {0, 0, 1});
        startCoded.insert(startCoded.end(), unit + at, unit + at + length);
        at += length;
    }
    if (plain && !startCoded.empty() &&
        h264::onlyUnreferencedSlices(startCoded.data(), startCoded.size(), 0) != judged)
        std::abort();
    return 0;
}
