#pragma once

#include "Fixture/UIFixture.h"

#include <string>

namespace palomir::test {

// Named setups of the Recording page's format and destination cards, for their suite and scenes.
class FormatSetups {
public:
    // Two capture-card inputs of the simulator on inputs 1 and 2, the only channels, prepared.
    static bool twoCardInputs(UIFixture& fixture);
    // Audio inputs the programme audio engine lists, by name, in order.
    static void useAudioInputs(UIFixture& fixture, const std::vector<std::string>& names);
    // Saves a preset of the ISO format as it stands.
    static void savePreset(UIFixture& fixture, const std::string& name);
    // Custom with H.264 at "Full resolution" overridden to 40 Mbit/s, the presets "Wedding 4K"
    // (HEVC) and "Talks & panels", embedded audio on with inputs 1 and 2 given audio inputs.
    // Expects channels 0 and 1 to have sources.
    static void customFormat(UIFixture& fixture);
};

} // namespace palomir::test
