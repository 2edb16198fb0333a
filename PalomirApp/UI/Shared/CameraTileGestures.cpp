/*
 * Turns a tile's mouse and drag events into clicks, camera drags and reorder calls. press() arms
 * the gesture; then move() may turn it into a drag or release() report a click, and both clear
 * pressed_, so one press cannot be both. On the receiving tile dragEnter() does the reordering and
 * drop() merely closes the drag.
 */
#include "UI/Shared/CameraTileGestures.h"

#include "UI/Shared/CameraDropDelegate.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace palomir {

CameraTileGestures::CameraTileGestures(QWidget& tile, CameraDropDelegate& dropDelegate,
                                       std::function<QPixmap()> dragImage)
    : tile_(tile)
    , dropDelegate_(dropDelegate)
    , dragImage_(std::move(dragImage))
{
}

bool CameraTileGestures::activates(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Space || event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

bool CameraTileGestures::press(const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return false;
    pressed_ = true;
    pressPosition_ = event.position().toPoint();
    return true;
}

void CameraTileGestures::move(const QMouseEvent& event, const UUID& camera)
{
    if (!pressed_ || !(event.buttons() & Qt::LeftButton))
        return;
    // With a start distance of 10, a move of 6 across and 4 down is enough.
    if ((event.position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared first, as startDrag() blocks until the drag is over and the press must not outlive
    // it.
    pressed_ = false;
    startDrag(camera);
}

bool CameraTileGestures::release(const QMouseEvent& event)
{
    const bool clicked =
        pressed_ && event.button() == Qt::LeftButton && tile_.rect().contains(event.position().toPoint());
    pressed_ = false;
    return clicked;
}

void CameraTileGestures::startDrag(const UUID& camera)
{
    auto* drag = new QDrag(&tile_);
    // QDrag takes ownership of the payload, hence release().
    drag->setMimeData(dropDelegate_.begin(camera).release());
    drag->setPixmap(dragImage_());
    // Keeps the point that was grabbed under the pointer.
    drag->setHotSpot(pressPosition_);
    // exec() runs an event loop in which the tile, and these gestures with it, may be destroyed.
    // The guard is a local, so it can be read before any member is touched again.
    const QPointer<QWidget> tile(&tile_);
    drag->exec(Qt::MoveAction);
    // Whatever the outcome, so a reorder made on the way is saved and the drag forgotten.
    if (tile)
        dropDelegate_.end();
}

void CameraTileGestures::dragEnter(QDragEnterEvent& event, const UUID& target)
{
    if (!CameraDropDelegate::accepts(*event.mimeData()))
        return event.ignore();
    event.acceptProposedAction();
    dropDelegate_.enter(target);
}

void CameraTileGestures::dragMove(QDragMoveEvent& event)
{
    if (!CameraDropDelegate::accepts(*event.mimeData()))
        return event.ignore();
    event.setDropAction(Qt::MoveAction);
    event.accept();
}

void CameraTileGestures::drop(QDropEvent& event)
{
    if (!CameraDropDelegate::accepts(*event.mimeData()))
        return event.ignore();
    // After a drop within the application, startDrag() calls end() again once exec() returns; that
    // call finds the drag closed.
    dropDelegate_.end();
    event.setDropAction(Qt::MoveAction);
    event.accept();
}

} // namespace palomir
