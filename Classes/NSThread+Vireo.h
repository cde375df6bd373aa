#pragma once
/// @file
/// Bounded runs of the current thread's run loop.
#include <QString>

namespace NSThreadVireoExtensions {

// Runs the current run loop for the interval, delivering events and due delayed messages.
void runForTimeInterval(double seconds);
// Runs the run loop once: waits for one batch of events, at most for the interval, and
// delivers it. NO when there is no run loop, for an empty mode, or a bad interval.
bool runMode(const QString& mode, double seconds);

} // namespace NSThreadVireoExtensions

namespace NSRunLoopVireoExtensions {

// The same, sent to the current run loop.
void runForTimeInterval(double seconds);
bool runMode(const QString& mode, double seconds);

} // namespace NSRunLoopVireoExtensions
