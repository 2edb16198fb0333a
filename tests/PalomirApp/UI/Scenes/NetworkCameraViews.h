#pragma once

#include "Scenes/CameraGrid.h"

#include <memory>

namespace palomir::screens {

// The network camera pictures at the thumbnail tier, where the NDI runtime is installed: RTSP
// playing the GStreamer camera's moving picture, connecting to a camera that stays silent, failed
// on a refused port, without an address; NDI showing a stand-in sender's moving bars, without a
// source, and a source that cannot be opened; last, RTSP reconnecting over the last picture of a
// camera that went away.
class NetworkCameraViews : public CameraGrid {
    Q_OBJECT
public:
    explicit NetworkCameraViews(const QSize& size);
    ~NetworkCameraViews() override;

    // Every view shows what it is there for.
    static bool ready();

private:
    struct Peers;
    bool settled();

    std::unique_ptr<Peers> peers_;
};

} // namespace palomir::screens
