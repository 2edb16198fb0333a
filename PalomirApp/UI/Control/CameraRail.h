#pragma once

// A Qt header first: moc cannot read the standard <concepts> that UUID.h brings before one.
#include "UI/Design/PalomirCard.h"

#include "Support/UUID.h"
#include "UI/Control/CameraSelectHotkeys.h"
#include "UI/Shared/CameraDropDelegate.h"

#include <map>

class QScrollArea;

namespace palomir {

class AppState;
class CameraRailGrid;
class CameraRailTile;

// The camera rail: every camera as a small live tile, numbered in list order, the selected one
// marked; a click selects, a drag reorders, and while the rail is on screen the digit keys select
// cameras 1 to 10 (its own CameraSelectHotkeys). Tiles are kept by camera id across refreshes, so
// only a camera that comes or goes makes or drops a tile and its picture. Main thread only.
class CameraRail : public PalomirCard {
    Q_OBJECT
public:
    // `state` must outlive the rail.
    explicit CameraRail(AppState& state, QWidget* parent = nullptr);

    // The rail came on screen or left it: its digit keys follow.
    void appear();
    void leave();

    // Re-reads the cameras and the selection.
    void refresh();

    CameraSelectHotkeys& hotkeys() { return hotkeys_; }
    CameraDropDelegate& dropDelegate() { return dropDelegate_; }
    CameraRailGrid& grid() const { return *grid_; }
    // The tile of the camera, or null.
    CameraRailTile* tile(const UUID& camera) const;

private:
    AppState& state_;
    CameraDropDelegate dropDelegate_;
    CameraSelectHotkeys hotkeys_;
    QScrollArea* scrollArea_;
    CameraRailGrid* grid_;
    std::map<UUID, CameraRailTile*> tiles_;
};

} // namespace palomir
