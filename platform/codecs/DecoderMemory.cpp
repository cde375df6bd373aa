#include "platform/codecs/DecoderMemory.h"

#include "platform/foundation/ThreadAllowance.h"

#include <algorithm>
#include <condition_variable>
#include <malloc.h>
#include <mutex>

namespace codecs {

namespace {

struct InFlight {
    std::mutex lock;
    std::condition_variable freed;
    int64_t bytes = 0;
    int decodes = 0;
};

InFlight& inFlightDecodes()
{
    static InFlight s;
    return s;
}

} // namespace

DecoderMemory::DecoderMemory(int64_t bytes) : bytes_(std::max<int64_t>(0, bytes))
{
    // The C library keeps a freed buffer of a few megabytes for the thread's next ones, and
    // learns to do so for ever larger ones: with a heap for each worker, every one would stay
    // at the largest decode it ever ran, whatever the limit here. In a batch of several
    // workers, planes and frames of that size go back to the system when they are freed.
    spread_ = ThreadAllowance::limit() > 1;
    static std::once_flag once;
    if (spread_)
        std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 4 << 20); });
    InFlight& s = inFlightDecodes();
    std::unique_lock guard(s.lock);
    const auto admitted = [&] { return s.decodes == 0 || s.bytes + bytes_ <= kInFlightLimit; };
    if (!admitted()) {
        // The decodes in flight may borrow this job's thread while it waits.
        guard.unlock();
        const ThreadAllowance::Pause pause;
        guard.lock();
        s.freed.wait(guard, admitted);
        s.bytes += bytes_;
        ++s.decodes;
        guard.unlock(); // the thread is taken back outside the lock
        return;
    }
    s.bytes += bytes_;
    ++s.decodes;
}

DecoderMemory::~DecoderMemory()
{
    // The libraries' smaller buffers (block data, tables) stay in the freeing thread's heap:
    // what the decode freed there goes back now, or every worker would keep the peak of the
    // decodes it ran. A lone worker's heap keeps only its own, and reuses it.
    if (spread_)
        malloc_trim(0);
    InFlight& s = inFlightDecodes();
    {
        const std::lock_guard guard(s.lock);
        s.bytes -= bytes_;
        --s.decodes;
    }
    s.freed.notify_all();
}

int64_t DecoderMemory::inFlight()
{
    InFlight& s = inFlightDecodes();
    const std::lock_guard guard(s.lock);
    return s.bytes;
}

} // namespace codecs
