#include "platform/foundation/ThreadAllowance.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ThreadAllowance {

namespace {

struct State {
    std::mutex lock;
    std::condition_variable freed;
    int limit = 1;
    int busy = 0;    // jobs in progress
    int lent = 0;    // threads borrowed beyond their jobs' own
    // Jobs queued, not begun, as told last: only a loan reads it, so telling it takes no lock
    // (the batch tells it at every change of its queue, while holding its own).
    std::atomic<int> waiting = 0;
};

State& state()
{
    static State s;
    return s;
}

// Jobs the calling thread holds: only a job's own thread can be handed back.
thread_local int t_jobs = 0;

} // namespace

void setLimit(int threads)
{
    State& s = state();
    {
        const std::lock_guard guard(s.lock);
        s.limit = std::max(1, threads);
    }
    s.freed.notify_all();
}

int limit()
{
    State& s = state();
    const std::lock_guard guard(s.lock);
    return s.limit;
}

void setWaiting(int jobs)
{
    state().waiting.store(std::max(0, jobs), std::memory_order_relaxed);
}

Job::Job(bool wait)
{
    State& s = state();
    std::unique_lock guard(s.lock);
    if (wait)
        s.freed.wait(guard, [&] { return s.busy + s.lent < s.limit; });
    ++s.busy;
    ++t_jobs;
}

Job::~Job()
{
    State& s = state();
    {
        const std::lock_guard guard(s.lock);
        --s.busy;
    }
    --t_jobs;
    s.freed.notify_one();
}

bool lendOwnThread()
{
    if (t_jobs == 0)
        return false;
    State& s = state();
    {
        const std::lock_guard guard(s.lock);
        --s.busy;
    }
    s.freed.notify_one();
    return true;
}

void takeOwnThreadBack()
{
    // Taken back at once, even while all of it is lent: waiting for a loan to end could wait
    // for ever when the borrower itself waits for what this job holds (the memory it was
    // just granted). The batch runs over its limit by the threads lent until their loans end,
    // and begins no job meanwhile.
    State& s = state();
    const std::lock_guard guard(s.lock);
    ++s.busy;
}

int borrowIdle(int wanted)
{
    State& s = state();
    const std::lock_guard guard(s.lock);
    const int idle = s.limit - std::max(1, s.busy) - s.lent;
    const int extra = std::max(0, std::min(wanted, idle));
    s.lent += extra;
    return extra;
}

void giveBack(int threads)
{
    if (threads <= 0)
        return;
    State& s = state();
    {
        const std::lock_guard guard(s.lock);
        s.lent -= threads;
    }
    s.freed.notify_all();
}

Loan::Loan(int wanted)
{
    State& s = state();
    const std::lock_guard guard(s.lock);
    // The borrower's own thread is its job's, or the caller's outside any job. The spare ones
    // are shared with the other jobs in progress, which may want to borrow too.
    const int used = std::max(1, s.busy) + s.lent;
    const int spare = s.limit - used - s.waiting.load(std::memory_order_relaxed);
    const int share = spare > 0 ? (spare + std::max(1, s.busy) - 1) / std::max(1, s.busy) : 0;
    extra_ = std::max(0, std::min(wanted - 1, share));
    s.lent += extra_;
}

Loan::~Loan()
{
    if (extra_ == 0)
        return;
    State& s = state();
    {
        const std::lock_guard guard(s.lock);
        s.lent -= extra_;
    }
    s.freed.notify_all();
}

} // namespace ThreadAllowance
