#pragma once

#include "Camera/Camera.h"

#include <string>

namespace palomir::test {

// A camera record of a peer on 127.0.0.1, showing the picture source asked for (its own HTTP
// picture unless told).
inline Camera loopbackCamera(const std::string& name, int port, CameraProtocol protocol = CameraProtocol::panasonicAW,
                             CameraVideo video = CameraVideo::builtIn())
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = name;
    camera.host = "127.0.0.1";
    camera.port = port;
    camera.protocolKind = protocol;
    camera.video = std::move(video);
    return camera;
}

} // namespace palomir::test
