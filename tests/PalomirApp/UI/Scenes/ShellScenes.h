#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The main window's shell on the real application: Home with five cameras, camera 2 selected and
// a game controller; everything live (NDI out, a scheduled ISO take, a network-address notice);
// the Switcher page live to two destinations, one of them down; the Camera menu open from the menu
// bar; the Recording page scrolled to its end under its transport bar; and the Control window on
// its own.
Scene shellHomeScene();
Scene shellLiveScene();
Scene shellDestinationDownScene();
Scene shellMenuScene();
Scene shellRecordingScrolledScene();
Scene shellControlWindowScene();

} // namespace palomir::screens
