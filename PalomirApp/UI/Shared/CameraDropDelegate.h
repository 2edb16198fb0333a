#pragma once

#include "Support/UUID.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace palomir {

class AppState;

// The drag reorder of one host of camera tiles (the camera rail, the Home grid): a drag offers the
// camera's id as plain text for other programs and under the application's own type, which is the
// only type the tiles accept; each tile the drag enters moves the dragged camera to that tile's
// place. The list is saved when the drag ends whatever its outcome (a drop on a tile, outside, or
// cancelled), so a reorder made on the way is never left unsaved and `dragging` never outlives
// its drag. Main thread only.
class CameraDropDelegate {
public:
    static constexpr const char* kMimeType = "application/x-palomir-camera";

    explicit CameraDropDelegate(AppState& state);

    // A drag of the camera starts: the payload for QDrag.
    std::unique_ptr<QMimeData> begin(const UUID& camera);
    static bool accepts(const QMimeData& data);
    // The drag entered the tile of `target`.
    void enter(const UUID& target);
    // The drag ended (QDrag::exec returned, or the drop was performed on a tile).
    void end();

    const std::optional<UUID>& dragging() const { return dragging_; }

private:
    std::vector<UUID> order() const;

    QPointer<AppState> state_;
    std::optional<UUID> dragging_;
    std::vector<UUID> orderAtStart_;
};

} // namespace palomir
