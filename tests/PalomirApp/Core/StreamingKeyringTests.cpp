// The destinations' key set against a real keyring daemon (tests/peers/with-keyring.sh).
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "System/PalomirSecretVault.h"
#include "System/StreamKeys.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::TestAppEnvironment;

// Keys stored before the launch, one emptied since: the refresh, read off the main thread, lists
// exactly the destinations whose key is there and not empty.
TEST(StreamingKeyringTest, TheKeySetListsExactlyTheDestinationsWithANonEmptyKey)
{
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/peers/with-keyring.sh";
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt, TestAppEnvironment::Secrets::keyring);
    const std::vector<StreamDestination> list = {
        StreamDestination(UUID::random(), "With key", "rtmp://127.0.0.1:1935/live", true),
        StreamDestination(UUID::random(), "Key emptied", "rtmp://127.0.0.1:1935/live", true),
        StreamDestination(UUID::random(), "Never had one", "rtmp://127.0.0.1:1935/live", false),
        StreamDestination(UUID::random(), "Disabled with key", "rtmp://127.0.0.1:1935/live", false),
    };
    StreamKeys::store("keyring_key_a", list[0].id);
    StreamKeys::store("keyring_key_b", list[1].id);
    StreamKeys::store("", list[1].id);
    StreamKeys::store("keyring_key_d", list[3].id);
    PalomirSecretVault::discardCache();

    AppState& state = environment.state();
    state.streamingControl().setDestinations(list);
    state.streamingControl().refreshDestinationKeys();
    EXPECT_TRUE(test::runEventsUntil([&] { return !state.streaming().destinationsWithKeys.get().empty(); }, 20s));
    EXPECT_EQ(state.streaming().destinationsWithKeys.get(), (std::set<UUID> {list[0].id, list[3].id}));
    for (const auto& destination : list)
        StreamKeys::remove(destination.id);
}

} // namespace
} // namespace palomir
