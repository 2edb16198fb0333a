/*
 * Runs the router client over real loopback sockets against a scripted router, whose accepted
 * connection each test drives by hand. States come back two ways: the client calls the fixture's
 * handler, which records them as words, and tests poll the client's current state. Covered are
 * blocks split across sends, reconnecting, an oversized block, failed lookups, and the end of the
 * client's threads.
 */
#include "TestSupport/NetTestSupport.h"
#include "Net/PalomirSocketAPI.h"
#include "Router/VideohubClient.h"
#include "TestSupport/ScriptedRouter.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

class VideohubClientTest : public ::testing::Test {
protected:
    // Declared before the client, because members are initialised in this order and the client
    // needs the router's port.
    ScriptedRouter router;
    std::shared_ptr<VideohubClient> client = VideohubClient::create(router.port());
    Recorder events;
    // Guards the last state, which the handler writes from the client's side while the test thread
    // runs.
    std::mutex lock;
    VideohubState last;

    void SetUp() override
    {
        // Only router.test resolves, to loopback on the port asked for. Every other name gets an
        // empty list, so the failure test needs no real name lookup.
        PalomirSocketAPI::setResolver([](const std::string& host, std::uint16_t port, std::int32_t, std::int32_t, bool) {
            return host == "router.test" ? std::vector<PalomirSocketAddress> {loopbackAddress(port)}
                                         : std::vector<PalomirSocketAddress> {};
        });
    }
    void TearDown() override
    {
        // Releasing the client does not wait for a state callback already running on its executor
        // (that job holds the client); disconnecting first does, and ends the callbacks, before the
        // fixture's members they write to go.
        if (client)
            client->disconnect();
        // The client goes before the resolver is cleared, so the test's resolver stays in place
        // for as long as the client could look up a name.
        client.reset();
        PalomirSocketAPI::setResolver({});
    }

    // The handler holds a bare pointer to the fixture, so it may not run once the fixture's
    // members are gone; TearDown sees to that. An error is recorded only for a state that is not
    // connected.
    VideohubClient::StateHandler handler()
    {
        return [this](const VideohubState& state) {
            {
                // The inner scope releases the lock before the recorder is called.
                std::lock_guard guard(lock);
                last = state;
            }
            events.add(state.connected ? "connected" : (state.error ? "error " + *state.error : "down"));
        };
    }
    VideohubState latest()
    {
        std::lock_guard guard(lock);
        return last;
    }
    // Polls every 10 ms and gives up at the limit, so a state that comes and goes between two
    // polls can be missed. Wait for conditions that last.
    bool waitForState(const std::function<bool(const VideohubState&)>& done, std::chrono::milliseconds limit = 3s)
    {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (done(client->currentState()))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

} // namespace

TEST_F(VideohubClientTest, ReadsStatusAcrossChunksAndSendsRoutes)
{
    client->connect("router.test", handler());
    UniqueFd peer = router.accept();
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(waitForState([](const VideohubState& s) { return s.connected; }));

    // The route block is sent whole; routing waits for the router's echo.
    client->route(3, 7);
    // 27 is the exact length of the block: 22 for the title line, 4 for the route and 1 for the
    // empty line that ends it.
    EXPECT_EQ(receive(peer.get(), 27), "VIDEO OUTPUT ROUTING:\n3 7\n\n");
    // A negative output must leave no trace in the routing either.
    client->route(-1, 2);
    EXPECT_TRUE(client->currentState().routing.empty());

    // The text breaks off inside the label of output 4. The device block before it is already
    // closed by its empty line, so the model and five default output names can be seen while the
    // labels are still pending.
    ASSERT_TRUE(sendAll(peer.get(), "PROTOCOL PREAMBLE:\nVersion: 2.8\n\nVIDEOHUB DEVICE:\nModel Name: Hub\nVideo outputs: 5\n\nOUTPUT LABELS:\n0 Cam 1\n1 REC 2\n2 ISO-REC 1\n3 Recorder 3\n4 re"));
    ASSERT_TRUE(waitForState([](const VideohubState& s) { return s.model == "Hub"; }));
    EXPECT_EQ(client->currentState().outputs[3], "Output 4"); // the unfinished block waits
    ASSERT_TRUE(sendAll(peer.get(), "c3\n\nVIDEO OUTPUT ROUTING:\n3 7\n\n"));
    // The routing block comes last, so once it shows, the labels sent before it have been applied
    // too.
    ASSERT_TRUE(waitForState([](const VideohubState& s) { return s.routing.count(3) == 1; }));
    auto state = client->currentState();
    EXPECT_EQ(state.model, "Hub");
    EXPECT_EQ(state.outputs[4], "rec3");
    EXPECT_EQ(state.routing.at(3), 7);
    // ISO-REC 1 (output 2) comes before REC 2 (output 1), as the numbers in the labels set the
    // order.
    EXPECT_EQ(state.likelyRecordOutputs(), (std::vector<std::int64_t> {2, 1}));
}

TEST_F(VideohubClientTest, ReconnectsAfterTheRouterDropsAndKeepsTheLastLabels)
{
    client->connect("router.test", handler());
    {
        // The peer lives only in this scope; closing it at the end is how the router drops the
        // connection.
        UniqueFd peer = router.accept();
        ASSERT_TRUE(peer.valid());
        ASSERT_TRUE(sendAll(peer.get(), "INPUT LABELS:\n0 Camera\n\n"));
        ASSERT_TRUE(waitForState([](const VideohubState& s) { return s.inputs.size() == 1; }));
    }
    ASSERT_TRUE(waitForState([](const VideohubState& s) { return !s.connected; }));
    EXPECT_EQ(client->currentState().inputs, (std::vector<std::string> {"Camera"}));
    // Longer than the 5 s between the client's attempts.
    UniqueFd again = router.accept(7s);
    ASSERT_TRUE(again.valid());
    EXPECT_TRUE(waitForState([](const VideohubState& s) { return s.connected; }));
}

TEST_F(VideohubClientTest, ABlockThatNeverEndsDropsTheConnection)
{
    client->connect("router.test", handler());
    UniqueFd peer = router.accept();
    ASSERT_TRUE(peer.valid());
    std::string endless(VideohubBlockReader::kMaxBufferedBytes + 4096, 'x');
    // The result is not checked, since the client may hang up before everything is sent.
    sendAll(peer.get(), endless);
    EXPECT_TRUE(waitForEnd(peer.get()));
    ASSERT_TRUE(waitForState([](const VideohubState& s) { return !s.connected && s.error; }));
}

TEST_F(VideohubClientTest, FailureNamesTheHostAndDisconnectIsQuiet)
{
    client->connect("unknown.test", handler());
    // Waits for the recorded event, as the handler runs apart from this thread.
    ASSERT_TRUE(events.waitFor([](const auto& e) { return !e.empty() && e.back() == "error Could not connect to router unknown.test."; }));
    client->disconnect();
    EXPECT_EQ(client->currentState(), VideohubState());
    // Disconnecting reports a state without an error, which the handler records as down.
    EXPECT_EQ(events.events().back(), "down");

    // An empty host clears the old session and starts nothing.
    client->connect("", handler());
    EXPECT_FALSE(router.accept(300ms).valid());
    EXPECT_EQ(client->currentState(), VideohubState());
}

TEST_F(VideohubClientTest, ReleasingTheClientJoinsEveryThreadItStarted)
{
    // The fixture's own client must go first, or its threads would be counted in the number to
    // return to.
    client.reset();
    const auto before = threadCount();
    client = VideohubClient::create(router.port());
    client->connect("router.test", handler());
    UniqueFd peer = router.accept();
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(waitForState([](const VideohubState& s) { return s.connected; }));

    // The router hangs up just as the client goes: nothing of the client may run on afterwards.
    peer.reset();
    auto started = std::chrono::steady_clock::now();
    client.reset();
    // Well under the retry interval, so a release that sat out a pending reconnect would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // A joined thread can stay listed in /proc for a moment after the join returns.
    EXPECT_TRUE(waitFor([&] { return threadCount() == before; }, 500ms)) << threadCount() << " threads, " << before
                                                                         << " before";
}
