#include "Net/ExecutorTCPConnection.h"
#include "Net/PalomirSocketAPI.h"
#include "TestSupport/NetTestSupport.h"
#include "Support/SerialExecutor.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

// An actor as the connection's users are: a core on its own executor, the connection its last
// member. Every report is recorded, and one that arrives off the executor is recorded as such.
struct Owner : std::enable_shared_from_this<Owner> {
    explicit Owner(std::size_t limit) : connection("test", executor, limit) {}

    SerialExecutor executor {"test owner"};
    ExecutorTCPConnection connection;
    Recorder events;
    std::mutex lock;
    std::string received; // every byte, in the order handed over

    void note(std::string event) { events.add(executor.isCurrent() ? std::move(event) : "off the executor"); }

    ExecutorTCPConnection::Handlers handlers()
    {
        return {weak_from_this(),
                [this](const std::vector<std::uint8_t>& bytes) {
                    if (!executor.isCurrent())
                        note("off the executor");
                    std::lock_guard guard(lock);
                    received += text(bytes);
                },
                [this] { note("overflow"); },
                [this](const std::optional<std::string>& reason) { note(reason ? "closed " + *reason : "closed"); }};
    }
    ExecutorTCPConnection::OnConnected onConnected()
    {
        return [this](const std::optional<PalomirSocketError>& failure) {
            std::lock_guard guard(lock);
            note(failure ? "failed " + failure->description() : "connected, " + std::to_string(received.size()) + " bytes before");
        };
    }
    std::string bytes()
    {
        std::lock_guard guard(lock);
        return received;
    }
    void connect(std::uint16_t port)
    {
        executor.perform([&] { connection.connect("peer.test", port, 2, handlers()); });
    }
    // Holds the executor until the returned promise is kept, so that events queue up behind it.
    std::promise<void> block()
    {
        std::promise<void> release;
        executor.post([held = release.get_future().share()] { held.wait(); });
        return release;
    }
    // Everything posted so far has run.
    void settle()
    {
        executor.perform([] {});
    }
};

struct PeerListener {
    UniqueFd fd = listeningTCP();
    std::uint16_t port = localPort(fd.get());

    UniqueFd accept()
    {
        pollfd entry {fd.get(), POLLIN, 0};
        if (::poll(&entry, 1, 3000) != 1)
            return UniqueFd();
        return UniqueFd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
};

// Names resolve only through this table: no query leaves the machine.
class ExecutorTCPConnectionTest : public ::testing::Test {
protected:
    PeerListener peer;
    std::map<std::string, std::vector<PalomirSocketAddress>> names {{"peer.test", {loopbackAddress(peer.port)}}};

    void SetUp() override
    {
        PalomirSocketAPI::setResolver([this](const std::string& host, std::uint16_t, std::int32_t, std::int32_t, bool) {
            auto found = names.find(host);
            return found == names.end() ? std::vector<PalomirSocketAddress> {} : found->second;
        });
    }
    void TearDown() override { PalomirSocketAPI::setResolver({}); }
};

// The peer sends `bytes` and ends its side; true once the client's read thread has taken it all
// and ended too (the client shuts its socket down only after handing over every byte).
bool sendAndEnd(int fd, std::string_view bytes)
{
    return sendAll(fd, bytes) && ::shutdown(fd, SHUT_WR) == 0 && waitForEnd(fd);
}

} // namespace

TEST_F(ExecutorTCPConnectionTest, HandsOverEveryByteInOrderThenTheEndOnceOnTheExecutor)
{
    auto owner = std::make_shared<Owner>(1 << 20);
    owner->connect(peer.port);
    UniqueFd far = peer.accept();
    ASSERT_TRUE(far.valid());
    ASSERT_TRUE(owner->executor.perform([&] { return owner->connection.send("hello"); }));
    EXPECT_EQ(receive(far.get(), 5), "hello");

    // Sent in many writes while the executor is slow to take them, so batches form.
    std::string sent;
    for (int i = 0; i < 2000; ++i)
        sent += std::to_string(i) + ",";
    for (std::size_t at = 0; at < sent.size(); at += 97) {
        ASSERT_TRUE(sendAll(far.get(), std::string_view(sent).substr(at, 97)));
        if (at % 970 == 0)
            owner->executor.post([] { std::this_thread::sleep_for(1ms); });
    }
    far.reset();
    ASSERT_TRUE(owner->events.waitForCount(1));
    EXPECT_EQ(owner->bytes(), sent);

    // Closing afterwards adds nothing, and sending finds no connection.
    owner->executor.perform([&] {
        EXPECT_FALSE(owner->connection.send("late"));
        owner->connection.close();
    });
    owner->settle();
    EXPECT_EQ(owner->events.events(), std::vector<std::string> {"closed"});
}

TEST_F(ExecutorTCPConnectionTest, EndsAreReportedOnceWithTheirReason)
{
    struct Case {
        std::string name;
        std::function<void(Owner&, UniqueFd&)> end;
        std::string expected;
    };
    const std::vector<Case> cases {
        {"orderly", [](Owner&, UniqueFd& far) { far.reset(); }, "closed"},
        {"reset",
         [](Owner&, UniqueFd& far) {
             const linger abort {1, 0};
             ::setsockopt(far.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
             far.reset();
         },
         "closed Connection reset by peer"},
        {"hung up here", [](Owner& owner, UniqueFd&) { owner.executor.perform([&] { owner.connection.hangUp(); }); },
         "closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_shared<Owner>(1 << 20);
        owner->connect(peer.port);
        UniqueFd far = peer.accept();
        ASSERT_TRUE(far.valid());
        c.end(*owner, far);
        ASSERT_TRUE(owner->events.waitForCount(1));
        owner->executor.perform([&] { owner->connection.close(); });
        owner->settle();
        EXPECT_EQ(owner->events.events(), std::vector<std::string> {c.expected});
    }
}

TEST_F(ExecutorTCPConnectionTest, WhatTheOldConnectionLeftQueuedIsDroppedAfterAReconnect)
{
    PeerListener second;
    names["second.test"] = {loopbackAddress(second.port)};
    auto owner = std::make_shared<Owner>(1 << 20);
    owner->connect(peer.port);
    UniqueFd first = peer.accept();
    ASSERT_TRUE(first.valid());

    // The reconnect is queued first; the old connection's bytes and end queue up behind it.
    auto release = owner->block();
    owner->executor.post([&] { owner->connection.connect("second.test", second.port, 2, owner->handlers()); });
    ASSERT_TRUE(sendAndEnd(first.get(), "old"));
    release.set_value();

    UniqueFd now = second.accept();
    ASSERT_TRUE(now.valid());
    ASSERT_TRUE(sendAndEnd(now.get(), "new"));
    ASSERT_TRUE(owner->events.waitForCount(1));
    owner->settle();
    EXPECT_EQ(owner->bytes(), "new");
    EXPECT_EQ(owner->events.events(), std::vector<std::string> {"closed"});
}

TEST_F(ExecutorTCPConnectionTest, AFloodPastTheBoundIsReportedInPlaceOfItsBytes)
{
    auto owner = std::make_shared<Owner>(16);
    owner->connect(peer.port);
    UniqueFd far = peer.accept();
    ASSERT_TRUE(far.valid());
    auto release = owner->block();
    ASSERT_TRUE(sendAndEnd(far.get(), std::string(64, 'x')));
    release.set_value();
    ASSERT_TRUE(owner->events.waitForCount(2));
    owner->settle();
    EXPECT_EQ(owner->bytes(), "");
    EXPECT_EQ(owner->events.events(), (std::vector<std::string> {"overflow", "closed"}));
}

TEST_F(ExecutorTCPConnectionTest, ABackgroundConnectReportsItsOutcomeBeforeAnyByte)
{
    auto owner = std::make_shared<Owner>(1 << 20);
    // The executor is held from the connect on, so the outcome, the greeting and the end all wait
    // in its queue: their order there is the order of the hand-off.
    std::promise<void> release;
    owner->executor.post([&, held = release.get_future().share()] {
        owner->connection.connectInBackground("peer.test", peer.port, 2, owner->handlers(), owner->onConnected());
        held.wait();
    });
    UniqueFd far = peer.accept();
    ASSERT_TRUE(far.valid());
    const bool ended = sendAndEnd(far.get(), "greeting");
    release.set_value();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(owner->events.waitForCount(2));
    owner->settle();
    EXPECT_EQ(owner->bytes(), "greeting");
    EXPECT_EQ(owner->events.events(), (std::vector<std::string> {"connected, 0 bytes before", "closed"}));

    owner->executor.perform([&] {
        owner->connection.connectInBackground("nowhere.test", 80, 2, owner->handlers(), owner->onConnected());
    });
    ASSERT_TRUE(owner->events.waitForCount(3));
    EXPECT_EQ(owner->events.events().back(), "failed Could not connect to nowhere.test:80: the address could not be resolved");
}

TEST_F(ExecutorTCPConnectionTest, CloseStopsABackgroundConnectAtOnceAndReportsNothing)
{
    // A listener whose queue is full drops further handshakes, so connecting never completes.
    UniqueFd full = listeningTCP(0);
    const auto port = localPort(full.get());
    std::vector<UniqueFd> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        auto target = loopbackAddress(port);
        ::connect(fillers.back().get(), reinterpret_cast<const sockaddr*>(target.bytes.data()), sizeof(sockaddr_in));
    }
    names["silent.test"] = {loopbackAddress(port)};

    auto owner = std::make_shared<Owner>(1 << 20);
    owner->executor.perform([&] {
        owner->connection.connectInBackground("silent.test", port, 30, owner->handlers(), owner->onConnected());
    });
    std::this_thread::sleep_for(100ms);
    const auto started = std::chrono::steady_clock::now();
    owner->executor.perform([&] { owner->connection.close(); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    owner->settle();
    EXPECT_TRUE(owner->events.events().empty());
}
