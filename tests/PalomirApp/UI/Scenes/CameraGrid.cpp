/*
 * Places child views row by row, in the order they were added, over a painted background. Both add
 * and a resize lay out the whole list again, so a new row also shrinks or moves earlier cells. The
 * column count must be at least 1, since the layout divides by it.
 */
#include "Scenes/CameraGrid.h"

#include "UI/Design/Palette.h"

#include <QPainter>

#include <algorithm>

namespace palomir::screens {

namespace {

constexpr int kCameraGridMargin = 24;
constexpr int kCameraGridSpacing = 16;

} // namespace

CameraGrid::CameraGrid(const QSize& size, int columns) : columns_(columns)
{
    resize(size);
}

void CameraGrid::add(QWidget* view)
{
    view->setParent(this);
    views_.push_back(view);
    layOut();
}

void CameraGrid::removeViews()
{
    qDeleteAll(views_);
    views_.clear();
}

void CameraGrid::layOut()
{
    // Rounds up, so 7 views in 3 columns take (7 + 2) / 3 = 3 rows; no views give 0, and the
    // return avoids dividing by it.
    const int rows = int(views_.size() + columns_ - 1) / columns_;
    if (rows == 0)
        return;
    const double roomX = (width() - 2 * kCameraGridMargin - (columns_ - 1) * kCameraGridSpacing) / double(columns_);
    const double roomY = (height() - 2 * kCameraGridMargin - (rows - 1) * kCameraGridSpacing) / double(rows);
    // For 9 views in 3 columns at 1000 x 600, roomX is 306.7 and roomY allows 308.1, so cells are
    // 306 x 172 and the grid starts at (25, 26).
    const int cellWidth = int(std::min(roomX, roomY * 16 / 9));
    const int cellHeight = cellWidth * 9 / 16;
    const int gridWidth = columns_ * cellWidth + (columns_ - 1) * kCameraGridSpacing;
    const int gridHeight = rows * cellHeight + (rows - 1) * kCameraGridSpacing;
    const QPoint origin((width() - gridWidth) / 2, (height() - gridHeight) / 2);
    for (std::size_t i = 0; i < views_.size(); ++i) {
        const int column = int(i) % columns_;
        const int row = int(i) / columns_;
        views_[i]->setGeometry(origin.x() + column * (cellWidth + kCameraGridSpacing),
                               origin.y() + row * (cellHeight + kCameraGridSpacing), cellWidth, cellHeight);
    }
}

void CameraGrid::resizeEvent(QResizeEvent*)
{
    layOut();
}

void CameraGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::windowBackground(rect()));
}

} // namespace palomir::screens
