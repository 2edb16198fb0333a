#pragma once

#include "Engines/Program/AudioInputBackend.h"

namespace palomir {

// Sound input through ALSA. Devices are the PCMs ALSA names as hints whose direction is input or
// unstated and that open for capture with at least one channel; a device's name is the first line
// of its description and its id a hash of its ALSA name, stable across runs. The configuration
// (the user's ~/.asoundrc included) is read afresh for every listing and every open. Linux asks no
// permission, so it is always granted; an open refused with EACCES or EPERM reports access denied.
class ALSAAudioInputBackend final : public AudioInputBackend {
public:
    // Channels beyond this are not captured.
    static constexpr int kMaxInputChannels = 64;

    std::vector<Device> devices() override;
    bool canCapture() const override { return true; }
    Permission permission() override { return Permission::authorised; }
    void requestPermission(std::function<void(bool granted)> answer) override { answer(true); }
    Opened open(std::uint32_t deviceID) override;

    // A capture PCM as ALSA names it in its hints, with its description's first line.
    struct Input {
        std::string alsaName;
        std::string description;
        int channels = 0;
    };
    // The PCMs devices() lists, in ALSA's order.
    static std::vector<Input> inputs();
    static Opened openNamed(const std::string& alsaName);

    // 32-bit FNV-1a of the ALSA device name.
    static std::uint32_t deviceID(const std::string& alsaName);
};

} // namespace palomir
