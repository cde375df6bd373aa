#pragma once
// Delayed messages on the main run loop. A request is a timer of the main thread's event loop:
// it fires only while that loop runs (the application's loop, or NSRunLoopRunForInterval).
// Requests are made and cancelled on the main thread, with the application object in place;
// anywhere else these calls do nothing.
#include <QString>
#include <QVariant>
#include <functional>

// Runs `action` once, `delaySeconds` from now. target, selector and object only identify the
// request for cancelling.
void performSelectorAfterDelay(void* target, const QString& selector, const QVariant& object,
                               double delaySeconds, std::function<void()> action);
// Cancels every pending request with this target, selector and (equal) object.
void cancelPreviousPerformRequests(void* target, const QString& selector, const QVariant& object);
// Cancels every pending request with this target.
void cancelPreviousPerformRequestsWithTarget(void* target);
// How many requests wait.
int pendingPerformRequestCount();

// Runs the current thread's event loop for the interval, delivering events and due delayed
// messages, and returns when it is over.
void NSRunLoopRunForInterval(double seconds);
