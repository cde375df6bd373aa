#include "platform/codecs/DecoderMemory.h"


#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <malloc.h>
#include <mutex>

namespace codecs {

namespace {

struct InFlight {
    std::mutex lock;
    std::condition_variable freed;
    int64_t bytes = 0;
    int decodes = 0;
    std::atomic<int> waiting{0};
    int lent = 0; // threads lent by the decodes waiting
};

InFlight& inFlightDecodes(DecoderMemory::Pool pool = DecoderMemory::Pool::Pictures)
{
    static InFlight pictures, movies;
    return pool == DecoderMemory::Pool::Movies ? movies : pictures;
}

// The kernel's estimate of what can be allocated without swapping; 0 when it cannot be read.
int64_t availableMemory()
{
    FILE* meminfo = std::fopen("/proc/meminfo", "re");
    if (!meminfo)
        return 0;
    char line[256];
    long long kilobytes = 0;
    while (std::fgets(line, sizeof line, meminfo))
        if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1)
            break;
    std::fclose(meminfo);
    return int64_t(std::max(0LL, kilobytes)) * 1024;
}

std::atomic<int64_t> chosenLimit{0};

// What the decodes of the pool may hold at once.
int64_t poolLimit(DecoderMemory::Pool pool)
{
    return pool == DecoderMemory::Pool::Movies ? DecoderMemory::kMoviesInFlight : DecoderMemory::limit();
}

// Told by the thread that starts a batch, while decodes elsewhere (a preview) may look.
std::atomic<bool (*)()> severalWorkers{nullptr}, lendThread{nullptr};
std::atomic<void (*)()> takeThreadBack{nullptr};
std::atomic<int (*)(int)> borrowThreads{nullptr};
std::atomic<void (*)(int)> returnThreads{nullptr};

} // namespace

int64_t DecoderMemory::limit()
{
    int64_t bytes = chosenLimit.load(std::memory_order_relaxed);
    if (bytes == 0) {
        bytes = std::max(kLeastInFlight, availableMemory() / 8);
        int64_t unset = 0;
        if (!chosenLimit.compare_exchange_strong(unset, bytes))
            bytes = unset;
    }
    return bytes;
}

void DecoderMemory::joinBatch(const Batch& batch)
{
    severalWorkers = batch.severalWorkers;
    lendThread = batch.lendThread;
    takeThreadBack = batch.takeThreadBack;
    borrowThreads = batch.borrowThreads;
    returnThreads = batch.returnThreads;
}

void DecoderMemory::setLimit(int64_t bytes)
{
    chosenLimit.store(bytes > 0 ? bytes : 0);
    inFlightDecodes().freed.notify_all();
}

DecoderMemory::DecoderMemory(int64_t bytes, Pool pool, int mostThreads)
    : bytes_(std::max<int64_t>(0, bytes)), pool_(pool)
{
    // The C library keeps a freed buffer of a few megabytes for the thread's next ones, and
    // learns to do so for ever larger ones: with a heap for each worker, every one would stay
    // at the largest decode it ever ran, whatever the limit here. In a batch of several
    // workers, buffers of a megabyte and up (the planes and frames of a picture of one or two
    // megapixels already) go back to the system when they are freed: at 4 MB, a burst of
    // 2400 × 1600 AV1 decodes held twice what it reserved, and the batch runs no slower.
    const auto several = severalWorkers.load();
    spread_ = several && several();
    static std::once_flag once;
    if (spread_)
        std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
    InFlight& s = inFlightDecodes(pool_);
    std::unique_lock guard(s.lock);
    const int64_t most = poolLimit(pool_);
    const auto admitted = [&] { return s.decodes == 0 || s.bytes + bytes_ <= most; };
    bool lent = false;
    if (!admitted()) {
        // The decodes in flight may borrow this job's thread while it waits.
        guard.unlock();
        const auto lend = lendThread.load();
        lent = lend && lend();
        guard.lock();
        ++s.waiting;
        s.lent += lent;
        s.freed.wait(guard, admitted);
        --s.waiting;
        s.lent -= lent;
    }
    s.bytes += bytes_;
    ++s.decodes;
    // A waiting decode's core is lost unless the ones in flight take it: each takes its share
    // of the threads lent, as it is let through (the share of those in flight before it is
    // theirs already, or comes back as they end).
    const int share = (s.lent + s.decodes - 1) / s.decodes;
    guard.unlock(); // the batch's threads are counted outside the lock
    if (lent)
        takeThreadBack.load()();
    const auto borrow = borrowThreads.load();
    returnThreads_ = returnThreads.load();
    if (borrow && returnThreads_ && mostThreads > 1 && share > 0)
        extra_ = borrow(std::min(mostThreads - 1, share));
}

DecoderMemory::~DecoderMemory()
{
    // The libraries' smaller buffers (block data, tables) stay in the freeing thread's heap:
    // what the decode freed there goes back now, or every worker would keep the peak of the
    // decodes it ran. A lone worker's heap keeps only its own, and reuses it; and where no
    // decode waits for memory, trimming would cost time and spare nobody anything.
    if (extra_ > 0)
        returnThreads_(extra_);
    InFlight& s = inFlightDecodes(pool_);
    if (spread_ && s.waiting.load() > 0)
        malloc_trim(0);
    {
        const std::lock_guard guard(s.lock);
        s.bytes -= bytes_;
        --s.decodes;
    }
    s.freed.notify_all();
}

int64_t DecoderMemory::extend(int64_t bytes)
{
    InFlight& s = inFlightDecodes(pool_);
    const std::lock_guard guard(s.lock);
    // The only decode in flight takes all it asks, as it was let in whatever its size.
    const int64_t wanted = std::max<int64_t>(0, bytes);
    const int64_t added = s.decodes <= 1 ? wanted : std::clamp<int64_t>(poolLimit(pool_) - s.bytes, 0, wanted);
    s.bytes += added;
    bytes_ += added;
    return added;
}

void DecoderMemory::giveBack(int64_t bytes)
{
    InFlight& s = inFlightDecodes(pool_);
    {
        const std::lock_guard guard(s.lock);
        const int64_t back = std::clamp<int64_t>(bytes, 0, bytes_);
        s.bytes -= back;
        bytes_ -= back;
    }
    s.freed.notify_all();
}

int64_t DecoderMemory::inFlight(Pool pool)
{
    InFlight& s = inFlightDecodes(pool);
    const std::lock_guard guard(s.lock);
    return s.bytes;
}

} // namespace codecs
