/*
 * Loads the shared rail widths at construction, with defaults for keys that have no number, then
 * passes each drag through the clamping arithmetic, the settings store and the change signal.
 */
#include "UI/Control/ControlRailWidths.h"

#include "System/SettingsStore.h"

namespace palomir {

ControlRailWidths::ControlRailWidths(SettingsStore& settings, QObject* parent) : QObject(parent), settings_(settings)
{
    widths_.storedRailWidth = settings.number(kRailWidthKey).value_or(ControlPageWidths::kDefaultRailWidth);
    widths_.storedPresetWidth = settings.number(kPresetWidthKey).value_or(ControlPageWidths::kDefaultPresetWidth);
}

void ControlRailWidths::dragRail(double movement, double availableWidth)
{
    widths_.dragRail(movement, availableWidth);
    // Stored before the signal, so a slot that reads the settings finds the new width.
    settings_.setNumber(kRailWidthKey, widths_.storedRailWidth);
    emit changed();
}

void ControlRailWidths::dragPreset(double movement, double availableWidth)
{
    widths_.dragPreset(movement, availableWidth);
    settings_.setNumber(kPresetWidthKey, widths_.storedPresetWidth);
    emit changed();
}

} // namespace palomir
