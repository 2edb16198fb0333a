#pragma once

#include <QRectF>

namespace palomir {

// Where the switcher's monitors go: the preview column (its pane 16:9 above the take controls) and
// the programme pane 1.55 times as wide, 14 apart, in a block of a fixed aspect that fits the
// offered width and, in a scrolling page, the visible height the page's other rows leave, so the
// operator reaches every source and take control without scrolling. Beside the block, a column at
// least 320 wide is kept for the live notices: a notice that comes mid-show moves nothing. Pure.
struct SwitcherGeometry {
    static constexpr double kGap = 14;
    static constexpr double kProgrammeShare = 1.55;
    // Width to height of the whole block: 2.55 × 16 / (1.55 × 9).
    static constexpr double kAspect = (1 + kProgrammeShare) * 16 / (kProgrammeShare * 9);
    // What stays free below the rows that must show when the block is fitted to the visible height.
    static constexpr double kRoomToSpare = 16;
    // The block (and so the programme monitor) never shrinks below this height to fit.
    static constexpr double kShortestBlock = 160;
    static constexpr double kNarrowestNotices = 320;

    QRectF block;
    QRectF previewColumn;
    QRectF previewPane;
    QRectF programmePane;
    // Right of the block, as tall, to the offered width.
    QRectF notices;

    // The block and the notices within `width`, the block at most `heightCap` high.
    static SwitcherGeometry fit(double width, double heightCap);
    // The block's tallest height when `otherRows` of the page must show beside it in a visible
    // height of `viewportHeight`; none for a viewport of 0 (a page that does not scroll).
    static double heightCap(double viewportHeight, double otherRows);
};

} // namespace palomir
