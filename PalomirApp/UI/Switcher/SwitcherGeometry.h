#pragma once

#include <QRectF>

namespace palomir {

// Where the switcher's monitors go: the preview column (its pane 16:9 above the take controls) and
// the programme pane 1.55 times as wide, 14 apart, in a block of a fixed aspect that fits the
// offered width and, in a scrolling page, a height cap from the visible page height. Pure.
struct SwitcherGeometry {
    static constexpr double kGap = 14;
    static constexpr double kProgrammeShare = 1.55;
    // Width to height of the whole block: 2.55 × 16 / (1.55 × 9).
    static constexpr double kAspect = (1 + kProgrammeShare) * 16 / (kProgrammeShare * 9);
    // The page's chrome above and below the monitors, and the share of the rest they take.
    static constexpr double kViewportChrome = 142;
    static constexpr double kViewportShare = 0.645;
    static constexpr double kSmallestCap = 220;

    QRectF block;
    QRectF previewColumn;
    QRectF previewPane;
    QRectF programmePane;

    // `viewportHeight` 0: only the width limits the block.
    static SwitcherGeometry fit(double width, double viewportHeight);
    // The block's tallest height for a viewport; none for 0.
    static double heightCap(double viewportHeight);
};

} // namespace palomir
