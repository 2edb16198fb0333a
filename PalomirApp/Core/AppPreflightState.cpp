#include "Core/AppPreflightState.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Program/ProgramRecorder.h"

namespace palomir {

std::filesystem::path AppPreflightState::destination() const
{
    return state_.capture().destination.get();
}

bool AppPreflightState::isRecording() const
{
    return state_.capture().recorderState.get() == PALOMIR_RECORDER_RECORDING || state_.cameraInputs().isRecording() ||
           state_.networkInputs().isRecording();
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

// No channel records until ISO recording control is built.
bool AppPreflightState::channelIsRecording(int) const
{
    return false;
}

std::uint64_t AppPreflightState::channelFramesWritten(int) const
{
    return 0;
}

bool AppPreflightState::codecUsesBitRate() const
{
    const RecordingCodec codec = state_.capture().codec.get();
    return codec == RecordingCodec::h264 || codec == RecordingCodec::hevc;
}

// Until the recording format is built no bit rate is asked for.
std::int64_t AppPreflightState::recordingBitRate() const
{
    return 0;
}

bool AppPreflightState::networkInputIsRunning(int channel) const
{
    return state_.channelStatus().channelIsRunning(channel);
}

bool AppPreflightState::cameraInputIsRunning(const std::string& deviceID) const
{
    return state_.cameraInputs().isRunning(deviceID);
}

bool AppPreflightState::programRecorderIsRecording() const
{
    return state_.programRecorder().isRecording();
}

// No recorder channel exists until ISO recording control is built.
std::optional<RecorderEngine::ChannelSnapshot> AppPreflightState::deckLinkSnapshot(int) const
{
    return std::nullopt;
}

} // namespace palomir
