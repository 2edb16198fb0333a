#pragma once

#include "Engines/Capture/RecordingPreflightState.h"

namespace palomir {

class AppState;

// What the recording preflight reads of the application state, read from the state's facets and
// services. The state holds it; the preflight keeps it weakly, so a pass after the state is gone
// reads nothing.
class AppPreflightState final : public RecordingPreflightState {
public:
    explicit AppPreflightState(AppState& state) : state_(state) {}

    std::filesystem::path destination() const override;
    bool isRecording() const override;
    std::vector<int> activeChannels() const override;
    std::map<int, VideoSource> channelSources() const override;
    std::string sourceLabel(const VideoSource& source) const override;
    PalomirRecorderState recorderState() const override;
    bool channelIsRecording(int channel) const override;
    std::uint64_t channelFramesWritten(int channel) const override;
    bool codecUsesBitRate() const override;
    std::int64_t recordingBitRate() const override;
    bool networkInputIsRunning(int channel) const override;
    bool networkInputIsReconnecting(int channel) const override;
    bool cameraInputIsRunning(const std::string& deviceID) const override;
    bool programRecorderIsRecording() const override;
    std::optional<RecorderEngine::ChannelSnapshot> deckLinkSnapshot(int channel) const override;

private:
    AppState& state_;
};

} // namespace palomir
