#pragma once

#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Capture/VideoSource.h"
#include "PalomirMediaCore.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

// What the recording preflight reads of the application state, and nothing more. The application
// core implements it; every member is called on the main thread.
class RecordingPreflightState {
public:
    virtual ~RecordingPreflightState() = default;

    // The folder ISO recordings go to.
    virtual std::filesystem::path destination() const = 0;
    // The DeckLink recorder records, or either capture hub does.
    virtual bool isRecording() const = 0;
    // The channel indices that have a source, ascending.
    virtual std::vector<int> activeChannels() const = 0;
    virtual std::map<int, VideoSource> channelSources() const = 0;
    // The operator-facing label the pages show for `source`.
    virtual std::string sourceLabel(const VideoSource& source) const = 0;
    virtual PalomirRecorderState recorderState() const = 0;
    // Whether `channel` writes a file now; false for a channel without a source.
    virtual bool channelIsRecording(int channel) const = 0;
    // Frames written to the channel's file so far; 0 when unknown.
    virtual std::uint64_t channelFramesWritten(int channel) const = 0;
    // The ISO codec takes a bit rate (H.264, HEVC), unlike the ProRes codecs.
    virtual bool codecUsesBitRate() const = 0;
    // The ISO video bit rate in bit/s.
    virtual std::int64_t recordingBitRate() const = 0;
    // The network capture hub's channel has received at least one picture.
    virtual bool networkInputIsRunning(int channel) const = 0;
    // The channel's camera went away and the channel is getting it back by itself.
    virtual bool networkInputIsReconnecting(int channel) const = 0;
    // The USB capture hub's session for the capture device `deviceID` runs.
    virtual bool cameraInputIsRunning(const std::string& deviceID) const = 0;
    // The programme recorder records.
    virtual bool programRecorderIsRecording() const = 0;
    // The recorder's last snapshot of the DeckLink input on `channel`; none when it has none.
    virtual std::optional<RecorderEngine::ChannelSnapshot> deckLinkSnapshot(int channel) const = 0;
};

} // namespace palomir
