#include "Scheduling/QtMainThreadScheduler.h"

#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace palomir {
namespace {

// A timer that deletes itself once it has fired for the last time; the handle stops and deletes
// it when it is cancelled first. Deletion is deferred, so work may cancel its own handle.
ScheduledWork startTimer(std::chrono::nanoseconds wait, bool repeating, std::function<void()> work)
{
    auto* timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, repeating, work = std::move(work)] {
        if (!repeating)
            timer->deleteLater();
        work();
    });
    timer->start(std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, std::chrono::nanoseconds::zero())));
    return ScheduledWork([guard = QPointer<QTimer>(timer)] {
        if (!guard)
            return;
        guard->stop();
        guard->deleteLater();
    });
}

} // namespace

MainThreadScheduler::Instant QtMainThreadScheduler::now() const
{
    return std::chrono::steady_clock::now();
}

ScheduledWork QtMainThreadScheduler::after(std::chrono::nanoseconds delay, std::function<void()> work)
{
    return startTimer(delay, false, std::move(work));
}

ScheduledWork QtMainThreadScheduler::every(std::chrono::nanoseconds interval, std::function<void()> work)
{
    if (interval <= std::chrono::nanoseconds::zero())
        throw std::invalid_argument("A repeating interval must be longer than zero.");
    return startTimer(interval, true, std::move(work));
}

void QtMainThreadScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work)
{
    QTimer::singleShot(delay, context, std::move(work));
}

} // namespace palomir
