#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace palomir::test {

class LumaPicture;

// What one programme picture shows, read from its brightness wherever it went (a recording, a
// stream a server kept, an NDI receiver, a monitor on screen): black, the capture-card simulator's
// picture with its burnt-in number, or another source. The picture spans the simulator's input, at
// any size.
struct ShownPicture {
    // A picture whose brightness varies less than this is flat: black, or one colour.
    static constexpr double kFlatSpread = 8;

    double time = 0; // seconds on the clock of what carried it
    std::optional<std::int64_t> number;
    double spread = 0;

    static ShownPicture of(const LumaPicture& picture, double time = 0);
    // Every picture of a movie's first picture track, at its presentation time; the file's own
    // frame times, however irregular.
    static std::vector<ShownPicture> inMovie(const std::filesystem::path& movie);

    bool flat() const { return spread < kFlatSpread; }
};

} // namespace palomir::test
