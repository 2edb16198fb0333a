#pragma once

#include "UI/Control/ControlPageWidths.h"

#include <QObject>

namespace palomir {

class SettingsStore;

// The stored rail widths that every camera control page shows, in the main window and in the
// Control window alike: read once from the settings store, written back on every drag report, and
// announced so the other window's page follows at once. Values stored outside the limits are kept
// until that handle's next drag; the pages clamp them for display. Main thread only.
class ControlRailWidths : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kRailWidthKey = "controlRailWidth";
    static constexpr const char* kPresetWidthKey = "controlPresetWidth";

    // `settings` must outlive the widths.
    explicit ControlRailWidths(SettingsStore& settings, QObject* parent = nullptr);

    const ControlPageWidths& widths() const { return widths_; }

    void dragRail(double movement, double availableWidth);
    void dragPreset(double movement, double availableWidth);

signals:
    void changed();

private:
    SettingsStore& settings_;
    ControlPageWidths widths_;
};

} // namespace palomir
