#pragma once

#include "Scenes/CameraGrid.h"

#include <memory>

namespace palomir::screens {

// Every camera picture a page can show, on the window background: a 3 × 3 grid of 16:9 views,
// eight at the thumbnail tier (a live HTTP camera, one still connecting, one asking for a
// password, one frozen under its failure badge, no picture source, a live simulated capture
// channel, channel 0, a capture device) and the live camera again at the full tier. Real peers on
// loopback stand behind them.
class CameraViews : public CameraGrid {
    Q_OBJECT
public:
    explicit CameraViews(const QSize& size);
    ~CameraViews() override;

    // The pictures have arrived (and the frozen camera has been cut off and shows its badge).
    static bool ready();

private:
    struct Peers;
    bool settled();

    std::unique_ptr<Peers> peers_;
};

} // namespace palomir::screens
