#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The Switcher page in the main window: the programme on a capture card's input (the simulator's
// picture on the monitor, its sound on the meter) and a green input in preview beside a blue one,
// a three-second transition; and the page with no channel and a failed stream.
Scene switcherScene();
Scene switcherEmptyScene();

} // namespace palomir::screens
