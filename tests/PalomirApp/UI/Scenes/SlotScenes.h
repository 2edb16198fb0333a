#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The Switcher page scrolled to its slide row: a holding slide, a lower third on air fading over
// 2 s, a clip on programme in its last seconds and an empty slot; and to the chroma key card,
// keying the green lower third over the checkerboard.
Scene switcherSlotsScene();
Scene switcherChromaScene();

} // namespace palomir::screens
