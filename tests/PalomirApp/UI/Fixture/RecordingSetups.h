#pragma once

#include "Engines/Capture/VideoSource.h"
#include "Fixture/UIFixture.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace palomir::test {

// Named setups of the Recording page over the UI fixture, for its suite and its scenes. The
// capture-card setups need the simulator beside the executable (../lib) and empty it first.
class RecordingSetups {
public:
    static constexpr std::chrono::seconds kSettleLimit {30};
    static constexpr std::int64_t kPlentyOfSpace = 500'000'000'000;

    // Before the state is built: the recording folder's free space is what `freeBytes` holds when
    // the preflight looks.
    static void useDiskSpace(UIFixture& fixture, std::shared_ptr<std::atomic<std::int64_t>> freeBytes);

    // A USB test pattern, listed by the hub at once.
    static void connectUSB(UIFixture& fixture, const std::string& id, const std::string& name);
    // Asks the DeckLink watch to scan; whether the scan settled in time.
    static bool scanCards(UIFixture& fixture);
    // Scans for `deckLinkDevices` inputs, assigns and waits for the recorder group to be ready.
    static bool prepareGroup(UIFixture& fixture, std::map<int, VideoSource> sources, std::size_t deckLinkDevices);

    // Two card inputs on inputs 1 and 2 and the "Desk Cam" test pattern on input 3, prepared, with
    // an audio pin the camera cannot attach (its warning shows).
    static bool studio(UIFixture& fixture);
    // The studio recording everything, input 2's frames stopped, the disk under 5 GB: waits until
    // both incidents are published.
    static bool troubledTake(UIFixture& fixture, std::atomic<std::int64_t>& freeBytes);
};

} // namespace palomir::test
