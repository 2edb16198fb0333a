#pragma once

#include "Camera/Camera.h"

#include <QWidget>

class QLabel;

namespace palomir {

// One path of a camera's picture, as CameraFeedView chooses it by the camera's picture source:
// the placeholder fill with the path's layers stacked over it, each filling the picture.
class CameraPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCaptionPadding = 8;

    explicit CameraPicture(QWidget* parent = nullptr);

    // The camera changed in a way that keeps its picture source; most paths have nothing to follow.
    virtual void rebind(const Camera& camera);

protected:
    // Stacks a layer over those added before it.
    void addLayer(QWidget* layer);
    // A one-line message layer over the picture: caption type, faint, centred, 8 points inside.
    static QLabel* makeCaptionLabel();
    void paintEvent(QPaintEvent* event) override;
};

} // namespace palomir
