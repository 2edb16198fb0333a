#pragma once

#include "Camera/Camera.h"
#include "TestSupport/PTZTestSupport.h"

#include <optional>
#include <string>

namespace palomir::test {

inline Camera sonyAt(std::string host, std::optional<std::int64_t> port)
{
    Camera camera;
    camera.name = "Sony";
    camera.host = std::move(host);
    camera.protocolKind = CameraProtocol::sonyCGI;
    camera.port = port;
    return camera;
}

inline Camera sonyAt(int port) { return sonyAt("127.0.0.1", port); }

} // namespace palomir::test
