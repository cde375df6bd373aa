/*
 * Keeps each delayed call as a Qt timer on one shared QObject, with a map from timer id to
 * request. The free functions reach that object through performer(), and a null result turns them
 * into no-ops or a count of zero. When a timer fires, its request leaves the map before its action
 * runs. NSRunLoopRunForInterval does not use the map; it pumps the calling thread's events until a
 * deadline.
 */
#include "platform/app/NSRunLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace {

struct Request {
    void* target = nullptr;
    QString selector;
    QVariant object;
    std::function<void()> action;
};

class DelayedPerformer : public QObject {
public:
    using QObject::QObject;

    void add(Request request, double delaySeconds)
    {
        // Rounded up so that a call is not asked for early: 0.0012 s becomes 2 ms. Negative and
        // NaN delays become 0.
        double ms = std::ceil(std::max(0.0, delaySeconds) * 1000.0);
        // Keeps the count within int, about 24.8 days; an infinite delay ends up here too.
        if (!(ms <= double(std::numeric_limits<int>::max())))
            ms = double(std::numeric_limits<int>::max());
        // An id of 0 means that no timer started, and the request is then dropped.
        const int id = startTimer(std::chrono::milliseconds(qint64(ms)), Qt::PreciseTimer);
        if (id != 0)
            requests_.emplace(id, std::move(request));
    }

    void cancel(void* target, const QString* selector, const QVariant* object)
    {
        for (auto it = requests_.begin(); it != requests_.end();) {
            const Request& r = it->second;
            // A null selector or object matches every value.
            if (r.target == target && (!selector || r.selector == *selector) &&
                (!object || r.object == *object)) {
                killTimer(it->first);
                it = requests_.erase(it);
            } else {
                ++it;
            }
        }
    }

    int count() const { return int(requests_.size()); }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        const auto it = requests_.find(event->timerId());
        // Qt timers repeat, so this is what makes the request fire once.
        killTimer(event->timerId());
        if (it == requests_.end())
            return;
        // Taken out first: the action may arm or cancel requests, this one included.
        std::function<void()> action = std::move(it->second.action);
        requests_.erase(it);
        if (action)
            action();
    }

private:
    std::map<int, Request> requests_;
};

// Becomes null when the application object destroys its child, so a later application gets a new
// performer.
QPointer<DelayedPerformer> gPerformer;

DelayedPerformer* performer()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    if (!gPerformer)
        gPerformer = new DelayedPerformer(app);
    return gPerformer;
}

} // namespace

void performSelectorAfterDelay(void* target, const QString& selector, const QVariant& object,
                               double delaySeconds, std::function<void()> action)
{
    if (DelayedPerformer* p = performer())
        p->add(Request{target, selector, object, std::move(action)}, delaySeconds);
}

void cancelPreviousPerformRequests(void* target, const QString& selector, const QVariant& object)
{
    if (DelayedPerformer* p = performer())
        p->cancel(target, &selector, &object);
}

void cancelPreviousPerformRequestsWithTarget(void* target)
{
    if (DelayedPerformer* p = performer())
        p->cancel(target, nullptr, nullptr);
}

int pendingPerformRequestCount()
{
    DelayedPerformer* p = performer();
    return p ? p->count() : 0;
}

void NSRunLoopRunForInterval(double seconds)
{
    // Written this way so that NaN returns too.
    if (!(seconds > 0))
        return;
    // Capped at 1e15 ns, about 11.6 days, so that the conversion cannot overflow.
    const qint64 ns = seconds > 1e6 ? qint64(1e15) : qint64(seconds * 1e9);
    QDeadlineTimer deadline(std::chrono::nanoseconds(ns), Qt::PreciseTimer);
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
        return;
    }
    // A timer wakes the wait at the end; processEvents, unlike a nested exec, also runs while
    // the application is quitting.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // Rounded up to whole milliseconds: 1500000 ns gives 2.
    wake.start(std::chrono::milliseconds(std::max<qint64>(1, (ns + 999999) / 1000000)));
    while (!deadline.hasExpired()) {
        // The timer may have fired just before the deadline; without a new one the wait below
        // could block past the end.
        if (!wake.isActive())
            wake.start(std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
