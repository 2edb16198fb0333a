// The router client against the npm video router server, a node process on 127.0.0.1.
#include "TestSupport/VideohubServerPeer.h"
#include "TestSupport/WaitFor.h"
#include "Router/VideohubClient.h"

#include <gtest/gtest.h>

#include <memory>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The server announces 41 inputs and 10 outputs; the first output labels are the test's.
constexpr std::size_t kServerInputs = 41;
constexpr std::size_t kServerOutputs = 10;
constexpr std::int64_t kServerRoutedInput = 40;
// Generous: node starts slowly on a loaded machine, and the waits end as soon as the state is there.
constexpr auto kStateWait = std::chrono::seconds(10);

class RouterServer : public VideohubServerPeer {
public:
    explicit RouterServer(std::uint16_t wanted = 0, const json& outputLabels = json::array())
        : VideohubServerPeer(PALOMIR_VIDEOHUB_SERVER_DIR, wanted, outputLabels)
    {
    }
};

bool complete(const VideohubState& state)
{
    return state.connected && state.inputs.size() == kServerInputs && state.outputs.size() == kServerOutputs
        && state.routing.size() == kServerOutputs;
}

} // namespace

TEST(VideohubServerPeer, ReadsLabelsAndRoutingAndSendsRoutes)
{
    RouterServer server(0, json {"Cam 1", "REC 2", "ISO-REC 1", "Recorder 3", "rec3"});
    ASSERT_NE(server.port, 0) << server.transcript();
    auto client = VideohubClient::create(server.port);
    client->connect("127.0.0.1", [](const VideohubState&) {});
    ASSERT_TRUE(waitFor([&] { return complete(client->currentState()); }, kStateWait));

    auto state = client->currentState();
    EXPECT_EQ(state.model, "Virtual Videohub");
    EXPECT_EQ(state.inputs.front(), "no label");
    EXPECT_EQ(state.outputs[3], "Recorder 3");
    EXPECT_EQ(state.outputs[9], "no label");
    EXPECT_EQ(state.routing.at(0), kServerRoutedInput);
    EXPECT_EQ(state.routing.at(9), kServerRoutedInput);
    EXPECT_EQ(state.likelyRecordOutputs(), (std::vector<std::int64_t> {2, 1}));

    // The server takes the route and answers ACK; it sends no routing echo, so the client's
    // routing stays the router's own.
    client->route(3, 7);
    auto pressed = server.await([](const json& line) { return line.contains("press"); });
    ASSERT_TRUE(pressed) << server.transcript();
    EXPECT_EQ((*pressed)["press"], json::parse("[3, 7]"));
    state = client->currentState();
    EXPECT_TRUE(state.connected);
    EXPECT_FALSE(state.error);
    EXPECT_EQ(state.routing.at(3), kServerRoutedInput);
}

TEST(VideohubServerPeer, ReconnectsWhenTheServerComesBack)
{
    auto server = std::make_unique<RouterServer>();
    const auto port = server->port;
    ASSERT_NE(port, 0) << server->transcript();
    auto client = VideohubClient::create(port);
    client->connect("127.0.0.1", [](const VideohubState&) {});
    ASSERT_TRUE(waitFor([&] { return complete(client->currentState()); }, kStateWait));

    server.reset();
    ASSERT_TRUE(waitFor([&] { return !client->currentState().connected; }, 3s));
    EXPECT_EQ(client->currentState().outputs.size(), kServerOutputs); // the last labels are kept

    // The client tries again every 5 s.
    server = std::make_unique<RouterServer>(port);
    ASSERT_EQ(server->port, port) << server->transcript();
    EXPECT_TRUE(waitFor([&] { return complete(client->currentState()); }, kStateWait));
}
