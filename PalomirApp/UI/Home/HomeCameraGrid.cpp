/*
 * Lays the camera tiles out in fixed columns, taking each row's height from the tiles themselves.
 * The grid's own height and the tiles' geometry both come from place(), so the height a parent
 * layout is given matches what gets drawn. Tiles move when the list changes or the grid is
 * resized.
 */
#include "UI/Home/HomeCameraGrid.h"

#include "UI/Home/CameraTile.h"

#include <algorithm>

namespace palomir {

HomeCameraGrid::HomeCameraGrid(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void HomeCameraGrid::setTiles(std::vector<CameraTile*> tiles)
{
    // Compared after the new tiles are taken in: a new tile may sit where a deleted one was.
    bool changed = tiles != tiles_;
    tiles_ = std::move(tiles);
    for (auto* tile : tiles_) {
        if (tile->parentWidget() != this) {
            tile->setParent(this);
            tile->show();
            changed = true;
        }
    }
    if (!changed)
        return;
    // The parent layout must ask for the height again, and a grid whose size stays the same gets
    // no resize event, so the tiles are placed here as well.
    updateGeometry();
    placeTiles();
}

int HomeCameraGrid::columnWidth(int width)
{
    // At 632 wide this gives (632 - 32) / 3 = 200; below 62 the minimum of 10 wins and the columns
    // run past the width.
    return std::max(kMinimumColumnWidth, (width - (kColumns - 1) * kSpacing) / kColumns);
}

QRect HomeCameraGrid::place(std::size_t index, int width) const
{
    const int column = int(index) % kColumns;
    const int row = int(index) / kColumns;
    const int cellWidth = columnWidth(width);
    // The row offset uses this tile's own height, so rows line up only while tiles of equal width
    // have equal heights.
    const int rowHeight = tiles_[index]->heightForWidth(cellWidth);
    return QRect(column * (cellWidth + kSpacing), row * (rowHeight + kSpacing), cellWidth, rowHeight);
}

int HomeCameraGrid::heightForWidth(int width) const
{
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the 1 added.
    return tiles_.empty() ? 0 : place(tiles_.size() - 1, width).bottom() + 1;
}

QSize HomeCameraGrid::sizeHint() const
{
    const int width = kColumns * kMinimumColumnWidth + (kColumns - 1) * kSpacing;
    return {width, heightForWidth(width)};
}

QSize HomeCameraGrid::minimumSizeHint() const
{
    return {sizeHint().width(), 0};
}

void HomeCameraGrid::resizeEvent(QResizeEvent*)
{
    placeTiles();
}

void HomeCameraGrid::placeTiles()
{
    for (std::size_t index = 0; index < tiles_.size(); ++index)
        tiles_[index]->setGeometry(place(index, width()));
}

} // namespace palomir
