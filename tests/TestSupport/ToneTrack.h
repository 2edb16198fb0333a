#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace palomir::test {

// How loud one frequency sounds through a file's first audio stream, window by window, on the
// file's own clock (the times its pictures carry), so that when a sound begins can be set beside
// when a picture does.
class ToneTrack {
public:
    static constexpr int kRate = 48000;
    static constexpr double kWindowSeconds = 0.04; // 25 Hz apart: neighbouring tones stay out
    static constexpr double kHopSeconds = 0.005;

    // None when ffmpeg cannot decode the file's sound.
    static std::optional<ToneTrack> read(const std::filesystem::path& file, double hertz);

    // The first time at or after `from` (a window's middle) at which the tone reaches half the
    // level it holds over the `settle` seconds that follow; none when it never sounds there.
    std::optional<double> onset(double from, double settle = 1.0) const;
    // The tone's amplitude over the window whose middle is nearest `seconds` (0 outside the sound).
    double level(double seconds) const;

private:
    std::vector<double> levels_; // one per hop, the first window's middle at half a window
};

} // namespace palomir::test
