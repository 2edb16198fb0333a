#pragma once

#include "Camera/CameraProtocol.h"
#include "Camera/CameraVideo.h"
#include "Camera/PTZAxis.h"
#include "Support/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace palomir {

// One configured camera. A plain value, identified by `id`: lists and maps of cameras find a
// camera by it. The password never lives here, only in the credential store.
struct Camera {
    UUID id;
    std::string name;
    // Host name or IP address as typed.
    std::string host;
    CameraProtocol protocolKind = CameraProtocol::panasonicAW;
    // Control port; none means the protocol's default. Kept as stored, not validated: whoever
    // connects refuses a port outside 1…65535.
    std::optional<std::int64_t> port;
    // The camera's RTSP address when it differs from the protocol's usual one.
    std::optional<std::string> streamURL;
    std::optional<std::string> username;
    std::set<PTZAxis> invertedAxes;
    CameraVideo video;

    // `port` when set, else the protocol's default port.
    std::int64_t resolvedPort() const;

    // The value negated when `axis` is inverted for this camera, else unchanged.
    double orient(double value, PTZAxis axis) const;

    // The JSON object with keys equal to the field names; unset optionals are left out,
    // "invertedAxes" and "video" are always written.
    nlohmann::json toJSON() const;

    // All or nothing: any violation (a missing "name" or "host", a value of the wrong type, an
    // unknown protocol or axis, an "id" that is not a UUID, a bad "video") gives none. A missing
    // "id" gives a new random identity. Unknown keys are ignored. Never throws.
    static std::optional<Camera> fromJSON(const nlohmann::json& value);

    friend bool operator==(const Camera&, const Camera&) = default;
};

} // namespace palomir
