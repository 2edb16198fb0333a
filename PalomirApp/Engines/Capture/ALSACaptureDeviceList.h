#pragma once

#include "Engines/Capture/CaptureAudioDevice.h"
#include "Engines/Program/ALSAAudioInputBackend.h"

#include <filesystem>
#include <string>
#include <vector>

namespace palomir {

// The sound devices a USB camera's picture can be paired with: ALSA's capture PCMs, one per sound
// card (its "sysdefault" PCM, else "plughw", else the first the hints name), and every PCM that
// belongs to no card. A card on USB is "<USB path>:Audio", so it pairs with its camera's
// "<USB path>:Video"; a card not on USB is the built-in microphone; a PCM without a card keeps its
// ALSA name as identifier.
class ALSACaptureDeviceList {
public:
    struct Entry {
        CaptureAudioDevice info;
        std::string alsaName; // what ALSAAudioInputBackend::openNamed takes
    };

    // `sys` is the sysfs root.
    static std::vector<Entry> list(const std::filesystem::path& sys,
                                   const std::vector<ALSAAudioInputBackend::Input>& inputs);
    // The card a PCM name refers to ("hw:CARD=1,DEV=0" or "hw:1"), or -1.
    static int cardIndex(const std::string& alsaName);
};

} // namespace palomir
