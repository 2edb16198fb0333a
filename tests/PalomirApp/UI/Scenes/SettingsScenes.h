#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The Settings page on the real application: five cameras with live pictures (four MJPEG cameras
// and one RTSP camera whose tile is open), the channel card on the right; then the sign-in popover
// of the open tile after a save the keyring took, and after one it refused.
Scene settingsCamerasScene();
Scene settingsPopoverSavedScene();
Scene settingsPopoverFailedScene();
// Two cameras just added by "+ Add camera" to an empty list, the second one's editor open: no
// address yet, and each picture asks for one.
Scene settingsCameraAddedScene();

} // namespace palomir::screens
