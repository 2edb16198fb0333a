#pragma once

#include "Camera/Camera.h"

#include <string>
#include <vector>

namespace palomir::bench {

// A camera list of blank records on loopback without pictures, for the benchmarks of camera pages.
inline std::vector<Camera> blankCameras(int count)
{
    std::vector<Camera> made;
    for (int i = 0; i < count; ++i) {
        Camera camera;
        camera.id = UUID::random();
        camera.name = "Camera " + std::to_string(i + 1);
        camera.host = "127.0.0.1";
        camera.video = CameraVideo::none();
        made.push_back(camera);
    }
    return made;
}

} // namespace palomir::bench
