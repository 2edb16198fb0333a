#include "UI/Design/PreviewRefresh.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace palomir {

PreviewRefresh::PreviewRefresh(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setInterval(kInterval);
    connect(&timer_, &QTimer::timeout, this, &PreviewRefresh::refresh);
}

PreviewRefresh& PreviewRefresh::instance()
{
    // Owned by the application, so a later application (as in the suites) gets a timer of its own.
    static QPointer<PreviewRefresh> shared;
    if (!shared)
        shared = new PreviewRefresh(QCoreApplication::instance());
    return *shared;
}

void PreviewRefresh::request(QWidget* view)
{
    PreviewRefresh& refresh = instance();
    if (std::find(refresh.waiting_.begin(), refresh.waiting_.end(), view) == refresh.waiting_.end())
        refresh.waiting_.emplace_back(view);
    if (!refresh.timer_.isActive())
        refresh.timer_.start();
}

void PreviewRefresh::refresh()
{
    // Updates asked for together are painted in one pass.
    for (const QPointer<QWidget>& view : std::exchange(waiting_, {}))
        if (view)
            view->update();
}

} // namespace palomir
