#include "Core/RouterConnection.h"

#include "Core/AppState.h"
#include "Core/RouterThumbnailScan.h"
#include "System/SettingsStore.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/VideohubServerPeer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace palomir {
namespace {

using test::TestAppEnvironment;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::size_t kServerInputs = 41;
constexpr std::size_t kServerOutputs = 10;

bool listed(const VideohubState& state)
{
    return state.connected && state.outputs.size() == kServerOutputs;
}

// The server's whole status: every label and every output's route.
bool readWhole(const VideohubState& state)
{
    return listed(state) && state.inputs.size() == kServerInputs && state.routing.size() == kServerOutputs;
}

// Connects to the server as `address` and waits until its whole status has been read.
bool connectAndRead(AppState& state, const std::string& address)
{
    state.routerConnection().setRouterAddress(address);
    state.routerConnection().connectRouter();
    return test::runEventsUntil([&] { return readWhole(state.routing().routerState.get()); });
}

// Every router state the facet holds between the main thread's events, each report being one: a
// state that a later report replaced within one event-loop pass still shows.
class RouterStateTrail : public QObject {
public:
    explicit RouterStateTrail(const RouterFacet& facet) : facet_(facet)
    {
        note();
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~RouterStateTrail() override { QCoreApplication::instance()->removeEventFilter(this); }

    void note()
    {
        if (states.empty() || states.back() != facet_.routerState.get())
            states.push_back(facet_.routerState.get());
    }
    bool eventFilter(QObject*, QEvent*) override
    {
        note();
        return false;
    }

    std::vector<VideohubState> states;

private:
    const RouterFacet& facet_;
};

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
    ASSERT_TRUE(connectAndRead(state, " \t127.0.0.1  "));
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

// The start-up call of an address of blanks ends a running scan and disconnects the client, whose
// empty report replaces the router state. (The client is connected by hand meanwhile, so there is
// something to disconnect; the address is blanks again when the call comes.)
TEST(RouterConnectionTest, AStoredAddressOfBlanksEndsTheScanAndDisconnectsAtStartUp)
{
    test::VideohubServerPeer server {PALOMIR_VIDEOHUB_SERVER_DIR};
    ASSERT_NE(server.port, 0) << server.transcript();
    TestAppEnvironment environment;
    environment.environment().ports.videohubPort = server.port;
    environment.settings().setString("routerAddress", "   ");
    AppState& state = environment.state();
    RouterConnection& router = state.routerConnection();
    ASSERT_TRUE(connectAndRead(state, "127.0.0.1"));
    router.setRouterAddress("   ");

    // The server takes the route but reports none: the scan keeps waiting for it.
    state.capture().channelSources.set({{0, VideoSource::deckLink(0)}});
    router.setRouterRecordOutputs({5});
    state.routerThumbnailScan().populateThumbnails(std::vector<int> {0}, 0.0);
    ASSERT_TRUE(server.await([](const json& line) { return line.contains("press"); })) << server.transcript();
    ASSERT_TRUE(state.routing().thumbnailScan.get());

    environment.manualScheduler().advance(RouterConnection::kStartUpConnectDelay);
    EXPECT_FALSE(state.routing().thumbnailScan.get());
    EXPECT_FALSE(state.routing().lastScanSummary.get());
    EXPECT_TRUE(test::pumpUntil([&] { return state.routing().routerState.get() == VideohubState(); }));
}

// "Reconnect": the client first reports an empty state, then connects and reads the labels and
// routing again.
TEST_F(RouterConnectionPeerTest, ConnectingAgainReportsAnEmptyStateThenReadsTheRouterAfresh)
{
    ASSERT_NE(server.port, 0) << server.transcript();
    AppState& state = this->state();
    ASSERT_TRUE(connectAndRead(state, "127.0.0.1"));
    const VideohubState before = state.routing().routerState.get();

    RouterStateTrail trail(state.routing());
    state.routerConnection().connectRouter();
    ASSERT_TRUE(test::runEventsUntil([&] {
        trail.note();
        return trail.states.size() > 2 && readWhole(trail.states.back());
    }));
    EXPECT_EQ(trail.states[1], VideohubState());
    EXPECT_EQ(trail.states.back(), before);
}

// The state goes between a report's sending and its arrival: the report finds it gone.
TEST_F(RouterConnectionPeerTest, AReportArrivingAfterTheStateIsGoneIsDropped)
{
    ASSERT_NE(server.port, 0) << server.transcript();
    AppState& state = this->state();
    ASSERT_TRUE(connectAndRead(state, "127.0.0.1"));

    // The worker queues the release on the main thread, then the reconnect's reports behind it;
    // releasing the state lets the worker finish, so they are queued by the time it is gone.
    state.routerConnection().route(0, 0, [this] { environment.releaseState(); });
    state.routerConnection().connectRouter();
    ASSERT_TRUE(test::runEventsUntil([&] { return !environment.hasState(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(environment.state().routing().routerState.get(), VideohubState());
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
