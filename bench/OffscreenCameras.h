#pragma once

#include "Camera/Camera.h"

#include <QApplication>

#include <string>
#include <vector>

// What the benchmarks of camera pages stand on: the one offscreen application of the process and
// a camera list of blank records on loopback without pictures.
namespace palomir::bench {

inline QApplication& offscreenApplication()
{
    static int argc = 1;
    static char name[] = "palomir-bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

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
