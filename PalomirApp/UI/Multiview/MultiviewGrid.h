#pragma once

#include "UI/Multiview/MultiviewLayout.h"

#include <QWidget>

#include <map>
#include <vector>

namespace palomir {

class AppState;
class ChannelTelemetry;
class MultiviewEmptyState;
class MultiviewTile;

// The Multiview's tile area: a tile per channel with a source, laid out by MultiviewLayout in the
// area's size, or the empty state when there is none. Tiles are made and removed only when their
// channel comes or goes, so a picture, a meter and a hover survive every other change.
class MultiviewGrid : public QWidget {
    Q_OBJECT
public:
    MultiviewGrid(AppState& state, ChannelTelemetry& telemetry, QWidget* parent = nullptr);

    // Re-reads the channels and every tile.
    void refresh();
    // Re-reads the tiles' levels.
    void refreshLevels();

    const std::map<int, MultiviewTile*>& tiles() const { return tiles_; }
    const MultiviewLayout& layout() const { return layout_; }
    const MultiviewEmptyState& emptyState() const { return *empty_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    AppState& state_;
    ChannelTelemetry& telemetry_;
    std::vector<int> channels_;
    std::map<int, MultiviewTile*> tiles_;
    MultiviewLayout layout_;
    MultiviewEmptyState* empty_;
};

} // namespace palomir
