#pragma once

#include "Fixture/CaptureCards.h"
#include "Fixture/MultiviewSetups.h"
#include "Fixture/UIFixture.h"

#include <benchmark/benchmark.h>

namespace palomir::bench {

// Feeds the fixture `inputs` simulated capture-card inputs; false, with the benchmark skipped,
// when the simulator's inputs did not come up.
inline bool feedCardInputs(benchmark::State& state, test::UIFixture& fixture, int inputs)
{
    test::useCaptureCards(fixture);
    if (test::MultiviewSetups::feedCardInputs(fixture, inputs))
        return true;
    state.SkipWithError("the simulator's inputs did not come up");
    return false;
}

} // namespace palomir::bench
