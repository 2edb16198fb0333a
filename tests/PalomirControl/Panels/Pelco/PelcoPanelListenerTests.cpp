/*
 * Runs a real listener on a loopback port and sends it Pelco bytes over UDP and TCP. The listener
 * hands decoded commands to one callback and status changes to another, and both are collected for
 * the tests to wait on. Commands have to be delivered before the status that counts them, because
 * the tests wait for the status and then read the commands. Stopping, restarting and failing to
 * bind are checked through the same status.
 */
#include "TestSupport/Captured.h"
#include "TestSupport/HexBytes.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/NetTestSupport.h"

#include "Panels/Pelco/PelcoPanelListener.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using palomir::PanelCameraCommand;
using palomir::PelcoPanelListener;
using palomir::test::Captured;
using palomir::test::hexWire;
using palomir::test::LoopbackUDPSocket;
using palomir::test::waitFor;
using namespace std::chrono_literals;

namespace {

using PelcoCommand = PelcoPanelListener::Command;
using PelcoStatus = PelcoPanelListener::Status;
using C = PanelCameraCommand;

class PelcoPanelListenerTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the listener, declared last, goes first, while
    // the collectors its callbacks fill still exist.
    palomir::test::TempHome home;
    std::uint16_t port = LoopbackUDPSocket::freePort();
    Captured<PelcoCommand> commands;
    Captured<PelcoStatus> statuses;
    PelcoPanelListener listener;

    void start() { listener.start(port, commands.callback(), statuses.callback()); }
};

TEST_F(PelcoPanelListenerTest, EachDatagramIsDecodedOnItsOwnAndPublishedOnce)
{
    struct Case {
        const char* datagram;
        int frames;
        std::vector<PelcoCommand> commands;
        const char* lastCommand;
        int selectedCamera;
    };
    // Rows build on each other, since the selected camera and last command carry over. In the
    // first, two frames for camera 1 give three commands: the selection, the stop and the zoom.
    // The second frame repeats the address, so it selects nothing. In the fifth, address byte 01
    // after A0 means camera 2, which is already selected.
    const Case cases[] = {
        {"FF 01 00 00 00 00 01 FF 01 00 20 00 00 21", 2, {C::SelectCamera {1}, C::Stop {}, C::Zoom {1}}, "Zoom in", 1},
        {"00 11 22", 0, {}, "Zoom in", 1},
        {"FF 01 00 04 20 00 25", 1, {C::Axes {-32 / 63.0, 0}}, "Pan -0.51, tilt 0.00", 1},
        {"FF 02 00 05 00 07 0E", 1, {C::SelectCamera {2}}, "Clear preset (ignored)", 2},
        {"A0 01 00 07 00 07 AF 0E", 1, {C::RecallPreset {7}}, "Recall preset 7", 2},
        {"FF 02 00 03 00 08 0D", 1, {C::StorePreset {8}}, "Store preset 8", 2},
        {"FF 02 01 00 00 00 03", 1, {C::Focus {-1}}, "Focus near", 2},
        {"FF 02 02 00 00 00 04", 1, {C::Iris {1}}, "Iris open", 2},
        // A frame cut off at the end of a datagram is not completed by the next one.
        {"FF 02 00 40 00", 0, {}, "Iris open", 2},
        {"00 42", 0, {}, "Iris open", 2},
    };
    start();
    LoopbackUDPSocket panel;
    std::vector<PelcoCommand> expected;
    int frames = 0;
    // Counted after the start, whose own status must therefore be out before start returns.
    std::size_t published = statuses.size();
    for (const auto& c : cases) {
        panel.sendTo(port, hexWire(c.datagram));
        // A datagram that decodes to nothing still publishes a status, so the count rises by one
        // for each row.
        ASSERT_TRUE(statuses.waitForCount(++published)) << c.datagram;
        auto status = listener.currentStatus();
        EXPECT_EQ(statuses.size(), published) << c.datagram;
        EXPECT_EQ(statuses.values().back(), status);
        // Holds all commands so far, so a command sent twice or late fails the row where it
        // happens.
        expected.insert(expected.end(), c.commands.begin(), c.commands.end());
        frames += c.frames;
        EXPECT_EQ(commands.values(), expected) << c.datagram;
        EXPECT_EQ(status.lastCommand, c.lastCommand) << c.datagram;
        EXPECT_EQ(status.selectedCamera, c.selectedCamera);
        EXPECT_EQ(status.panelAddress, "127.0.0.1");
        EXPECT_EQ(status.commandsReceived, frames) << c.datagram; // the clear counts although it sends nothing
    }
}

TEST_F(PelcoPanelListenerTest, ATCPStreamIsReassembledAndItsNoiseBounded)
{
    start();
    auto panel = palomir::test::connectTCP(port);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(statuses.waitForCount(2)); // the start's, then the connection's
    EXPECT_EQ(statuses.values().back().panelAddress, "127.0.0.1");

    ASSERT_TRUE(palomir::test::sendAll(panel.get(), hexWire("FF 01 00 02")));
    // Gives the listener time to read the first four bytes alone, so that the frame really is put
    // together from two reads.
    std::this_thread::sleep_for(50ms);
    // Completes a pan to the right at full speed: 3F is 63, the top speed, and 01 + 02 + 3F gives
    // the checksum 42.
    ASSERT_TRUE(palomir::test::sendAll(panel.get(), hexWire("3F 00 42")));
    ASSERT_TRUE(commands.waitForCount(2));
    EXPECT_EQ(commands.values(), (std::vector<PelcoCommand> {C::SelectCamera {1}, C::Axes {1, 0}}));

    // 600 bytes with a frame among the oldest 88: only the newest 512 are decoded.
    std::string noise = hexWire("FF 01 00 20 00 00 21");
    // The zoom frame fills the first 7 bytes and zeros the rest. Keeping 512 of 600 drops the
    // first 88, and the zoom with them.
    noise.resize(600, '\0');
    ASSERT_TRUE(palomir::test::sendAll(panel.get(), noise));
    ASSERT_TRUE(palomir::test::sendAll(panel.get(), hexWire("FF 01 00 00 00 00 01")));
    ASSERT_TRUE(commands.waitForCount(3));
    EXPECT_EQ(commands.values(), (std::vector<PelcoCommand> {C::SelectCamera {1}, C::Axes {1, 0}, C::Stop {}}));
    // Counts frames, not commands: the pan and the stop make two, though the pan's frame also
    // selected camera 1.
    EXPECT_EQ(listener.currentStatus().commandsReceived, 2);
}

TEST_F(PelcoPanelListenerTest, IdleConnectionsFillingEveryPlaceCannotLockAPanelOut)
{
    start();
    std::vector<palomir::UniqueFd> idle;
    // One at a time, each taken before the next: a flooded backlog costs a SYN retry.
    for (int i = 0; i < 64; ++i) {
        idle.push_back(palomir::test::connectTCP(port));
        ASSERT_TRUE(waitFor([&] { return palomir::test::acceptQueueEmpty(port); }, 3s));
    }

    // The 65th connection. It gets a place because the oldest idle one is closed, which the end
    // seen on idle.front() confirms.
    auto panel = palomir::test::connectTCP(port);
    ASSERT_TRUE(palomir::test::sendAll(panel.get(), hexWire("FF 01 00 00 00 00 01")));
    ASSERT_TRUE(commands.waitForCount(2));
    EXPECT_EQ(commands.values(), (std::vector<PelcoCommand> {C::SelectCamera {1}, C::Stop {}}));
    EXPECT_TRUE(palomir::test::waitForEnd(idle.front().get()));
    EXPECT_EQ(palomir::test::logLinesContaining("tcp-server-at-capacity label=pelco-panel limit=64 dropped-idle="), 1u);
}

TEST_F(PelcoPanelListenerTest, EventsQueuedBeforeAStopAreIgnoredAndTheStatusKept)
{
    std::atomic<bool> stopped = false;
    // The first frame yields a selection and a stop. Stopping the listener inside the selection's
    // callback must not deadlock, and the second command of that same frame is still delivered,
    // while the 19 datagrams behind it are not.
    listener.start(port, [&](const PelcoCommand& command) {
        commands.add(command);
        if (!stopped.exchange(true))
            listener.stop(); // from the listener's own executor, as the application may
    }, statuses.callback());
    LoopbackUDPSocket panel;
    for (int i = 0; i < 20; ++i)
        panel.sendTo(port, hexWire("FF 03 00 00 00 00 03"));
    ASSERT_TRUE(commands.waitForCount(2));
    auto status = listener.currentStatus();
    // Long enough for a datagram still queued to change the status or add a command if it were not
    // ignored.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(listener.currentStatus(), status);
    EXPECT_EQ(commands.values(), (std::vector<PelcoCommand> {C::SelectCamera {3}, C::Stop {}}));
    EXPECT_FALSE(status.listening);
    EXPECT_EQ(status.port, 0) << "a stopped listener listens on no port";
    EXPECT_EQ(status.commandsReceived, 1);
    EXPECT_EQ(status.selectedCamera, 3);

    start(); // a start begins afresh
    // The count, panel address, last command and selected camera of the earlier run are gone, and
    // only the listening flag and the port are set.
    EXPECT_EQ(listener.currentStatus(), (PelcoStatus {{true, port, {}, 0, {}, {}}, {}, {}}));
}

TEST_F(PelcoPanelListenerTest, APortThatCannotBeOpenedLeavesNothingListening)
{
    // Port 0 is refused with an error of its own instead of being taken as a request for any free
    // port.
    listener.start(0, commands.callback(), statuses.callback());
    EXPECT_EQ(listener.currentStatus().error, "0 is not a usable port.");
    EXPECT_FALSE(listener.currentStatus().listening);

    // The UDP side cannot bind, after the TCP side did. The number must be free for TCP too: an
    // ephemeral one may be another test's listener, which would fail the TCP side instead and
    // answer the connect below.
    LoopbackUDPSocket holder("127.0.0.1", LoopbackUDPSocket::freePort());
    listener.start(holder.port(), commands.callback(), statuses.callback());
    auto status = listener.currentStatus();
    EXPECT_FALSE(status.listening);
    // A failed start keeps the port it tried in the status, unlike a stop, which sets it to 0.
    EXPECT_EQ(status.port, holder.port());
    const std::string taken = std::to_string(holder.port());
    // Only the beginning is compared, because the system's reason follows it; rfind from position
    // 0 matches at the start or not at all.
    EXPECT_EQ(status.error.value_or("").rfind("Could not listen on port " + taken + ": ", 0), 0u);
    EXPECT_EQ(statuses.values().back(), status);
    EXPECT_EQ(palomir::test::logLinesContaining("pelco-panel-listener-bind-failed port=" + taken + " error=Could not listen"), 1u);
    EXPECT_FALSE(palomir::test::connectTCP(holder.port())) << "the TCP side was left listening";
}

} // namespace
