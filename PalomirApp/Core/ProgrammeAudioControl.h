#pragma once

#include "Engines/Program/ProgramAudio.h"

#include <optional>
#include <string>
#include <vector>

namespace palomir {

class AppState;
struct VideoSource;

// What the programme sounds like: which input's sound follows the camera on air, the device and
// channel pair it comes from, and the crossfade beside a dissolve. In follow mode the device is
// the one that carries the on-air camera's sound, found again at every cut; without a device the
// synthetic driver carries the on-air source's own lane and the clips. Main thread only; a matched
// device is opened off it, and shows in the engine once open.
class ProgrammeAudioControl {
public:
    static constexpr const char* kFollowSettingsKey = "followProgrammeAudio";
    static constexpr const char* kDeviceSettingsKey = "programAudioDeviceName";
    static constexpr const char* kLeftChannelSettingsKey = "programAudioLeftChannel";
    static constexpr const char* kRightChannelSettingsKey = "programAudioRightChannel";

    static constexpr const char* kCardNotFoundNote =
        "This card's audio was not found as an audio input. Check Desktop Video, then Rescan devices.";
    static constexpr const char* kSilentCameraNote =
        "This camera is on air with no audio \u2014 pin a source on its Recording tile, or the programme will be "
        "silent.";
    static constexpr const char* kHTTPCameraNote =
        "This camera is on air over its HTTP feed, which carries no audio \u2014 the programme will be silent unless "
        "another source is pinned.";
    static constexpr const char* kNoSourceNote =
        "No source selected \u2014 the stream and any programme recording will be silent.";

    // The control ends with the state that owns it.
    explicit ProgrammeAudioControl(AppState& state) : state_(state) {}

    // Each setter stores the value and writes its setting, then acts on it.
    void setFollowProgrammeAudio(bool follow);
    // Chosen by hand while following, ends follow mode.
    void setProgramAudioDeviceName(const std::string& name);
    void setProgramAudioLeftChannel(int channel);
    void setProgramAudioRightChannel(int channel);
    void setMonitorProgram(bool monitor);

    // Start-up: follow mode when stored, then the stored device (follow mode left as restored),
    // then the channel pair when stored.
    void restoreFollowMode();
    void restoreDeviceAndChannelPair();

    // Points the programme sound at the source of the camera now on air.
    void updateProgrammeAudioRouting();
    // The switcher changed what is on air: while programme frames are made, the sound follows with
    // the frame that first shows it, so it changes with the picture however late that frame comes;
    // otherwise at once.
    void followProgrammeChange();
    // From the frame loop, once the frame's programme is stepped: the routing a change left owed.
    void applyOwedRouting();
    // Starts the source sound's crossfade beside a dissolve under way.
    void beginProgrammeAudioDissolve();

    // The input that carries the sound of capture channel `channel`'s camera.
    std::optional<ProgramAudio::Device> coreAudioDevice(int channel);

    // With no device named, the synthetic driver carries the programme's sound: a sounding source,
    // a slot or an audible clip is on air.
    bool synthesisesWithoutDevice() const;
    // Programme sound reaches the stream, the programme recording and the NDI output: a device or
    // the synthetic driver runs.
    bool encodesProgrammeSound() const;
    // The programme meter: the levels of what is encoded, none while nothing is.
    std::vector<float> programLevels() const;
    // The programme would be recorded and streamed without sound.
    bool programHasNoEncodableAudio() const;
    // The warning the programme sound card shows while the programme would be silent.
    std::optional<std::string> programProgrammeAudioNote() const;

private:
    void restartProgramAudio();
    void applyProgramAudioChannelPair();
    void applyMatchedAudio(const std::string& name, std::uint32_t deviceID);
    void clearMatchedAudio();
    bool willSynthesiseProgrammeAudio() const;
    // Sets the name with follow mode left alone.
    void setDeviceNameWhileMatching(const std::string& name);

    const VideoSource* channelSource(std::int64_t channel) const;
    std::optional<ProgramAudio::Device> cameraAudioDevice(const std::string& cameraID);
    std::optional<ProgramAudio::Device> cardAudioDevice(std::uint32_t deckLinkDevice);

    AppState& state_;
    // Set only while an automatic match changes the device name, so follow mode stays on.
    bool isMatchingAudio_ = false;
    // A programme change since the last programme frame.
    bool routingOwed_ = false;
};

} // namespace palomir
