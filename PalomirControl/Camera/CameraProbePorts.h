#pragma once

#include <array>

namespace palomir {

// The TCP ports the discovery probes knock on. The application always uses these values; tests
// move them to free loopback ports so that no probe reaches a real service.
struct CameraProbePorts {
    // The cameras' web server: Panasonic and Sony inquiries and the Panasonic snapshot.
    int http = 80;
    // The VISCA-over-TCP control port.
    int viscaTCP = 5678;
    // Tried in order by the reachability test: SSH, HTTPS, alternative HTTP, RTSP.
    std::array<int, 4> reachability {22, 443, 8080, 554};
};

} // namespace palomir
