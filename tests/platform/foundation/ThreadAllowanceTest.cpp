#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/foundation/ThreadAllowance.h"

namespace {

struct Limit {
    explicit Limit(int threads) { ThreadAllowance::setLimit(threads); }
    ~Limit()
    {
        ThreadAllowance::setWaiting(0);
        ThreadAllowance::setLimit(1);
    }
};

TEST(ThreadAllowance, LendsOnlyThreadsThatNoJobHoldsOrWaitsFor)
{
    {
        const ThreadAllowance::Loan alone(8); // outside a batch: the caller's thread only
        EXPECT_EQ(alone.threads(), 1);
    }
    const Limit limit(6);
    {
        const ThreadAllowance::Loan lone(16); // the caller's work alone takes every thread
        EXPECT_EQ(lone.threads(), 6);
    }
    const ThreadAllowance::Job first(false), second(false);
    {
        const ThreadAllowance::Loan loan(16);
        EXPECT_EQ(loan.threads(), 3); // half the four no job holds: the other job may borrow too
        const ThreadAllowance::Loan more(16);
        EXPECT_EQ(more.threads(), 2);
        const ThreadAllowance::Loan last(16);
        EXPECT_EQ(last.threads(), 2);
        const ThreadAllowance::Loan none(16); // the two jobs and four lent: all six
        EXPECT_EQ(none.threads(), 1);
    }
    const ThreadAllowance::Loan few(2);
    EXPECT_EQ(few.threads(), 2); // never more than asked
    ThreadAllowance::setWaiting(3);
    const ThreadAllowance::Loan queued(16); // what is left goes to the jobs waiting
    EXPECT_EQ(queued.threads(), 1);
}

TEST(ThreadAllowance, AWorkerWaitsForThreadsLentOut)
{
    const Limit limit(3);
    std::optional<ThreadAllowance::Job> own(std::in_place, true);
    std::optional<ThreadAllowance::Loan> loan(std::in_place, 8);
    ASSERT_EQ(loan->threads(), 3);
    std::atomic<bool> begun = false;
    std::thread worker([&] {
        const ThreadAllowance::Job job(true);
        begun = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(begun);
    {
        // The caller's own work is never held up.
        const ThreadAllowance::Job mine(false);
    }
    loan.reset();
    worker.join();
    EXPECT_TRUE(begun);
}

TEST(ThreadAllowance, AJobThatWaitsLendsItsThreadUntilItTakesItBack)
{
    const Limit limit(4);
    {
        // Outside a job there is no thread to hand back.
        const ThreadAllowance::Pause nothing;
        const ThreadAllowance::Loan all(8);
        EXPECT_EQ(all.threads(), 4);
    }
    const ThreadAllowance::Job decoding(false);
    std::optional<ThreadAllowance::Job> waiting(std::in_place, false);
    std::optional<ThreadAllowance::Pause> pause(std::in_place);
    std::optional<ThreadAllowance::Loan> loan(std::in_place, 8);
    EXPECT_EQ(loan->threads(), 4); // the paused job's thread among them
    // Taken back while it is lent (the borrower may be waiting for what the paused job holds):
    // never held up, but no job begins until the loan ends.
    pause.reset();
    std::atomic<bool> begun = false;
    std::thread next([&] {
        const ThreadAllowance::Job job(true);
        begun = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(begun);
    loan.reset();
    waiting.reset();
    next.join();
    EXPECT_TRUE(begun);
}

TEST(ThreadAllowance, IdleThreadsAreBorrowedWhateverIsQueuedWithinTheLimit)
{
    const Limit limit(5);
    const ThreadAllowance::Job decoding(false);
    ThreadAllowance::setWaiting(10); // queued jobs get nothing of what a Loan would share
    EXPECT_EQ(ThreadAllowance::borrowIdle(8), 4);
    EXPECT_EQ(ThreadAllowance::borrowIdle(8), 0); // the limit is reached
    std::atomic<bool> begun = false;
    std::thread next([&] {
        const ThreadAllowance::Job job(true);
        begun = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(begun); // no job begins on a borrowed thread
    ThreadAllowance::giveBack(4);
    next.join();
    EXPECT_TRUE(begun);
    EXPECT_EQ(ThreadAllowance::borrowIdle(2), 2); // never more than asked
    ThreadAllowance::giveBack(2);
}

} // namespace
