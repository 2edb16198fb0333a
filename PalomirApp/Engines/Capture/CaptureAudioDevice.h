#pragma once

#include <string>

namespace palomir {

// An audio capture device as a capture backend lists it.
struct CaptureAudioDevice {
    std::string id; // "<USB path>:Audio" for the sound half of a USB device
    std::string name;
    std::string manufacturer;
    bool isBuiltIn = false; // the computer's own microphone

    bool operator==(const CaptureAudioDevice&) const = default;
};

} // namespace palomir
