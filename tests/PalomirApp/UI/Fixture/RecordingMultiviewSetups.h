#pragma once

#include "Fixture/UIFixture.h"

#include <chrono>
#include <string>

namespace palomir::test {

// Named setups of the Recording page's multiview over the UI fixture, for its suite and its
// scenes. They need the capture-card simulator beside the executable (../lib), emptied first
// (useCaptureCards), and, for an NDI channel, the stand-in runtime with a sender of that name.
class RecordingMultiviewSetups {
public:
    static constexpr std::chrono::seconds kSettleLimit {30};
    // Every how many frames the dropping input loses one.
    static constexpr int kDropEvery = 10;

    // A USB test pattern carrying a stereo tone, listed by the hub at once.
    static void connectSoundingUSB(UIFixture& fixture, const std::string& id, const std::string& name);

    // "Sim In 1" on input 1 and "Sim In 2" (losing frames) on input 2, the sounding USB pattern
    // "Desk Cam" on input 3 and the NDI source `ndiName` on input 4; input 1 recording, input 4
    // selected; waits until every picture is in, input 1 is metered and input 2 shows drops.
    static bool grid(UIFixture& fixture, const std::string& ndiName);
    // Two card inputs, the first full screen, once both pictures are in and the first sounds.
    static bool fullscreen(UIFixture& fixture);
    // A card input that fails to start: the recorder fails with no channel.
    static bool failedCard(UIFixture& fixture);
};

} // namespace palomir::test
