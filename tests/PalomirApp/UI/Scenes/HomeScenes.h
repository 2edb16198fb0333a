#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The Home page on the real application: with no camera; with five live cameras (four MJPEG peers
// and one on a simulated capture channel), "Test Gamepad" plugged in, camera 2 selected and an RTSP
// camera hidden for want of a signal; and its sheets over it: discovery under way with three
// candidates, discovery that found nothing, and a camera sign-in whose keyring write was refused.
Scene homeEmptyScene();
Scene homeCamerasScene();
Scene homeDiscoveryScene();
Scene homeDiscoveryEmptyScene();
Scene homeSignInScene();

} // namespace palomir::screens
