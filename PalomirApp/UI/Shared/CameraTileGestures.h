#pragma once

#include "Support/UUID.h"

#include <QPixmap>
#include <QPoint>

#include <functional>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace palomir {

class CameraDropDelegate;

// What every camera tile does with the pointer and the keys: a left press released inside is a
// click, a press moved past the drag distance drags the camera through the host's drop delegate
// (its picture the tile's drag image), and drags of the host's own tiles are taken. The tile
// forwards its events and acts on the answers. Main thread only.
class CameraTileGestures {
public:
    // `tile` and `dropDelegate` must outlive the gestures. `dragImage` draws the tile as the drag
    // shows it: without its number, which the drag itself changes on the way while the platform
    // keeps the image it was given at the start.
    CameraTileGestures(QWidget& tile, CameraDropDelegate& dropDelegate, std::function<QPixmap()> dragImage);

    // Space, Return and Enter open a focused tile.
    static bool activates(const QKeyEvent& event);

    // False when the event is no left press (the tile's default handling follows).
    bool press(const QMouseEvent& event);
    void move(const QMouseEvent& event, const UUID& camera);
    // True for a click.
    bool release(const QMouseEvent& event);

    void dragEnter(QDragEnterEvent& event, const UUID& target);
    void dragMove(QDragMoveEvent& event);
    void drop(QDropEvent& event);

private:
    void startDrag(const UUID& camera);

    QWidget& tile_;
    CameraDropDelegate& dropDelegate_;
    std::function<QPixmap()> dragImage_;
    QPoint pressPosition_;
    bool pressed_ = false;
};

} // namespace palomir
