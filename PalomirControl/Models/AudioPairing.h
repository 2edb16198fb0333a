#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// Which listed audio device is the sound half of a video capture device, judged from identifiers,
// names and manufacturers alone: a USB capture device or webcam often reaches the computer as a
// video device and an audio device. No platform calls and no state; any thread.
class AudioPairing {
public:
    struct Candidate {
        std::string id;
        std::string name;
        std::string manufacturer; // may be empty
        bool isBuiltInMicrophone = false;

        bool operator==(const Candidate&) const = default;
    };

    AudioPairing() = delete;

    // The first candidate in list order fitting the first rule that any fits: the identifier twin
    // (the video identifier ends with ":Video" and every ":Video" in it read as ":Audio"), the same
    // name, then the same non-empty manufacturer with one name beginning the other (never the
    // built-in microphone). Texts compare exactly, case included.
    static std::optional<std::string> match(std::string_view videoID, std::string_view videoName,
                                            std::string_view videoManufacturer,
                                            const std::vector<Candidate>& candidates);
};

} // namespace palomir
