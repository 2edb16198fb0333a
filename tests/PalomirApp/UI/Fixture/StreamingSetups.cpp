#include "Fixture/StreamingSetups.h"

#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Models/StreamDestinationStore.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/NginxLivePeer.h"

namespace palomir::test {

namespace {
constexpr const char* kUnservedURL = "rtmp://127.0.0.1:1/live";
constexpr const char* kKeylessName = "Studio B";
} // namespace

StreamDestination StreamingSetups::addKeyed(AppState& state, const std::string& name, const std::string& url)
{
    addDestination(state, name, url, kSceneKey);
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
    for (auto& destination : destinations)
        destination.isEnabled = false;
    state.streamingControl().setDestinations(std::move(destinations));
}

std::vector<StreamDestination> StreamingSetups::stored(AppState& state)
{
    state.streamingControl().waitForSaves();
    return state.destinationStore().load();
}

} // namespace palomir::test
