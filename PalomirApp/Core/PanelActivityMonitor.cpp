/*
 * Tracks the last value and time per axis and zeroes axes that go quiet. record() starts a
 * repeating timer if none is running; expireStale() runs on it and cancels it once every axis is
 * stale, until the next record().
 */
#include "Core/PanelActivityMonitor.h"

#include <algorithm>

namespace palomir {

PanelActivityMonitor::PanelActivityMonitor(MainThreadScheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler)
{
}

void PanelActivityMonitor::record(PTZAxis axis, double value)
{
    auto shown = axisActivity_.find(axis);
    if (shown == axisActivity_.end() || shown->second != value) {
        axisActivity_[axis] = value;
        emit changed();
    }
    axisActivityAt_[axis] = scheduler_.now();
    if (watching_)
        return;
    watching_ = true;
    watchdog_ = scheduler_.every(kWatchdogInterval, [this] { expireStale(); });
}

void PanelActivityMonitor::expireStale()
{
    const auto cutoff = scheduler_.now() - kStaleAfter;
    bool changedAny = false;
    for (const auto& [axis, at] : axisActivityAt_) {
        // An age of exactly 1500 ms still counts as fresh: with checks on time, a value recorded
        // at 0 ms survives the one at 1500 and is zeroed at 2000.
        if (at >= cutoff)
            continue;
        double& value = axisActivity_[axis];
        if (value != 0) {
            value = 0;
            changedAny = true;
        }
    }
    if (changedAny)
        emit changed();
    const bool allStale = std::all_of(axisActivityAt_.begin(), axisActivityAt_.end(),
                                      [cutoff](const auto& entry) { return entry.second < cutoff; });
    if (allStale) {
        watching_ = false;
        watchdog_.cancel();
    }
}

} // namespace palomir
