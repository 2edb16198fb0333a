#pragma once

#include "UI/Camera/StreamPicture.h"

namespace palomir {

class NDISurface;

// A camera whose picture arrives over NDI: the source on a preview with the receiver's message over
// it, or a notice when the runtime is missing or no source is chosen. The runtime is looked for
// again at each refresh. A shown picture keeps the source it opened with.
class NDIPicture : public StreamPicture {
    Q_OBJECT
public:
    explicit NDIPicture(const Camera& camera, QWidget* parent = nullptr);

    void rebind(const Camera& camera) override;

    // The surface; none while a notice is shown.
    NDISurface* surface() const { return surface_; }

private:
    void refresh();

    Camera camera_;
    NDISurface* surface_ = nullptr;
};

} // namespace palomir
