/*
 * Lays tiles out in equal columns whose number follows from the width. One calculation, places,
 * serves both the height reported to the scroll area and the actual placing, so the two agree. A
 * new order places the tiles at once, gliding if asked; a resize always snaps them.
 */
#include "UI/Control/CameraRailGrid.h"

#include "UI/Control/CameraRailTile.h"

#include <QPropertyAnimation>

#include <algorithm>

namespace palomir {

CameraRailGrid::CameraRailGrid(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With no layout on the grid, the scroll area looks at this flag in the size policy to decide
    // whether to ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CameraRailGrid::setTiles(std::vector<CameraRailTile*> tiles, bool glide)
{
    const bool sameOrder = tiles == tiles_;
    tiles_ = std::move(tiles);
    for (auto* tile : tiles_) {
        if (tile->parentWidget() != this) {
            tile->setParent(this);
            tile->show();
        }
    }
    if (sameOrder)
        return;
    // The parent may need to give the grid a new height. A mere reorder leaves the size alone and
    // brings no resize event, so the tiles are placed here too.
    updateGeometry();
    place(glide);
}

int CameraRailGrid::columns(int width)
{
    // The last column has no gap after it, hence the one spacing added. A width of 310 gives 316 /
    // 158 = 2 columns, 309 still gives 1.
    return std::max(1, (width - kTrailingInset + kSpacing) / (kMinimumColumnWidth + kSpacing));
}

std::vector<QRect> CameraRailGrid::places(int width) const
{
    std::vector<QRect> result;
    const int count = columns(width);
    // At 310 wide, two columns get (310 - 2 - 8) / 2 = 150 each and rows are 109 high, so the
    // third tile starts at x 0, y 117. Pixels lost in the division stay free on the right.
    const int columnWidth = std::max(1, (width - kTrailingInset - (count - 1) * kSpacing) / count);
    const int rowHeight = CameraRailTile::tileHeight(columnWidth);
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        const int column = int(index) % count;
        const int row = int(index) / count;
        result.emplace_back(column * (columnWidth + kSpacing), row * (rowHeight + kSpacing), columnWidth, rowHeight);
    }
    return result;
}

int CameraRailGrid::heightForWidth(int width) const
{
    const auto rects = places(width);
    // QRect::bottom() is top + height - 1, hence the 1. Rows are equally high, so the last tile
    // marks the end.
    return rects.empty() ? 0 : rects.back().bottom() + 1;
}

QSize CameraRailGrid::sizeHint() const
{
    const int width = kMinimumColumnWidth + kTrailingInset;
    return {width, heightForWidth(width)};
}

void CameraRailGrid::resizeEvent(QResizeEvent*)
{
    place(false);
}

void CameraRailGrid::place(bool glide)
{
    const auto rects = places(width());
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        CameraRailTile* tile = tiles_[index];
        // A glide still running would carry on to the old place.
        for (auto* running : tile->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
            running->stop();
        // The animation moves only the position, so a tile that must also change size is set
        // directly.
        if (!glide || tile->geometry() == rects[index] || tile->size() != rects[index].size()) {
            tile->setGeometry(rects[index]);
            continue;
        }
        auto* animation = new QPropertyAnimation(tile, "pos", tile);
        animation->setDuration(kGlideMilliseconds);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        // Without a start value the glide begins wherever the tile is now, including partway
        // through a stopped glide.
        animation->setEndValue(rects[index].topLeft());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

} // namespace palomir
