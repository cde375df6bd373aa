#pragma once
// The memory that decodes take inside their libraries, reserved while they run.
#include <cstdint>

namespace codecs {

// Memory a decode takes in its libraries, beyond the picture it hands out: their own frames and
// copies, which no pixel budget sees. A decode that knows it from the header reserves it for
// its lifetime; while the decodes in flight hold the limit, the next one waits for them to end,
// so a batch on every core stays within what the machine has to spare. A decode is let through
// whatever its size when no other is in flight: none waits forever.
class DecoderMemory {
public:
    // At least this much is let through at once, however little memory is free.
    static constexpr int64_t kLeastInFlight = int64_t(128) << 20;

    // What the decodes in flight may hold: an eighth of the memory available when the first
    // decode began, and never less than kLeastInFlight. Waiting costs a batch of pictures its
    // cores (a decode of these libraries runs on one), so the limit binds only where memory is
    // short, not on a machine that can hold every worker's decode.
    static int64_t limit();
    // For tests: a limit of `bytes` from now on (0: the machine's again).
    static void setLimit(int64_t bytes);

    // What the batch the decodes run in offers them, told by the layer that runs it (the
    // codecs know no batch): whether several workers share the process, and a decode's thread
    // lent to the others while it waits (YES when it was; only then is it taken back).
    // A decode let through may borrow up to the given number of the batch's idle threads (the
    // ones decodes waiting for memory lent), handing them back at its end.
    struct Batch {
        bool (*severalWorkers)() = nullptr;
        bool (*lendThread)() = nullptr;
        void (*takeThreadBack)() = nullptr;
        int (*borrowThreads)(int wanted) = nullptr;
        void (*returnThreads)(int threads) = nullptr;
    };
    static void joinBatch(const Batch& batch);

    // Movies reserve apart, within kMoviesInFlight: a movie's decoder spreads over the threads
    // that waiting movies lend it, so a few at a time lose little time and save their frames.
    enum class Pool { Pictures, Movies };
    // Six 1080p movies decoding on one thread each, or four on two (each thread's frames are
    // counted): a batch of them stays within about 250 MB in all.
    static constexpr int64_t kMoviesInFlight = int64_t(144) << 20;

    // A decode that can spread over `mostThreads` takes, once let through, its share of the
    // threads that the decodes waiting behind it lent (see threads()).
    explicit DecoderMemory(int64_t bytes, Pool pool = Pool::Pictures, int mostThreads = 1);
    ~DecoderMemory();
    DecoderMemory(const DecoderMemory&) = delete;
    DecoderMemory& operator=(const DecoderMemory&) = delete;

    // The bytes reserved by the decodes in flight.
    static int64_t inFlight(Pool pool = Pool::Pictures);

    // Up to `bytes` more for this decode, as far as the pool has them free now (never waiting;
    // all of them for the only decode in flight): what was added, which goes back with the
    // rest. A decode that learns it needs less gives back what it will not use, at most all it
    // holds.
    int64_t extend(int64_t bytes);
    void giveBack(int64_t bytes);

    // The threads borrowed for this decode beyond its own, until it ends.
    int extraThreads() const { return extra_; }

private:
    int64_t bytes_;
    Pool pool_;
    bool spread_; // in a batch of several workers
    int extra_ = 0;
    void (*returnThreads_)(int) = nullptr; // to whom the extra threads go back
};

} // namespace codecs
