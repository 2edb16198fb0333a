/*
 * Puts simulated DeckLink inputs in place of capture hardware, either from a JSON description
 * named by an environment variable or plugged one by one through SimControl. Both ways give the
 * fixture's DeckLink probe the recorder engine's own scan, so the app lists what the simulator
 * reports. The helpers that wait run the event loop until the app state shows the expected result
 * or the time limit passes.
 */
#include "Fixture/CaptureCards.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string>

namespace palomir::test {

namespace {
// Named by the simulator: the JSON description of the cards it plays.
constexpr const char* kSimulatorDescription = "PALOMIR_DECKLINK_SIM_CONFIG";
// Finding the cards and preparing the group on a loaded machine.
constexpr auto kPrepareLimit = std::chrono::seconds(30);
} // namespace

void simulateCaptureCards(UIFixture& fixture)
{
    const auto description = fixture.environment().home() / "capture-cards.json";
    // Two cards of two inputs make the four that kSimulatedInputs promises. The temporary stream
    // closes at the end of this statement, so the file is complete before the variable names it.
    std::ofstream(description) << nlohmann::json {{"cards", {{{"inputs", 2}}, {{"inputs", 2}}}}}.dump();
    setenv(kSimulatorDescription, description.c_str(), 1);
    fixture.environment().deckLinkProbes().devices = &RecorderEngine::scanDevices;
}

void useCaptureCards(UIFixture& fixture)
{
    SimControl::reset();
    fixture.environment().deckLinkProbes().devices = &RecorderEngine::scanDevices;
}

void plugCardInputs(int count, const std::set<int>& refusing)
{
    // Inputs count from 0 and names from 1: with `refusing` holding 1, "Sim In 2" is added without
    // an input.
    for (int i = 0; i < count; ++i)
        SimControl::addDevice({{"topologicalID", 1},
                               {"subDeviceIndex", i},
                               {"displayName", "Sim In " + std::to_string(i + 1)},
                               {"hasInput", !refusing.count(i)}});
}

bool findCardInputs(UIFixture& fixture, int count)
{
    plugCardInputs(count);
    AppState& state = fixture.state();
    state.deckLinkWatch().rescan();
    // The count must match exactly; a longer list does not end the wait.
    return runEventsUntil([&] { return state.capture().devices.get().size() == std::size_t(count); }, kPrepareLimit);
}

bool assignCaptureCardChannels(UIFixture& fixture)
{
    AppState& state = fixture.state();
    // A codec every simulated input records as asked, light enough for four at once.
    state.capture().codec.set(RecordingCodec::proRes422LT);
    state.deckLinkWatch().rescan();
    if (!runEventsUntil([&] { return state.capture().devices.get().size() == kSimulatedInputs; }, kPrepareLimit))
        return false;
    std::map<int, VideoSource> sources;
    // Channel keys and input indexes both start at 0, so channel 1 of the interface is key 0 on
    // input 0.
    for (std::size_t input = 0; input < kSimulatedInputs; ++input)
        sources[static_cast<int>(input)] = VideoSource::deckLink(static_cast<std::uint32_t>(input));
    state.channelSourcesControl().setChannelSources(std::move(sources));
    return runEventsUntil([&] { return state.capture().recorderState.get() == PALOMIR_RECORDER_READY; },
                          kPrepareLimit);
}

} // namespace palomir::test
