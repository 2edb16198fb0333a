#pragma once

#include <cstdint>
#include <optional>

namespace palomir::test {

class LumaPicture;

// What one output picture showed, kept small so a whole run's worth fits: its levels, those of its
// body (below the top tenth, where the burnt-in numbers of the simulator and the synthetic USB
// device sit), and the simulator's frame number when it carries one.
struct PictureReading {
    double seconds = 0; // on the output's own clock
    double mean = 0;
    double spread = 0;
    double bodyMean = 0;
    double bodySpread = 0;
    std::optional<std::int64_t> simNumber;

    static PictureReading of(double seconds, const LumaPicture& picture);
};

} // namespace palomir::test
