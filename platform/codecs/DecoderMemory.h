#pragma once
// The memory that decodes take inside their libraries, reserved while they run.
#include <cstdint>

namespace codecs {

// Memory a decode takes in its libraries, beyond the picture it hands out: their own frames and
// copies, which no pixel budget sees. A decode that knows it from the header reserves it for
// its lifetime; while the decodes in flight hold the limit, the next one waits for them to end,
// so a batch on every core stays near the memory of a few decodes. A decode is let through
// whatever its size when no other is in flight: none waits forever.
class DecoderMemory {
public:
    static constexpr int64_t kInFlightLimit = int64_t(128) << 20;

    explicit DecoderMemory(int64_t bytes);
    ~DecoderMemory();
    DecoderMemory(const DecoderMemory&) = delete;
    DecoderMemory& operator=(const DecoderMemory&) = delete;

    // The bytes reserved by the decodes in flight.
    static int64_t inFlight();

private:
    int64_t bytes_;
    bool spread_; // in a batch of several workers
};

} // namespace codecs
