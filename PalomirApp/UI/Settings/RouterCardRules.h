#pragma once

#include "Router/VideohubState.h"

#include <optional>
#include <string>
#include <vector>

namespace palomir {

// What the router card says and how its ticks edit the hand-picked recording destinations. The
// hand-picked list is kept sorted and without repeats; empty means the outputs are detected from
// their labels.
class RouterCardRules {
public:
    RouterCardRules() = delete;

    // The status sentence: no address, the router's name and destination count, or why it is not
    // connected. `destinations` is the number of outputs in use.
    static std::string summary(const std::string& address, const VideohubState& router, std::size_t destinations);

    // An output is ticked when the hand-picked list holds it, or, with none picked, when it is in use.
    static bool ticked(const std::vector<int>& handPicked, const std::vector<int>& inUse, int output);
    // The hand-picked list after ticking `output` on or off: the first tick while detecting turns
    // the detected outputs into a hand-picked list; unticking the last goes back to detecting.
    static std::vector<int> afterTick(const std::vector<int>& handPicked, const std::vector<int>& inUse, int output,
                                      bool on);

    // Shown when more outputs are ticked than there are channels; names the outputs in use.
    static std::optional<std::string> overflowWarning(const std::vector<int>& handPicked, int channelCount,
                                                      const std::vector<int>& inUse);

    // One row of the output list: the output's number from 1, then its label.
    static std::string outputRow(int output, const std::string& label);
};

} // namespace palomir
