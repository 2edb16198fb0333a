/*
 * Sorts the selected channels into four lists, the DeckLink snapshots first and the hub channels
 * second, from the state as it is at the call.
 */
#include "UI/Recording/TransportSelection.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/ChannelTelemetry.h"

namespace palomir {

namespace {

// The capture channel the recorder group placed at `id`.
std::optional<int> owner(AppState& state, RecorderEngine::ChannelID id)
{
    const int count = state.capture().channelCount.get();
    // The first match wins: if channels 1 and 2 hold ids A and B, looking up B gives 2.
    for (int channel = 0; channel < count; ++channel)
        if (state.isoRecording().recorderChannel(channel) == id)
            return channel;
    return std::nullopt;
}

} // namespace

TransportSelection TransportSelection::of(AppState& state)
{
    const std::set<int>& selected = state.capture().selectedChannelIDs.get();
    TransportSelection made;
    for (const auto& snapshot : state.channelTelemetry().channels()) {
        // The selection holds capture channel indices but a snapshot carries a recorder id, so the
        // id is translated for the lookup and stored untranslated.
        const auto channel = owner(state, snapshot.id);
        if (!channel || !selected.count(*channel))
            continue;
        (snapshot.recording ? made.recording : made.idle).push_back(snapshot.id);
    }
    for (const int channel : state.isoRecording().unlockedChannels()) {
        if (!selected.count(channel))
            continue;
        (state.isoRecording().channelIsRecording(channel) ? made.unlockedRecording : made.unlockedIdle)
            .push_back(channel);
    }
    return made;
}

} // namespace palomir
