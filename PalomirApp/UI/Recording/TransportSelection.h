#pragma once

#include "Engines/Capture/RecorderEngine.h"

#include <vector>

namespace palomir {

class AppState;

// The selected channels of each family, split into idle and recording, as the transport bar's
// "Record selected" and "Stop selected" act on them. A DeckLink snapshot belongs to the channel
// the recorder group placed at its id (not to the channel at that position of the DeckLink
// channels, which differs after an input that could not be opened); a snapshot no channel owns
// is left out.
struct TransportSelection {
    using ChannelID = RecorderEngine::ChannelID;

    // Recorder channel ids, in the snapshots' order.
    std::vector<ChannelID> idle;
    std::vector<ChannelID> recording;
    // Capture channel indices of the hub channels, in channel order.
    std::vector<int> unlockedIdle;
    std::vector<int> unlockedRecording;

    static TransportSelection of(AppState& state);

    bool canRecord() const { return !idle.empty() || !unlockedIdle.empty(); }
    bool canStop() const { return !recording.empty() || !unlockedRecording.empty(); }
};

} // namespace palomir
