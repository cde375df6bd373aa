/*
 * Thread functions forward to their run-loop namesakes, which hand the interval to
 * NSRunLoopRunForInterval or process one batch of Qt events under a timer.
 */
#include "Classes/NSThread+Vireo.h"

#include <QCoreApplication>
#include <QTimer>
#include <cmath>

#include "platform/app/NSRunLoop.h"

namespace NSThreadVireoExtensions {

void runForTimeInterval(double seconds)
{
    NSRunLoopVireoExtensions::runForTimeInterval(seconds);
}

bool runMode(const QString& mode, double seconds)
{
    return NSRunLoopVireoExtensions::runMode(mode, seconds);
}

} // namespace NSThreadVireoExtensions

namespace NSRunLoopVireoExtensions {

void runForTimeInterval(double seconds)
{
    NSRunLoopRunForInterval(seconds);
}

bool runMode(const QString& mode, double seconds)
{
    // No date can be made from these.
    if (mode.isEmpty() || std::isnan(seconds) || !QCoreApplication::instance())
        return false;
    // Negative intervals become 0 and infinity 1e6 seconds, keeping the integer cast below in
    // range.
    const double clamped = std::clamp(seconds, 0.0, 1e6);
    QTimer wake;
    wake.setSingleShot(true);
    // Rounded up: 0.0004 s gives 1 ms, not 0.
    wake.start(std::chrono::milliseconds(qint64(std::ceil(clamped * 1000))));
    // Without other events, only the timer ends this wait; the answer is still true.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return true;
}

} // namespace NSRunLoopVireoExtensions
