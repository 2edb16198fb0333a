#pragma once

namespace palomir {

class AppState;

// What the programme sounds like: which input's sound follows the camera on air, the device and
// channel pair it comes from, and the crossfade beside a dissolve.
class ProgrammeAudioControl {
public:
    // The control ends with the state that owns it.
    explicit ProgrammeAudioControl(AppState& state) : state_(state) {}

    // Points the programme sound at the source of the camera now on air.
    void updateProgrammeAudioRouting() {}
    // Starts the source sound's crossfade beside a dissolve under way.
    void beginProgrammeAudioDissolve() {}

private:
    [[maybe_unused]] AppState& state_;
};

} // namespace palomir
