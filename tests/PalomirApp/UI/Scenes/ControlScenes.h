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
// The same studio driven, in the main window and in the Control window: focus and iris manual
// (the iris knob resting off-centre), tilt inverted, the joystick showing a panel's stick at
// (0.5, -0.5), and W and Shift held on the X display with their caps lit.
Scene controlDriveScene();
Scene controlDriveWindowScene();

} // namespace palomir::screens
