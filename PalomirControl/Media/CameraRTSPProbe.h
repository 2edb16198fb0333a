#pragma once

#include "Net/RTSPCredentials.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// Finds the RTSP address a camera plays at: the Sony CGI form, then the Panasonic AW form, each
// through a full client handshake up to PLAY. The first that plays wins; at most two probes run,
// one after the other.
class CameraRTSPProbe {
public:
    static constexpr std::chrono::milliseconds kProbeTimeout {3'000};

    // Runs one probe: address, credentials, time-out; true when it played.
    using Probe = std::function<bool(const std::string& url, const std::optional<RTSPCredentials>& credentials,
                                     std::chrono::milliseconds timeout)>;

    // RTSPClient::probe: a throw-away client that must reach playing.
    static Probe clientProbe();

    // The candidate addresses in the order tried; the host is inserted unchanged, and a host that is
    // not a usable camera address has none.
    static std::vector<std::string> candidates(std::string_view host);

    // Blocking. The probe defaults to RTSPClient::probe.
    static std::optional<std::string> probedRTSPURL(std::string_view host, const std::optional<RTSPCredentials>& credentials,
                                                    const Probe& probe = {});
};

} // namespace palomir
