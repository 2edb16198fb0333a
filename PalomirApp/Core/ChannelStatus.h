#pragma once

#include "Camera/Camera.h"
#include "Core/PictureWatch.h"
#include "Engines/Capture/VideoSource.h"
#include "Engines/Program/ProgramCompositor.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

class AppState;
class ChannelLabels;

// What the pages, the switcher and the preflight ask about each capture channel: which channels
// exist, what to call a channel or programme source, the camera behind a channel, its latest
// picture, whether its capture runs, its format, fault, audio and meter, the audio input pinned to
// a USB camera channel or chosen for a channel, and the input advice. Each query asks the engine
// that captures the channel's kind of source. Main thread only; owned by the state.
class ChannelStatus {
public:
    static constexpr const char* kNoSignal = "No signal";

    // A two-way text field for a page: reads the value now, writes it back.
    struct TextBinding {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
    };

    explicit ChannelStatus(AppState& state);
    ChannelStatus(const ChannelStatus&) = delete;
    ChannelStatus& operator=(const ChannelStatus&) = delete;

    // Channels 0 … channelCount − 1 with a source, ascending; those not yet switcher sources.
    std::vector<int> activeChannels() const;
    std::vector<int> availableChannels() const;

    std::string sourceLabel(const VideoSource& source) const;
    std::string sourceLabel(const ProgramCompositor::Source& source) const;
    // The configured camera behind a channel.
    std::optional<Camera> camera(int channel) const;

    // The channel's latest picture as the engine's own buffer (a new reference, never a copy).
    PixelBufferRef frame(int channel) const;
    bool channelIsRunning(int channel) const;
    // The pictures the channel's capture has received so far (none without one), and whether its
    // capture card says the signal is gone.
    PictureWatch::Reading pictureReading(int channel) const;
    // Publishes the channels whose pictures have stopped (PictureWatch); on the status tick.
    void watchPictures();
    // Its pictures have stopped (published by watchPictures).
    bool channelHasNoSignal(int channel) const;
    // The word every view of the channel's picture marks it with: NetworkCaptureHub::kReconnecting
    // while its camera is being reconnected (its pictures have stopped too, but it is coming back),
    // else kNoSignal while its pictures have stopped; none while they move.
    std::optional<std::string> pictureMark(int channel) const;
    // The recording preflight finds its take no longer growing.
    bool channelStoppedWriting(int channel) const;
    // The channel says it stopped sending or writing: no signal, a stalled take or a fault.
    bool channelSaysStopped(int channel) const;
    // What a camera says of its picture when none comes: the fault of a channel it feeds, else
    // "No signal" when such a channel's pictures stopped or its own picture failed; none while well.
    std::optional<std::string> cameraTrouble(const UUID& camera) const;
    std::optional<std::string> channelFormat(int channel) const;
    std::optional<std::string> channelFault(int channel) const;
    bool channelHasAudio(int channel) const;
    // The peaks since the last call (which resets them), one per audio channel.
    std::vector<float> channelAudioLevels(int channel) const;

    std::optional<std::string> cameraAudioPin(int channel) const;
    // Pins (or, with no name or an empty one, unpins) an audio input on a USB camera channel and
    // stores the pins; other channels are left alone.
    void setCameraAudioPin(int channel, const std::optional<std::string>& name);
    void saveCameraAudioPins();
    // The stored pins replace the hub's as a whole, reopening nothing.
    void restoreCameraAudioPins();

    // Publishes and stores the audio input chosen per channel.
    void setChannelAudioSources(std::map<int, std::string> sources);
    // The stored choice, when the key holds a list of string lists.
    void restoreChannelAudioSources();
    // The channel's entry; writing empty text removes it.
    TextBinding channelAudioBinding(int channel);

    std::vector<std::string> inputAdvice() const;

private:
    const VideoSource* source(int channel) const;
    ChannelLabels labels() const;

    AppState& state_;
    PictureWatch pictureWatch_;
};

} // namespace palomir
