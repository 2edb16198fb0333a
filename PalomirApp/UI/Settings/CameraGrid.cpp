/*
 * Lays camera tiles out in rows inside a scroll area and creates them lazily, once their row comes
 * near the visible part. setCameras updates or drops existing tiles and lays out at once;
 * scrolling, viewport resizes and tile layout requests queue a pass instead. The tile map, keyed
 * by camera id, keeps a tile alive across list changes until its camera leaves the list.
 */
#include "UI/Settings/CameraGrid.h"

#include "UI/Settings/CameraGridTile.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <set>

namespace palomir {

namespace {
// The closed editor's header row below the 16:9 picture, before any tile exists to measure.
constexpr int kClosedHeaderHeight = 30;
} // namespace

CameraGrid::CameraGrid(QScrollArea& scrollArea, MakeTile makeTile, QWidget* parent)
    : QWidget(parent), scrollArea_(scrollArea), makeTile_(std::move(makeTile))
{
    scrollArea_.viewport()->installEventFilter(this);
    connect(scrollArea_.verticalScrollBar(), &QScrollBar::valueChanged, this, &CameraGrid::scheduleLayout);
}

CameraGrid::Columns CameraGrid::columnsFor(int width)
{
    // n columns need only n - 1 gaps, hence the spacing added to the width. If the minimum were
    // 200 and the spacing 10, a width of 620 would give 630 / 210 = 3 columns of (620 - 20) / 3 =
    // 200. Both results stay at least 1, even for width 0.
    const int count = std::max(1, (width + kSpacing) / (kMinColumnWidth + kSpacing));
    const int columnWidth = std::min(kMaxColumnWidth, (width - kSpacing * (count - 1)) / count);
    return {count, std::max(1, columnWidth)};
}

void CameraGrid::setCameras(const std::vector<Camera>& cameras, int channelCount)
{
    cameras_ = cameras;
    channelCount_ = channelCount;
    std::set<UUID> listed;
    for (const Camera& camera : cameras_) {
        listed.insert(camera.id);
        if (auto found = tiles_.find(camera.id); found != tiles_.end()) {
            found->second->setCamera(camera);
            found->second->setChannelCount(channelCount_);
        }
    }
    for (auto entry = tiles_.begin(); entry != tiles_.end();) {
        if (listed.count(entry->first) != 0) {
            ++entry;
            continue;
        }
        // Later: the removal may come from the tile's own dialog, still on the stack.
        entry->second->hide();
        entry->second->deleteLater();
        entry = tiles_.erase(entry);
    }
    layOut();
}

CameraGridTile* CameraGrid::tile(const UUID& id) const
{
    const auto found = tiles_.find(id);
    return found == tiles_.end() ? nullptr : found->second;
}

bool CameraGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scrollArea_.viewport() && event->type() == QEvent::Resize)
        scheduleLayout();
    else if (event->type() == QEvent::LayoutRequest && watched != scrollArea_.viewport())
        scheduleLayout();
    return QWidget::eventFilter(watched, event);
}

void CameraGrid::scheduleLayout()
{
    if (layoutQueued_)
        return;
    layoutQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass, so a change raised during layOut can queue another one instead
        // of being lost.
        layoutQueued_ = false;
        layOut();
    });
}

int CameraGrid::closedTileHeight(int width) const
{
    // Integer arithmetic: a width of 320 gives 180 for the picture and 210 in all.
    return width * 9 / 16 + kClosedHeaderHeight;
}

void CameraGrid::layOut()
{
    const int width = std::max(0, scrollArea_.viewport()->width() - kTrailingClearance);
    const Columns columns = columnsFor(width);
    const int visibleTop = scrollArea_.verticalScrollBar()->value();
    // The scroll area gets its height only at the end of this method, so the viewport may still be
    // too small here; kMaxHeight makes sure the first rows get tiles anyway.
    const int visibleBottom = visibleTop + std::max(scrollArea_.viewport()->height(), kMaxHeight);
    int top = 0;
    for (std::size_t rowStart = 0; rowStart < cameras_.size(); rowStart += std::size_t(columns.count)) {
        const std::size_t rowEnd = std::min(cameras_.size(), rowStart + std::size_t(columns.count));
        // Rows above the view count as in view too. Rows further down use the estimated height
        // until scrolling creates their tiles.
        const bool inView = top < visibleBottom;
        int rowHeight = closedTileHeight(columns.width);
        for (std::size_t index = rowStart; index < rowEnd; ++index) {
            const Camera& camera = cameras_[index];
            CameraGridTile* tile = this->tile(camera.id);
            if (!tile && inView) {
                tile = makeTile_(camera, this);
                tile->setChannelCount(channelCount_);
                tile->installEventFilter(this);
                tiles_[camera.id] = tile;
            }
            if (!tile)
                continue;
            const int height = tile->heightForWidth(columns.width);
            const int column = int(index - rowStart);
            tile->setGeometry(column * (columns.width + kSpacing), top, columns.width, height);
            tile->show();
            // The row's first tile replaces the estimate, so a row can end up lower than it: with
            // an estimate of 210, tiles of 190 and 200 give 200.
            rowHeight = index == rowStart ? height : std::max(rowHeight, height);
        }
        top += rowHeight + kSpacing;
    }
    // Takes off the gap added after the last row.
    const int total = cameras_.empty() ? 0 : top - kSpacing;
    resize(std::max(width, 1), total);
    setMinimumHeight(total);
    // The frame is added on both edges so that the viewport itself gets the full height.
    scrollArea_.setFixedHeight(std::min(kMaxHeight, total) + 2 * scrollArea_.frameWidth());
}

} // namespace palomir
