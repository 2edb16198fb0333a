#include "Core/RouterConnection.h"

#include "Core/AppState.h"
#include "System/SettingsStore.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/VideohubServerPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace palomir {
namespace {

using test::TestAppEnvironment;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::size_t kServerOutputs = 10;

bool listed(const VideohubState& state)
{
    return state.connected && state.outputs.size() == kServerOutputs;
}

TEST(RouterConnectionTest, StoredSettingsAreRestoredAndWrittenBack)
{
    TestAppEnvironment environment;
    environment.settings().setJSON("routerRecordOutputs", json {7, 3, 5});
    environment.settings().setString("routerScanChannel", "3");
    AppState& state = environment.state();

    EXPECT_EQ(state.routing().routerAddress.get(), "");
    EXPECT_EQ(state.routing().routerRecordOutputs.get(), (std::vector<int> {7, 3, 5}));
    EXPECT_EQ(state.routing().routerScanChannel.get(), 3);
    EXPECT_EQ(state.routing().routerScanSettle.get(), 1.0) << "kept when nothing is stored";
    EXPECT_EQ(environment.settings().string("routerAddress"), "");
    EXPECT_EQ(environment.settings().integer("routerScanChannel"), 3);
    EXPECT_FALSE(environment.settings().contains("routerScanSettle"));
}

TEST(RouterConnectionTest, RecordDestinationsComeFromTheChoiceElseFromTheRecorderLabels)
{
    TestAppEnvironment environment;
    AppState& state = environment.state();
    RouterConnection& router = state.routerConnection();

    state.capture().channelCount.set(2);
    router.setRouterRecordOutputs({7, 3, 5});
    EXPECT_EQ(router.recordDestinations(), (std::vector<int> {3, 5}));

    router.setRouterRecordOutputs({});
    VideohubState labelled;
    labelled.outputs = {"Cam 1", "Cam 2", "Air", "Multiview", "ISO REC 2", "Desk", "Spare", "Spare", "Spare",
                        "REC 1"};
    state.routing().routerState.set(labelled);
    EXPECT_EQ(router.recordDestinations(), (std::vector<int> {9, 4}));

    labelled.outputs = {"Cam 1", "Recorder", "Air"};
    state.routing().routerState.set(labelled);
    EXPECT_EQ(router.recordDestinations(), std::vector<int> {});
}

class RouterConnectionPeerTest : public ::testing::Test {
protected:
    test::VideohubServerPeer server {PALOMIR_VIDEOHUB_SERVER_DIR};
    TestAppEnvironment environment {TestAppEnvironment::Clock::qt};

    AppState& state()
    {
        environment.environment().ports.videohubPort = server.port;
        return environment.state();
    }
};

// The address keeps the blanks the operator typed; the connection uses the host without them.
TEST_F(RouterConnectionPeerTest, AnAddressTypedWithBlanksConnectsToTheTrimmedHost)
{
    ASSERT_NE(server.port, 0) << server.transcript();
    AppState& state = this->state();
    state.routerConnection().setRouterAddress(" \t127.0.0.1  ");
    state.routerConnection().connectRouter();

    ASSERT_TRUE(test::runEventsUntil([&] { return listed(state.routing().routerState.get()); }));
    EXPECT_EQ(state.routing().routerState.get().model, "Virtual Videohub");
    EXPECT_EQ(environment.settings().string("routerAddress"), " \t127.0.0.1  ");

    state.routerConnection().route(3, 7);
    const auto pressed = server.await([](const json& line) { return line.contains("press"); });
    ASSERT_TRUE(pressed) << server.transcript();
    EXPECT_EQ((*pressed)["press"], json::parse("[3, 7]"));

    // A blank address disconnects.
    state.routerConnection().setRouterAddress("   ");
    state.routerConnection().connectRouter();
    ASSERT_TRUE(test::runEventsUntil([&] { return !state.routing().routerState.get().connected; }));
}

// A stored address connects 0.8 s after start-up, with no call from a page.
TEST_F(RouterConnectionPeerTest, AStoredAddressConnectsAfterStartUp)
{
    ASSERT_NE(server.port, 0) << server.transcript();
    environment.settings().setString("routerAddress", "127.0.0.1");
    AppState& state = this->state();
    EXPECT_FALSE(state.routing().routerState.get().connected);
    ASSERT_TRUE(test::runEventsUntil([&] { return listed(state.routing().routerState.get()); }));
}

TEST_F(RouterConnectionPeerTest, ARouteWhileDisconnectedSendsNothing)
{
    ASSERT_NE(server.port, 0) << server.transcript();
    AppState& state = this->state();
    state.routerConnection().route(1, 2);
    EXPECT_FALSE(server.await([](const json& line) { return line.contains("press"); }, 1s)) << server.transcript();
}

} // namespace
} // namespace palomir
