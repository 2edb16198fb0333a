#pragma once

#include "TestSupport/App/TestAppEnvironment.h"

#include <cstdint>

namespace palomir::test {

// Fills a test environment's state with what a problem report reads: two capture cards and two
// DeckLink inputs, sources on inputs 1 and 3 of four, a recorder message holding a stream key,
// two cameras and two stream destinations, and a disk with `freeBytes` free.
class ReportState {
public:
    static constexpr std::int64_t kFreeBytes = 250'000'000'000;

    // Before the state is built: the cards, the inputs and the disk.
    static void prepare(TestAppEnvironment& environment, std::int64_t freeBytes = kFreeBytes);
    // After: waits for the watch's first scan, then sets the rest.
    static void populate(AppState& state);
};

} // namespace palomir::test
