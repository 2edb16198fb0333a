#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The Switcher page in the main window: three coloured inputs with the programme on the red one
// (its tone on the meter) and the green one in preview, a three-second transition; and the page
// with no channel and a failed stream.
Scene switcherScene();
Scene switcherEmptyScene();

} // namespace palomir::screens
