#pragma once

#include "Camera/Camera.h"
#include "UI/Shared/CameraTileGestures.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace palomir {

class AppState;
class CameraDropDelegate;
class CameraFeedView;
class CameraName;
class FrameOutline;
class GlowUnderlay;
class TabularLabel;

// One cell of the Home page's camera grid: the camera's live picture at the thumbnail tier, 16:9,
// over a footer with the status dot, the number badge (none without a number), the name renamed in
// place and the host. The whole tile clicks, and Space or Return opens it while focused; its
// context menu removes the camera at once. Selected, it has the accent border and a glow; hovered,
// an unselected tile lifts its content 2 px inside its cell. Dragging it reorders the cameras
// through the page's drop delegate. The tile changes nothing itself: it signals. Main thread only.
class CameraTile : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 14;
    static constexpr qreal kGlowRadius = 20;
    static constexpr qreal kGlowOpacity = 0.15;
    static constexpr qreal kActiveBorder = 1.5;
    static constexpr int kLift = 2;
    static constexpr int kFooterHorizontalInset = 13;
    static constexpr int kFooterVerticalInset = 11;
    static constexpr int kFooterSpacing = 9;
    static constexpr int kDotSize = 7;
    static constexpr int kBadgeSize = 16;
    static constexpr int kHostGap = 6;

    // `state` and `dropDelegate` must outlive the tile.
    CameraTile(AppState& state, CameraDropDelegate& dropDelegate, const Camera& camera, std::optional<int> number,
               bool isActive, QWidget* parent = nullptr);
    ~CameraTile() override;

    void setCamera(const Camera& camera, std::optional<int> number, bool isActive);

    const Camera& camera() const { return camera_; }
    const std::optional<int>& number() const { return number_; }
    bool isActive() const { return isActive_; }
    bool isHovering() const { return hovering_; }
    bool isLifted() const { return hovering_ && !isActive_; }
    CameraName& name() const { return *name_; }
    CameraFeedView& feedView() const { return *feed_; }
    const FrameOutline& outline() const { return *outline_; }
    QWidget& content() const { return *body_; }
    // The footer's badge area; empty without a number.
    QRect badgeRect() const;

    static int footerHeight();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void activated();
    void removeRequested();
    void renamed(const Camera& camera);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    void buildFooter();
    void refreshLook();
    void placeContent();
    void paintFooter();
    QPixmap dragImage();

    CameraTileGestures gestures_;
    Camera camera_;
    std::optional<int> number_;
    bool isActive_;
    bool hovering_ = false;
    // Off only while the drag image is drawn.
    bool drawsNumber_ = true;
    QWidget* body_;
    CameraFeedView* feed_;
    QWidget* footer_;
    QWidget* dotSlot_ = nullptr;
    QWidget* badgeSlot_ = nullptr;
    CameraName* name_ = nullptr;
    TabularLabel* host_ = nullptr;
    FrameOutline* outline_;
    // Lives beside the tile in the grid; whichever of tile and grid goes first takes it.
    QPointer<GlowUnderlay> glow_;
};

} // namespace palomir
