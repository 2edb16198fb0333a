/*
 * Keeps one tile per active channel and places them in the widget. refresh() compares the channel
 * list with the last one seen, deletes and creates tiles for the difference, then has each tile
 * re-read its state. place() gives cell i to channels_[i], so channels_ and tiles_ must hold the
 * same channels whenever it runs.
 */
#include "UI/Multiview/MultiviewGrid.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "UI/Multiview/MultiviewEmptyState.h"
#include "UI/Multiview/MultiviewTile.h"

#include <algorithm>

namespace palomir {

namespace {

// Each edge rounded on its own, so neighbouring tiles keep their 2-point gap exactly.
QRect multiviewCellPixels(const QRectF& cell)
{
    // A cell from 0.4 to 80.8 becomes 0 to 81, and its neighbour from 82.8 starts at 83.
    const QPoint topLeft(qRound(cell.left()), qRound(cell.top()));
    return {topLeft, QSize(qRound(cell.right()) - topLeft.x(), qRound(cell.bottom()) - topLeft.y())};
}

} // namespace

MultiviewGrid::MultiviewGrid(AppState& state, ChannelTelemetry& telemetry, QWidget* parent)
    : QWidget(parent), state_(state), telemetry_(telemetry), empty_(new MultiviewEmptyState(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    refresh();
}

void MultiviewGrid::refresh()
{
    std::vector<int> channels = state_.channelStatus().activeChannels();
    // Order counts too: the same channels in another order keep their tiles but are placed anew.
    if (channels != channels_) {
        channels_ = std::move(channels);
        for (auto tile = tiles_.begin(); tile != tiles_.end();) {
            if (std::find(channels_.begin(), channels_.end(), tile->first) == channels_.end()) {
                delete tile->second;
                tile = tiles_.erase(tile);
            } else {
                ++tile;
            }
        }
        for (int channel : channels_)
            if (!tiles_.count(channel)) {
                auto* tile = new MultiviewTile(state_, telemetry_, channel, this);
                tiles_.emplace(channel, tile);
                // A child added to a parent already on screen stays hidden until it is shown.
                tile->show();
            }
        empty_->setVisible(channels_.empty());
        place();
    }
    for (auto& [channel, tile] : tiles_)
        tile->refresh();
}

void MultiviewGrid::refreshLevels()
{
    for (auto& [channel, tile] : tiles_)
        tile->refreshLevels();
}

void MultiviewGrid::resizeEvent(QResizeEvent*) { place(); }

void MultiviewGrid::place()
{
    empty_->setGeometry(rect());
    layout_ = MultiviewLayout::of(static_cast<int>(channels_.size()), size());
    for (std::size_t i = 0; i < channels_.size(); ++i)
        tiles_.at(channels_[i])->setGeometry(multiviewCellPixels(layout_.cells[i]));
}

} // namespace palomir
