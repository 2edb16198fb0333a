#pragma once

#include <string>

namespace palomir {

// A video capture device as a capture backend lists it.
struct CaptureVideoDevice {
    std::string id; // "<USB path>:Video" on Linux, so its sound half pairs by identifier
    std::string name;
    std::string manufacturer;
    std::string modelID;
    bool hasAudio = false; // delivers sound of its own alongside the pictures

    bool operator==(const CaptureVideoDevice&) const = default;
};

} // namespace palomir
