/*
 * Works out the grid from the channel count and the area alone. of() takes the columns from
 * columnCount(), derives the rows, sizes the tile by the tighter direction, then lists the cells
 * from the centred grid's top left corner.
 */
#include "UI/Multiview/MultiviewLayout.h"

#include <algorithm>
#include <cmath>

namespace palomir {

int MultiviewLayout::columnCount(int channels, double aspect)
{
    if (channels < 2)
        return 1;
    // Five channels give a side of 3, so 4 columns in a very wide area, 3 in an ordinary one and 2
    // in a tall one.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(channels))));
    if (aspect > kWideAspect)
        return std::min(side + 1, channels);
    if (aspect >= kTallAspect)
        return std::min(side, channels);
    return std::max(side - 1, 2);
}

MultiviewLayout MultiviewLayout::of(int channels, const QSizeF& area)
{
    MultiviewLayout layout;
    if (channels <= 0)
        return layout;
    const double width = area.width();
    const double height = area.height();
    layout.columns = columnCount(channels, width / std::max(height, 1.0));
    layout.rows = static_cast<int>(std::ceil(static_cast<double>(channels) / layout.columns));
    // Four channels in 1280 × 720 make 2 × 2: 637 fits across, but 357 of height allows only about
    // 634.7, which wins. The gaps counted here include the outer edges; the grid's own size leaves
    // those out.
    const double fitsAcross = (width - kGap * (layout.columns + 1)) / layout.columns;
    const double fitsDown = (height - kGap * (layout.rows + 1)) / layout.rows * 16 / 9;
    const double tileWidth = std::max(kMinimumTileWidth, std::min(fitsAcross, fitsDown));
    layout.tile = QSizeF(tileWidth, tileWidth * 9 / 16);

    const QSizeF grid(layout.columns * layout.tile.width() + (layout.columns - 1) * kGap,
                      layout.rows * layout.tile.height() + (layout.rows - 1) * kGap);
    layout.grid = QRectF(QPointF((width - grid.width()) / 2, (height - grid.height()) / 2), grid);
    for (int row = 0; row < layout.rows; ++row)
        for (int column = 0; column < layout.columns; ++column)
            layout.cells.emplace_back(layout.grid.topLeft()
                                          + QPointF(column * (layout.tile.width() + kGap),
                                                    row * (layout.tile.height() + kGap)),
                                      layout.tile);
    return layout;
}

} // namespace palomir
