#pragma once

#include "Camera/Camera.h"

#include <QWidget>

namespace palomir {

// One path of a camera's picture, as CameraFeedView chooses it by the camera's picture source:
// the placeholder fill with the path's layers stacked over it, each filling the picture.
class CameraPicture : public QWidget {
    Q_OBJECT
public:
    explicit CameraPicture(QWidget* parent = nullptr);

    // The camera changed in a way that keeps its picture source; most paths have nothing to follow.
    virtual void rebind(const Camera& camera);

protected:
    // Stacks a layer over those added before it.
    void addLayer(QWidget* layer);
    void paintEvent(QPaintEvent* event) override;
};

} // namespace palomir
