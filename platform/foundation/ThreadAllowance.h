#pragma once
// The threads a batch may keep busy at once, shared between its jobs. Each job in progress
// holds one; a job that can spread its own work over more (a movie's decoder) borrows the ones
// that no queued job is waiting for, so a lone big file gets the idle cores and a full batch
// runs one thread per job. Outside a batch the limit is one: the caller's own thread.
namespace ThreadAllowance {

// The batch may run up to `threads` at once (at least one).
void setLimit(int threads);
int limit();
// Jobs queued that no thread has begun: while there are any, nothing is lent.
void setWaiting(int jobs);

// One job in progress for its lifetime. A worker's job waits until a thread is free (threads
// lent out come back when their borrower is done); the caller's own job never waits.
class Job {
public:
    explicit Job(bool wait);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
};

// The calling job's thread handed back while the job waits for something other jobs hold (the
// memory of the decodes in flight): the jobs in progress may borrow it meanwhile. At its end
// the job takes its thread back at once; if it was lent, no job begins until the loan ends.
// Outside a job it does nothing. The two halves, for callers that cannot hold a Pause:
// lendOwnThread says whether the thread was lent, and only then is it taken back.
bool lendOwnThread();
void takeOwnThreadBack();
class Pause {
public:
    Pause() : paused_(lendOwnThread()) {}
    ~Pause()
    {
        if (paused_)
            takeOwnThreadBack();
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

private:
    bool paused_ = false;
};

// Up to `wanted` threads beyond the calling job's own, of those no job holds, jobs queued or
// not: for work let through while other jobs wait for what it holds, having lent their threads
// (a decode while others wait for its memory). Only threads the batch's limit leaves are
// given, and no job begins until they are handed back.
int borrowIdle(int wanted);
void giveBack(int threads);

// Up to `wanted` threads for the calling job's own work, its own thread included: its share
// of the threads that no job holds or waits for.
class Loan {
public:
    explicit Loan(int wanted);
    ~Loan();
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    int threads() const { return 1 + extra_; }

private:
    int extra_ = 0;
};

} // namespace ThreadAllowance
