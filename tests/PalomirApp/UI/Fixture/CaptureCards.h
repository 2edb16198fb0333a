#pragma once

#include <cstddef>
#include <set>

namespace palomir::test {

class UIFixture;

// The capture-card simulator as the fixture's capture hardware: two cards of two 1080p25 inputs,
// written as the simulator's JSON description into the fixture's home. The simulator reads the
// description once, when the process first loads it (the suite's ../lib must hold it: see
// palomir_test_backends), so a process simulates one set of cards. Call before the state is built.
void simulateCaptureCards(UIFixture& fixture);

// Once the state runs: channels 1 to 4 on the four simulated inputs, waited for until the capture
// group is prepared (bounded); whether it was.
bool assignCaptureCardChannels(UIFixture& fixture);

inline constexpr std::size_t kSimulatedInputs = 4;

// Before the state is built: the DeckLink watch lists the simulator's inputs, none plugged yet.
void useCaptureCards(UIFixture& fixture);
// "Sim In 1" … on one card, plugged while the process runs; `refusing` lists inputs that accept no
// input.
void plugCardInputs(int count, const std::set<int>& refusing = {});
// Plugs "Sim In 1" … `count` and waits until the DeckLink watch lists them (bounded); whether it did.
bool findCardInputs(UIFixture& fixture, int count);

} // namespace palomir::test
