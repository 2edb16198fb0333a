#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The Routing page on the real application, against a scripted router of twelve cameras with
// outputs "REC 1" … "REC 4": connected with two capture-card rows (the first armed) and a USB row,
// stills on five inputs, and again with the first row's source picker open; with no router address; and the thumbnail scan sheet drawn over the
// dimmed page, in progress and after a run with misses.
Scene routingConnectedScene();
Scene routingPickerScene();
Scene routingNoRouterScene();
Scene routingScanScene();
Scene routingScanSummaryScene();

} // namespace palomir::screens
