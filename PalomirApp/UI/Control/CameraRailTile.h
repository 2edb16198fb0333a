#pragma once

#include "Camera/Camera.h"
#include "UI/Shared/CameraTileGestures.h"

#include <QWidget>

namespace palomir {

class AppState;
class CameraDropDelegate;
class CameraFeedView;
class FrameOutline;

// One camera of the camera rail: its live picture at the thumbnail tier, fitted 16:9, over a
// footer with the status dot, the number badge and the name on one line. A click, or Space or
// Return while focused, activates it; dragging it reorders the cameras through the rail's drop
// delegate, and it takes the drags of the rail's own tiles. Main thread only.
class CameraRailTile : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 9;
    static constexpr int kFooterHeight = 25;

    // `state` and `dropDelegate` must outlive the tile.
    CameraRailTile(AppState& state, CameraDropDelegate& dropDelegate, const Camera& camera, int number, bool isActive,
        QWidget* parent = nullptr);

    void setCamera(const Camera& camera, int number, bool isActive);

    const Camera& camera() const { return camera_; }
    int number() const { return number_; }
    bool isActive() const { return isActive_; }
    bool isHovering() const { return hovering_; }
    CameraFeedView& feedView() const { return *feed_; }

    // The picture's 16:9 and the footer.
    static int tileHeight(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return tileHeight(width); }

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateOutline();
    void paintFooter(QPainter& painter, const QRectF& footer) const;
    QPixmap dragImage();

    CameraTileGestures gestures_;
    Camera camera_;
    int number_;
    bool isActive_;
    bool hovering_ = false;
    // Off only while the drag image is drawn.
    bool drawsNumber_ = true;
    CameraFeedView* feed_;
    FrameOutline* outline_;
};

} // namespace palomir
