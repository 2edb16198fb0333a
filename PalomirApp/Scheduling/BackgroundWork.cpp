#include "Scheduling/BackgroundWork.h"

#include <QCoreApplication>

namespace palomir {

void BackgroundWork::postToMainThread(QPointer<QObject> context, std::function<void()> work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context = std::move(context), work = std::move(work)] {
            if (context)
                work();
        },
        Qt::QueuedConnection);
}

} // namespace palomir
