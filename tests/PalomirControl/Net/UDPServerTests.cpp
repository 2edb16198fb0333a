/*
 * Checks the UDP server over real loopback sockets, and the peer value it passes to callbacks and
 * takes back in send. Servers start on port 0, so the system picks a free port and the state
 * callback is how a test learns which one. Expectations follow start and stop with no wait, so
 * both must have reported their state by the time they return; only datagrams arriving at the
 * server are waited for.
 */
#include "Net/PalomirSocketError.h"
#include "Net/PalomirUDPServer.h"
#include "TestSupport/NetTestSupport.h"
#include "Support/ThreadName.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace palomir;
using namespace palomir::test;

namespace {

TEST(PalomirUDPServer, ReceivesRepliesAndRestarts)
{
    // Locals are destroyed in reverse order, so recorders declared ahead of the server outlive the
    // callbacks that write to them.
    Recorder states;
    Recorder datagrams;
    PalomirUDPServer server("atem-panel");
    std::uint16_t port = 0;
    server.start(0, false, false, std::nullopt,
                 [&](std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer) {
                     datagrams.add(text(bytes) + " from " + peer.host + " thread " + ThreadName::current());
                     EXPECT_TRUE(server.send(text(bytes) + " back", peer));
                 },
                 [&](const PalomirServerState& state) {
                     // Runs on every state change, so checks that need the bound port come before
                     // the restart below.
                     port = state.port;
                     states.add(serverStateText(state));
                 });
    ASSERT_TRUE(server.isListening());
    ASSERT_NE(port, 0);
    EXPECT_EQ(server.threadName(), "Palomir UDP atem-panel:" + std::to_string(port));

    UniqueFd peer = boundUDP();
    // Sent ahead of "hello" so that, if it were reported, the exact one-entry list below would not
    // match.
    sendDatagram(peer.get(), port, "");      // an empty datagram reaches no callback
    sendDatagram(peer.get(), port, "hello");
    ASSERT_TRUE(datagrams.waitForCount(1));
    EXPECT_EQ(datagrams.events(), std::vector<std::string>({"hello from 127.0.0.1 thread " +
                                                            ThreadName::compact("udp" + std::to_string(port) + " atem-panel")}));
    auto reply = receiveDatagram(peer.get());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, "hello back");

    // An empty buffer sends an empty datagram.
    PalomirUDPPeer target {"127.0.0.1", localPort(peer.get()), {}};
    auto address = ipv4Address(target.port);
    // The end pointer is one past the whole struct, so all its bytes are copied into the peer.
    target.address.assign(reinterpret_cast<std::uint8_t*>(&address), reinterpret_cast<std::uint8_t*>(&address + 1));
    EXPECT_TRUE(server.send(std::string_view(), target));
    auto empty = receiveDatagram(peer.get());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes, "");

    Recorder secondStates;
    // Starting while running ends the first run: the old callback gets "idle", and the new one
    // sees only its own "listening".
    server.start(0, false, false, std::nullopt, {}, [&](const PalomirServerState& state) {
        secondStates.add(serverStateText(state));
    });
    EXPECT_EQ(states.events(), std::vector<std::string>({"listening", "idle"}));
    EXPECT_EQ(secondStates.events(), std::vector<std::string>({"listening"}));

    server.stop();
    server.stop(); // not running: nothing more
    EXPECT_EQ(secondStates.events(), std::vector<std::string>({"listening", "idle"}));
    EXPECT_FALSE(server.isListening());
    // The same target worked earlier, so the false comes from the server being stopped.
    EXPECT_FALSE(server.send("late", target));
}

TEST(PalomirUDPServer, BindClashThrowsSentenceAndLeavesServerIdle)
{
    std::uint16_t port = 0;
    bool called = false;
    PalomirUDPServer first("visca-panel");
    first.start(0, false, false, std::nullopt, {}, [&](const PalomirServerState& state) { port = state.port; });

    PalomirUDPServer second("pelco-panel");
    try {
        second.start(port, false, false, std::nullopt, {}, [&](const PalomirServerState&) { called = true; });
        // Reached only if start returns; a bind failure must leave by exception, without a state
        // callback.
        FAIL() << "a second socket on the port must not bind";
    } catch (const PalomirSocketError& error) {
        EXPECT_EQ(error.kind(), PalomirSocketError::Kind::couldNotBind);
        EXPECT_EQ(std::string(error.what()), "Could not listen on port " + std::to_string(port)
                                                 + ": Address already in use. Another application may already be using it.");
    }
    EXPECT_FALSE(called);
    EXPECT_FALSE(second.isListening());
    // Stopping a server that never listened must not report "idle" either.
    second.stop();
    EXPECT_FALSE(called);
}

TEST(PalomirUDPServer, FailedMulticastJoinIsLoggedAndStillListens)
{
    TempHome home;
    std::vector<std::string> states;
    std::uint16_t port = 0;
    PalomirUDPServer server("mdns");
    // A group that no interface can join; nothing reaches a real multicast group.
    server.start(0, true, false, std::string("999.0.0.251"), {}, [&](const PalomirServerState& state) {
        port = state.port;
        states.push_back(serverStateText(state));
    });
    EXPECT_EQ(states, std::vector<std::string>({"listening"}));
    EXPECT_EQ(logLinesContaining("udp-multicast-join-failed group=999.0.0.251 port=" + std::to_string(port)), 1u);
}

TEST(PalomirUDPPeer, EqualityAndHashByHostAndPort)
{
    // Address bytes differ between a and b but match between a and c, so only host and port can
    // decide equality. Equal peers must also hash alike to work as keys in unordered containers.
    PalomirUDPPeer a {"10.0.0.5", 52381, {1, 2, 3}};
    PalomirUDPPeer b {"10.0.0.5", 52381, {9, 9}};
    PalomirUDPPeer c {"10.0.0.5", 52380, {1, 2, 3}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PalomirUDPPeer>()(a), std::hash<PalomirUDPPeer>()(b));
    EXPECT_NE(a, c);
    EXPECT_EQ(a.key(), "10.0.0.5:52381");
    EXPECT_EQ(a.description(), a.key());
}

} // namespace
