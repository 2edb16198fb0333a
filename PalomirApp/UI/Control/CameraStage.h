#pragma once

#include "Camera/Camera.h"

#include <QWidget>

#include <optional>

namespace palomir {

class AppState;
class CameraFeedView;
class FrameOutline;
class GlowUnderlay;
class StageBadge;
class TabularLabel;

// The selected camera's large picture: its live picture at the full tier fitted 16:9 into the
// stage's width and height, the "n · name" badge over its corner, the accent outline with the
// shadow cast below it, and under it the caption "host:port · protocol". Main thread only.
class CameraStage : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 20;
    static constexpr int kBadgeInset = 12;
    static constexpr int kCaptionSpacing = 8;
    static constexpr int kShadowDrop = 10;

    // `state` must outlive the stage.
    CameraStage(AppState& state, const Camera& camera, std::optional<int> number, QWidget* parent = nullptr);

    // A new record or number of the camera shown.
    void setCamera(const Camera& camera, std::optional<int> number);

    // "n · name", or the name alone without a number.
    static QString badgeText(const Camera& camera, std::optional<int> number);
    // "host:port · protocol title", the port the camera's own or its protocol's default.
    static QString caption(const Camera& camera);

    CameraFeedView& feedView() const { return *feed_; }
    const StageBadge& badge() const { return *badge_; }
    const TabularLabel& captionLabel() const { return *caption_; }
    QWidget& picture() const { return *frame_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height of the picture at the whole `width` with the caption under it: the most the stage
    // can use.
    int wholeHeight(int width) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int captionHeight() const;

    Camera camera_;
    QWidget* frame_;
    CameraFeedView* feed_;
    StageBadge* badge_;
    FrameOutline* outline_;
    GlowUnderlay* shadow_;
    // Over the shadow, which reaches below the picture.
    TabularLabel* caption_;
};

} // namespace palomir
