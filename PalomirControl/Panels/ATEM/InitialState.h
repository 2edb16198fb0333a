#pragma once

#include "Panels/ATEM/ATEMMessage.h"

#include <map>
#include <string>
#include <vector>

namespace palomir {

// The state dump a newly connected panel receives before it shows anything.
class InitialState {
public:
    // How many sources the switcher presents to panels.
    static constexpr int switcherSources = 20;

    // The fixed part: identity, configuration, source names, and every transition, keyer and
    // fade-to-black at rest.
    static std::vector<ATEMMessage> messages(int sourceCount, const std::map<int, std::string>& sourceNames);

    // The whole dump for this switcher: the fixed part, programme and preview, tally and the
    // closing message. It is 1,536 bytes of frames whatever the names.
    static std::vector<ATEMMessage> dump(int program, int preview, const std::map<int, std::string>& sourceNames);
};

} // namespace palomir
