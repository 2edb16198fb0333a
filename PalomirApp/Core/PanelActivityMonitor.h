#pragma once

#include "Camera/PTZAxis.h"
#include "Scheduling/MainThreadScheduler.h"

#include <QObject>

#include <chrono>
#include <map>

namespace palomir {

// The drive value a hardware panel sent last, per axis, so the Control page can show what the
// panel is doing. A value not refreshed for kStaleAfter falls back to 0, so a panel whose stop
// never arrives does not leave the display deflected. Entries are never removed; a stale axis
// reads 0. Main thread only.
class PanelActivityMonitor : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kWatchdogInterval {500};
    static constexpr std::chrono::milliseconds kStaleAfter {1500};

    // `scheduler` gives the watchdog its timer and clock and must outlive the monitor.
    explicit PanelActivityMonitor(MainThreadScheduler& scheduler, QObject* parent = nullptr);

    // A panel drove `axis` at `value` now. Repeating an axis's current value only renews its time,
    // so a panel that sends the same speed many times a second causes no change notice.
    void record(PTZAxis axis, double value);

    // Published: the latest value per axis, 0 once stale.
    const std::map<PTZAxis, double>& axisActivity() const { return axisActivity_; }

signals:
    // `axisActivity` changed.
    void changed();

private:
    void expireStale();

    MainThreadScheduler& scheduler_;
    std::map<PTZAxis, double> axisActivity_;
    std::map<PTZAxis, MainThreadScheduler::Instant> axisActivityAt_;
    ScheduledWork watchdog_;
    bool watching_ = false;
};

} // namespace palomir
