#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The camera control page on the real application: five live cameras (four MJPEG peers and one on
// a simulated capture channel), camera 2 "Studio left" driven, its presets with two pictures,
// store mode armed and a stored note; in the main window, alone in the Control window, and with
// no camera selected.
Scene controlPageScene();
Scene controlWindowScene();
Scene controlEmptyScene();

} // namespace palomir::screens
