/*
 * Clamps each rail between its minimum and what the row leaves beside the other rail's stored
 * width, for display and for drags alike.
 */
#include "UI/Control/ControlPageWidths.h"

#include <algorithm>

namespace palomir {

double ControlPageWidths::railLimit(double availableWidth) const
{
    // In a row of 1280 with 250 stored for the presets, this leaves 1280 - 250 - 780 - 64 = 186,
    // so a stored 420 shows as 186.
    return std::max(kMinRailWidth, availableWidth - storedPresetWidth - kStageRoom - 2 * kDividerBudget);
}

double ControlPageWidths::presetLimit(double availableWidth) const
{
    return std::max(kMinPresetWidth, availableWidth - storedRailWidth - kStageRoom - 2 * kDividerBudget);
}

double ControlPageWidths::railWidth(double availableWidth) const
{
    return std::min(std::max(storedRailWidth, kMinRailWidth), railLimit(availableWidth));
}

double ControlPageWidths::presetWidth(double availableWidth) const
{
    return std::min(std::max(storedPresetWidth, kMinPresetWidth), presetLimit(availableWidth));
}

void ControlPageWidths::dragRail(double movement, double availableWidth)
{
    // Movement is added to the stored width, not the shown one.
    storedRailWidth = std::min(railLimit(availableWidth), std::max(kMinRailWidth, storedRailWidth + movement));
}

void ControlPageWidths::dragPreset(double movement, double availableWidth)
{
    storedPresetWidth = std::min(presetLimit(availableWidth), std::max(kMinPresetWidth, storedPresetWidth - movement));
}

} // namespace palomir
