/*
 * Fills the streaming state with destinations and can take it live. Keyed destinations go through
 * addDestination one at a time, while the keyless one is appended to a copy of the list that is
 * then set whole. liveWithOneOfTwoDown scripts the fixture's fake kit, goes live and then cuts one
 * of its connections.
 */
#include "Fixture/StreamingSetups.h"

#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/UIFixture.h"
#include "Models/StreamDestinationStore.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/App/FakeLiveKit.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/NginxLivePeer.h"

namespace palomir::test {

namespace {
constexpr const char* kUnservedURL = "rtmp://127.0.0.1:1/live";
constexpr const char* kKeylessName = "Studio B";
constexpr std::chrono::seconds kLiveSettle {15};
} // namespace

StreamDestination StreamingSetups::addKeyed(AppState& state, const std::string& name, const std::string& url)
{
    addDestination(state, name, url, kSceneKey);
    // Relies on the new destination being the last in the list.
    return state.streaming().destinations.get().back();
}

void StreamingSetups::threeOnNginx(AppState& state, const NginxLivePeer& nginx)
{
    addKeyed(state, "nginx", nginx.liveURL());
    addKeyed(state, "Refusing", nginx.denyURL());
    auto destinations = state.streaming().destinations.get();
    destinations.emplace_back(UUID::random(), kKeylessName, nginx.liveURL(), true);
    state.streamingControl().setDestinations(std::move(destinations));
}

void StreamingSetups::threeSwitchedOff(AppState& state)
{
    addKeyed(state, "nginx", kUnservedURL);
    addKeyed(state, "Refusing", kUnservedURL);
    auto destinations = state.streaming().destinations.get();
    destinations.emplace_back(UUID::random(), kKeylessName, kUnservedURL, true);
    // The keyed two were added switched on, so the whole copy is switched off before it is set.
    for (auto& destination : destinations)
        destination.isEnabled = false;
    state.streamingControl().setDestinations(std::move(destinations));
}

bool StreamingSetups::liveWithOneOfTwoDown(UIFixture& fixture)
{
    AppState& state = fixture.state();
    for (const char* name : {"YouTube", "Twitch"}) {
        // The kit is told what to expect once per destination, before goLive.
        fixture.environment().liveKit().expect({});
        addKeyed(state, name, kUnservedURL);
    }
    state.streamingControl().goLive();
    const StreamEngine& engine = state.streamEngine();
    if (!runEventsUntil([&] { return engine.state().kind == StreamEngine::State::Kind::live; }, kLiveSettle))
        return false;
    const auto connections = fixture.environment().liveKit().connections();
    // Index 1 below needs both connections, and the final count of one in two would mean nothing
    // with another number.
    if (connections.size() != 2)
        return false;
    connections[1]->connected = false;
    return runEventsUntil([&] { return engine.reach() == StreamEngine::Reach {1, 2}; }, kLiveSettle);
}

std::vector<StreamDestination> StreamingSetups::stored(AppState& state)
{
    // Saves are waited for first; otherwise the file could still hold the earlier list.
    state.streamingControl().waitForSaves();
    return state.destinationStore().load();
}

} // namespace palomir::test
