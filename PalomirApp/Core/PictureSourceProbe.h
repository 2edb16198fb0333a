#pragma once

#include "Camera/CameraProtocol.h"
#include "Core/PictureSource.h"
#include "Media/CameraRTSPProbe.h"
#include "Net/RTSPCredentials.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QObject;

namespace palomir {

class NDISources;

// Decides where a camera's picture comes from, first match winning: an NDI source on the camera's
// host; else the protocol's usual RTSP address when it plays (when it does not, no other address is
// tried); else, for a protocol without one, the known RTSP address forms; else the camera's own
// HTTP picture (builtIn) or nothing (none).
//
// The NDI step reads the finder on the main thread; the network half blocks (each RTSP attempt up
// to 3 s, the picture check up to 2.5 s) and runs on the blocking-I/O pool.
class PictureSourceProbe {
public:
    // What a probe looks at: the camera's host, its effective control port and its protocol.
    struct Target {
        std::string host;
        std::int64_t port = 0;
        CameraProtocol protocol;

        bool operator==(const Target&) const = default;
    };
    using Credentials = std::optional<RTSPCredentials>;
    using Done = std::function<void(PictureSource)>;

    // The play check defaults to RTSPClient::probe; tests put in one that reaches their own server.
    // `ndi` must outlive the probe.
    PictureSourceProbe(NDISources& ndi, CameraRTSPProbe::Probe playCheck = {});

    // Main thread: the NDI source on the host, when there is one.
    std::optional<PictureSource> ndiStep(const std::string& host) const;

    // The steps after NDI with this play check. Blocking: run it on the pool.
    static PictureSource networkHalf(const CameraRTSPProbe::Probe& playCheck, const Target& target,
                                     const Credentials& credentials);
    // Copied into pool work, which must not reach back into the probe.
    const CameraRTSPProbe::Probe& playCheck() const { return playCheck_; }

    // Main thread: the NDI step now, else the network half on the pool. `done` runs on the main
    // thread, later in either case, and only while `context` lives.
    void run(QObject* context, Target target, Credentials credentials, Done done) const;

private:
    NDISources& ndi_;
    CameraRTSPProbe::Probe playCheck_;
};

} // namespace palomir
