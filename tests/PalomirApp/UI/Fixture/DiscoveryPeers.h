#pragma once

#include "Camera/DiscoveredCamera.h"
#include "TestSupport/CameraFarm.h"
#include "TestSupport/MDNSLoopback.h"
#include "TestSupport/RefusingPort.h"

#include <string>
#include <vector>

namespace palomir::test {

class UIFixture;

// Two Panasonic cameras on 127.0.0.2 and 127.0.0.3 that confirm themselves and serve a picture,
// where the fixture's discovery sweeps 127.0.0.x on their port and browses a loopback mDNS port;
// every other probe port is refused at once. Point the fixture at them before its state is built.
class DiscoveryPeers {
public:
    static inline const std::vector<std::string> kHosts {"127.0.0.2", "127.0.0.3"};

    DiscoveryPeers();
    void pointAt(UIFixture& fixture) const;
    int port() const { return farm_.port(); }

private:
    MDNSLoopback mdns_;
    RefusingPort refusing_;
    CameraFarm farm_;
};

// A found camera as a delivery carries it, for sheets shown without a run.
DiscoveredCamera foundCamera(const std::string& name, const std::string& host, int port, bool confirmed = true,
                             const std::string& source = "HTTP");

} // namespace palomir::test
