#include "Scheduling/QtMainThreadScheduler.h"

#include <QTimer>

namespace palomir {

void QtMainThreadScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work)
{
    QTimer::singleShot(delay, context, std::move(work));
}

} // namespace palomir
