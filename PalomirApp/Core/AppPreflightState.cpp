/*
 * Answers the recording preflight's questions by passing each one to the facet, area or service of
 * AppState that holds the answer. Nothing is cached here, so every call reads the state as it is
 * at that moment. AppState builds this object before the areas it reads, so the methods may be
 * called only once all its members exist; start-up hands it to the preflight after that.
 */
#include "Core/AppPreflightState.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Core/RecordingFormats.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Program/ProgramRecorder.h"

namespace palomir {

std::filesystem::path AppPreflightState::destination() const
{
    return state_.capture().destination.get();
}

// Covers the ISO recording only; the programme recording is asked for separately through
// programRecorderIsRecording.
bool AppPreflightState::isRecording() const
{
    return state_.isoRecording().isRecording();
}

std::vector<int> AppPreflightState::activeChannels() const
{
    return state_.channelStatus().activeChannels();
}

std::map<int, VideoSource> AppPreflightState::channelSources() const
{
    return state_.capture().channelSources.get();
}

std::string AppPreflightState::sourceLabel(const VideoSource& source) const
{
    return state_.channelStatus().sourceLabel(source);
}

PalomirRecorderState AppPreflightState::recorderState() const
{
    return state_.capture().recorderState.get();
}

bool AppPreflightState::channelIsRecording(int channel) const
{
    return state_.isoRecording().channelIsRecording(channel);
}

std::uint64_t AppPreflightState::channelFramesWritten(int channel) const
{
    return state_.isoRecording().channelFramesWritten(channel);
}

bool AppPreflightState::codecUsesBitRate() const
{
    return state_.recordingFormats().codecUsesBitRate();
}

// Returned whatever the codec, so codecUsesBitRate has to be asked as well.
std::int64_t AppPreflightState::recordingBitRate() const
{
    return state_.recordingFormats().recordingBitRate();
}

// Read from the channel status, whereas reconnecting comes from the network hub itself.
bool AppPreflightState::networkInputIsRunning(int channel) const
{
    return state_.channelStatus().channelIsRunning(channel);
}

bool AppPreflightState::networkInputIsReconnecting(int channel) const
{
    return state_.networkInputs().isReconnecting(channel);
}

// Keyed by device, not by channel number.
bool AppPreflightState::cameraInputIsRunning(const std::string& deviceID) const
{
    return state_.cameraInputs().isRunning(deviceID);
}

bool AppPreflightState::programRecorderIsRecording() const
{
    return state_.programRecorder().isRecording();
}

std::optional<RecorderEngine::ChannelSnapshot> AppPreflightState::deckLinkSnapshot(int channel) const
{
    return state_.isoRecording().deckLinkSnapshot(channel);
}

} // namespace palomir
