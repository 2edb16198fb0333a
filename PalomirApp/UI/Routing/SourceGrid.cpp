/*
 * Arranges one tile per router input in equal columns and reports clicks by input number. The tile
 * at index i stands for input i, which holds because setInputCount adds and removes at the end. A
 * change of count or size leads to place, which positions the tiles and sets the minimum height.
 */
#include "UI/Routing/SourceGrid.h"

#include "UI/Routing/SourceTile.h"

#include <algorithm>

namespace palomir {

SourceGrid::SourceGrid(Tap tap, QWidget* parent) : QWidget(parent), tap_(std::move(tap))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SourceGrid::setInputCount(int count)
{
    count = std::max(count, 0);
    if (std::size_t(count) == tiles_.size())
        return;
    while (tiles_.size() > std::size_t(count)) {
        delete tiles_.back();
        tiles_.pop_back();
    }
    while (tiles_.size() < std::size_t(count)) {
        auto* tile = new SourceTile(int(tiles_.size()), this);
        connect(tile, &QAbstractButton::clicked, this, [this, input = tile->input()] { tap_(input); });
        // A child added to a parent that is already visible stays hidden until it is shown.
        tile->show();
        tiles_.push_back(tile);
    }
    updateGeometry();
    place();
}

// n columns need n * 168 + (n - 1) * 10, so a width of 346 gives 2 and 345 gives 1. The result is
// at least 1 because the callers divide by it.
int SourceGrid::columns(int width)
{
    return std::max(1, (width + kSpacing) / (kMinimumCellWidth + kSpacing));
}

int SourceGrid::heightForWidth(int width) const
{
    // With no rows the formula below would give -10 + 4 = -6.
    if (tiles_.empty())
        return kBottomPadding;
    const int rows = (int(tiles_.size()) + columns(width) - 1) / columns(width);
    return rows * SourceTile::tileHeight() + (rows - 1) * kSpacing + kBottomPadding;
}

QSize SourceGrid::sizeHint() const
{
    return {kMinimumCellWidth, heightForWidth(kMinimumCellWidth)};
}

void SourceGrid::resizeEvent(QResizeEvent*)
{
    place();
}

void SourceGrid::place()
{
    const int count = columns(width());
    const int cellWidth = std::max(0, (width() - (count - 1) * kSpacing) / count);
    const int height = SourceTile::tileHeight();
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const int column = int(i) % count;
        const int row = int(i) / count;
        tiles_[i]->setGeometry(column * (cellWidth + kSpacing), row * (height + kSpacing), cellWidth, height);
    }
    // Keeps room for every row at this width, so a shorter scroll area scrolls.
    setMinimumHeight(heightForWidth(width()));
}

} // namespace palomir
