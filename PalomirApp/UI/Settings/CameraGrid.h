#pragma once

#include "Camera/Camera.h"
#include "Support/UUID.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QScrollArea;

namespace palomir {

class CameraGridTile;

// The camera card's grid in its scroll area: as many columns as fit, each 190 to 230 wide and 10
// apart, rows 10 apart, 2 clear of the scroll bar. Tiles are keyed by camera id, so a tile keeps its
// own state while the list changes around it, and are made only as their rows first come into view.
// The scroll area is as tall as the grid, at most kMaxHeight.
class CameraGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinColumnWidth = 190;
    static constexpr int kMaxColumnWidth = 230;
    static constexpr int kSpacing = 10;
    static constexpr int kTrailingClearance = 2;
    static constexpr int kMaxHeight = 900;

    // Makes the tile of one camera, parented to the grid.
    using MakeTile = std::function<CameraGridTile*(const Camera& camera, QWidget* parent)>;

    // `scrollArea` holds the grid and must outlive it.
    CameraGrid(QScrollArea& scrollArea, MakeTile makeTile, QWidget* parent = nullptr);

    void setCameras(const std::vector<Camera>& cameras, int channelCount);

    // The tile of that camera, when its row has come into view.
    CameraGridTile* tile(const UUID& id) const;
    std::size_t builtTiles() const { return tiles_.size(); }

    // The columns and their width for a grid this wide.
    struct Columns {
        int count;
        int width;
    };
    static Columns columnsFor(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleLayout();
    void layOut();
    // A row not built yet is taken to be as tall as a closed tile of this width.
    int closedTileHeight(int width) const;

    QScrollArea& scrollArea_;
    MakeTile makeTile_;
    std::vector<Camera> cameras_;
    int channelCount_ = 1;
    std::map<UUID, CameraGridTile*> tiles_;
    bool layoutQueued_ = false;
};

} // namespace palomir
