#pragma once

namespace palomir {

// The two rail widths of the camera control page: what the operator stored, what each rail shows
// for the row's measured width, and how a handle's drag changes the stored value. Each rail's limit
// comes from the other rail's stored width and leaves the stage its room; a rail's minimum wins over
// its limit, so on a smaller page both rails go to their minimums before the stage's picture
// shrinks, and a row too narrow for both rails and the stage's minimum grows wider than the page
// rather than squeezing a rail.
struct ControlPageWidths {
    static constexpr double kMinRailWidth = 160;
    static constexpr double kMinPresetWidth = 200;
    static constexpr double kMinStageWidth = 460;
    // What the rails leave the stage before either goes under its stored width: the picture's
    // width at 1280 x 760 with both rails at their minimums, and room for the stored defaults at
    // 1600 x 1000.
    static constexpr double kStageRoom = 780;
    // One resize handle with its margins.
    static constexpr double kDividerBudget = 32;
    static constexpr double kDefaultRailWidth = 420;
    static constexpr double kDefaultPresetWidth = 250;
    // The row width assumed until the first measurement.
    static constexpr double kUnmeasuredWidth = 900;

    double storedRailWidth = kDefaultRailWidth;
    double storedPresetWidth = kDefaultPresetWidth;

    double railWidth(double availableWidth) const;
    double presetWidth(double availableWidth) const;

    // `movement` is the handle's travel since its last report, positive to the right; dragging the
    // preset handle to the right narrows the preset rail.
    void dragRail(double movement, double availableWidth);
    void dragPreset(double movement, double availableWidth);

private:
    double railLimit(double availableWidth) const;
    double presetLimit(double availableWidth) const;
};

} // namespace palomir
