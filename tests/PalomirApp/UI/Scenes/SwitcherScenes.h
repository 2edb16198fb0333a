#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The Switcher page in the main window: the programme on a capture card's input (the simulator's
// picture on the monitor, its sound on the meter) and a green input in preview beside a blue one,
// a three-second transition; and the page with no channel and a failed stream.
Scene switcherScene();
Scene switcherEmptyScene();
// The page over the simulator's inputs as a card names them ("Simulated Card 1 Input 1", "… Input 2"
// on the source buttons and the main-source picker) with the programme's sound from a device of a
// long name, sounding, on the meter beside the programme.
Scene switcherCardNamesScene();
// The page after the recording disk filled mid-show: the programme recording's stop said in the top
// bar, under it and in the header, where "Record programme" has just refused for the disk, with the
// ISO takes on the full disk.
Scene switcherDiskFullScene();
// The page once a go-live failed: its sentence beside the monitors, where nothing it moves is cut with.
Scene switcherStreamFailedScene();
Scene switcherGoLiveBlockedScene();
// The programme's capture-card input stopped sending: "No signal" on the programme monitor and on
// its source button, in the warning colour.
Scene switcherNoSignalScene();
// The show's RTSP camera on programme has gone away while live to two destinations, one of which
// has dropped: "Reconnecting…" on the programme monitor, its source button and its Multiview tile,
// and the Multiview window (the second window) says the destination down, all in the warning
// colour.
Scene switcherReconnectingScene();

} // namespace palomir::screens
