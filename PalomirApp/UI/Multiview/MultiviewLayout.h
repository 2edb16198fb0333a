#pragma once

#include <QRectF>
#include <QSizeF>

#include <vector>

namespace palomir {

// Where the Multiview's tiles go: the column count for the channel count and the area's shape,
// then 16:9 tiles as large as fit with 2-point gaps (never below 80 × 45, even if the grid then
// overruns the area), the grid centred in the area. Pure.
struct MultiviewLayout {
    static constexpr double kGap = 2;
    static constexpr double kMinimumTileWidth = 80;
    // Above this aspect the area is very wide; below the next it is tall or square.
    static constexpr double kWideAspect = 2.1;
    static constexpr double kTallAspect = 1.2;

    int columns = 0;
    int rows = 0;
    QSizeF tile;
    // The whole grid within the area (it may start before the area's origin).
    QRectF grid;
    // Row by row, columns × rows cells; cell i shows the i-th channel, and the cells past the
    // channel count stay empty so that a short last row keeps the grid's columns.
    std::vector<QRectF> cells;

    static int columnCount(int channels, double aspect);
    static MultiviewLayout of(int channels, const QSizeF& area);
};

} // namespace palomir
