#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The Switcher page's programme output cards in the main window, scrolled to the card column, the
// capture-card simulator on programme. Idle: follow mode on the card's own sound, two saved
// presets with H.264 and its quality picker, the NDI card without the runtime (shot with the tool
// that finds none). Running: a programme recording, the sixteen-channel device with its pair
// section and raw meter, and NDI sending to two receivers.
Scene outputsIdleScene();
Scene outputsRunningScene();

} // namespace palomir::screens
