/*
 * Exercises delayed requests, which are armed with a target, a selector, an argument and an
 * action, and which fire from inside NSRunLoopRunForInterval. The tests arm requests, run the loop
 * for short stretches and count what fired. Time is checked by lower bounds or with generous
 * limits, so a slow machine does not fail them.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <thread>

#include "platform/app/NSRunLoop.h"

namespace {

const QString kTerminate = QStringLiteral("terminate:");

class NSRunLoopTest : public ::testing::Test {
protected:
    // The actions hold references to locals of the test. A request left over when an assertion
    // ends a test early would write to dead variables if a later test ran the loop.
    void TearDown() override { cancelPreviousPerformRequestsWithTarget(this); }
};

} // namespace

TEST_F(NSRunLoopTest, ArmedRequestFiresOnceAndOnlyWhileTheLoopRuns)
{
    int fired = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 firedAt = -1;
    performSelectorAfterDelay(this, kTerminate, QVariant(), 0.1, [&] {
        ++fired;
        firedAt = clock.elapsed();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(fired, 0); // due, but the loop has not run
    NSRunLoopRunForInterval(0.05);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(firedAt, 100);
    NSRunLoopRunForInterval(0.15);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(pendingPerformRequestCount(), 0);
}

TEST_F(NSRunLoopTest, CancelledRequestDoesNotFire)
{
    int fired = 0;
    int other = 0;
    performSelectorAfterDelay(this, kTerminate, QVariant(), 0.05, [&] { ++fired; });
    performSelectorAfterDelay(this, kTerminate, QVariant(), 0.05, [&] { ++fired; });
    performSelectorAfterDelay(this, kTerminate, QStringLiteral("other object"), 0.05, [&] { ++other; });
    performSelectorAfterDelay(this, QStringLiteral("apply:"), QVariant(), 0.05, [&] { ++other; });
    // Target, selector and argument must all match. Both equal requests go, while the one with
    // another argument and the one with another selector still fire.
    cancelPreviousPerformRequests(this, kTerminate, QVariant());
    NSRunLoopRunForInterval(0.2);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(other, 2);
}

TEST_F(NSRunLoopTest, RearmingPostponesTheRequest)
{
    QElapsedTimer clock;
    clock.start();
    int fired = 0;
    qint64 firedAt = -1;
    auto action = [&] {
        ++fired;
        firedAt = clock.elapsed();
    };
    performSelectorAfterDelay(this, kTerminate, QVariant(), 0.2, action);
    NSRunLoopRunForInterval(0.12);
    ASSERT_EQ(fired, 0);
    const qint64 rearmedAt = clock.elapsed();
    cancelPreviousPerformRequests(this, kTerminate, QVariant());
    // The first request was due at 200 ms; re-armed at about 120 ms, it may not fire before about
    // 320 ms.
    performSelectorAfterDelay(this, kTerminate, QVariant(), 0.2, action);
    QElapsedTimer waited;
    waited.start();
    while (fired == 0 && waited.elapsed() < 3000)
        NSRunLoopRunForInterval(0.02);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(firedAt, rearmedAt + 200);
}

TEST_F(NSRunLoopTest, ActionMayArmAndCancelRequests)
{
    int rounds = 0;
    // A std::function, so that the action can refer to itself. It cancels and arms while its own
    // request is being carried out: rounds 1 and 2 arm a successor, round 3 does not.
    std::function<void()> again = [&] {
        ++rounds;
        cancelPreviousPerformRequests(this, kTerminate, QVariant());
        if (rounds < 3)
            performSelectorAfterDelay(this, kTerminate, QVariant(), 0.01, again);
    };
    performSelectorAfterDelay(this, kTerminate, QVariant(), 0.01, again);
    QElapsedTimer waited;
    waited.start();
    while (rounds < 3 && waited.elapsed() < 3000)
        NSRunLoopRunForInterval(0.02);
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(pendingPerformRequestCount(), 0);
}

TEST_F(NSRunLoopTest, RunForIntervalLastsTheInterval)
{
    QElapsedTimer clock;
    clock.start();
    NSRunLoopRunForInterval(0.05);
    EXPECT_GE(clock.elapsed(), 50);
    clock.restart();
    NSRunLoopRunForInterval(0);
    EXPECT_LT(clock.elapsed(), 50);
}
