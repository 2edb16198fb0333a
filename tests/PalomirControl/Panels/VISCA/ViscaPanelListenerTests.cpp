/*
 * Runs a real listener on a loopback UDP port and plays the panel's side against it with raw
 * datagrams or with the camera transport. Each datagram can show up in three places: the replies
 * on the wire, the command callback and the status, which is both published and readable on
 * demand. The tests compare these with one another, and wait for a reply or a captured command
 * before reading the rest, because the listener works asynchronously. The remaining tests cover
 * stopping, restarting, ports that cannot be opened and how often status is published.
 */
#include "TestSupport/Captured.h"
#include "TestSupport/HexBytes.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/NetTestSupport.h"

#include "Camera/UDPSocket.h"
#include "Camera/ViscaIPTransport.h"
#include "Panels/VISCA/ViscaPanelListener.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <tuple>

using palomir::PanelCameraCommand;
using palomir::ViscaPanelListener;
using palomir::test::Captured;
using palomir::test::hexWire;
using palomir::test::hexText;
using palomir::test::LoopbackUDPSocket;
using namespace std::chrono_literals;

namespace {

using Command = ViscaPanelListener::Command;
using Status = ViscaPanelListener::Status;

// Goes through unsigned bytes, since char may be signed and a byte such as FF would otherwise be
// negative.
std::string hexOf(const std::string& datagram)
{
    return hexText(std::vector<std::uint8_t>(datagram.begin(), datagram.end()));
}

// Member order matters: the listener is declared last, so it is destroyed first, while the
// captures its callbacks write to still exist.
class ViscaPanelListenerTest : public ::testing::Test {
protected:
    palomir::test::TempHome home;
    std::uint16_t port = LoopbackUDPSocket::freePort();
    Captured<Command> commands;
    Captured<Status> statuses;
    ViscaPanelListener listener;

    // Each call reuses the same port and captures, so a test that starts twice sees its counts
    // carry on.
    void start() { listener.start(port, commands.callback(), statuses.callback()); }

    // The replies a panel gets for one datagram, as hex.
    std::vector<std::string> exchange(LoopbackUDPSocket& panel, const std::string& hex, std::size_t replies)
    {
        // A reply that does not come within three seconds ends the loop, so the caller sees a
        // shorter list, not a hang. Replies beyond the number asked for stay queued on the panel's
        // socket.
        panel.sendTo(port, hexWire(hex));
        std::vector<std::string> received;
        while (received.size() < replies) {
            auto reply = panel.receive(3s);
            if (!reply)
                break;
            EXPECT_EQ(reply->fromPort, port);
            received.push_back(hexOf(reply->bytes));
        }
        return received;
    }
};

TEST_F(ViscaPanelListenerTest, EachRecognisedCommandIsHandedOnAddressedAndAnsweredLikeACamera)
{
    struct Case {
        const char* datagram;
        Command command;
        const char* label;
        std::vector<std::string> replies;
        int selectedCamera;
    };
    // A message sent without the eight-byte header is answered with sequence number 0; with one,
    // its number (2A here) is echoed. The reply's first byte carries the address plus 8 in its
    // upper half: 1 gives 90 and 3 gives B0, while 88 is answered with F0. Speeds become
    // fractions: pan 0C is 12/24 and tilt 0A is 10/20, both 0.5, and zoom 25 is 5/7 towards tele.
    // Each command draws two replies, 41 and then 51.
    const Case cases[] = {
        {"81 01 04 07 25 FF", ViscaPanelListener::Addressed {1, PanelCameraCommand::Zoom {5 / 7.0}}, "zoom tele",
         {"01 11 00 03 00 00 00 00 90 41 FF", "01 11 00 03 00 00 00 00 90 51 FF"}, 1},
        {"01 00 00 09 00 00 00 2A 81 01 06 01 0C 0A 02 01 FF",
         ViscaPanelListener::Addressed {1, PanelCameraCommand::Axes {0.5, 0.5}}, "pan 0.50 tilt 0.50",
         {"01 11 00 03 00 00 00 2A 90 41 FF", "01 11 00 03 00 00 00 2A 90 51 FF"}, 1},
        {"88 01 04 3F 02 05 FF", ViscaPanelListener::Addressed {8, PanelCameraCommand::RecallPreset {5}}, "recall preset 5",
         {"01 11 00 03 00 00 00 00 F0 41 FF", "01 11 00 03 00 00 00 00 F0 51 FF"}, 8},
        // Only the first of two messages in one datagram counts.
        {"83 01 04 07 35 FF 81 01 04 07 25 FF", ViscaPanelListener::Addressed {3, PanelCameraCommand::Zoom {-5 / 7.0}},
         "zoom wide", {"01 11 00 03 00 00 00 00 B0 41 FF", "01 11 00 03 00 00 00 00 B0 51 FF"}, 3},
    };
    start();
    LoopbackUDPSocket panel;
    int count = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(panel, c.datagram, 2), c.replies) << c.datagram;
        ++count;
        // Replies and callback reach this thread by separate routes, so having the replies does
        // not prove that the command has been captured. The wait also guards back() against an
        // empty list.
        ASSERT_TRUE(commands.waitForCount(count)) << c.datagram;
        EXPECT_EQ(commands.values().back(), c.command) << c.datagram;
        auto status = listener.currentStatus();
        EXPECT_EQ(status.commandsReceived, count);
        EXPECT_EQ(status.lastCommand, c.label);
        EXPECT_EQ(status.selectedCamera, c.selectedCamera);
        EXPECT_EQ(status.panelAddress, "127.0.0.1");
        // The last published status must equal the one read on demand, so the callback cannot lag
        // behind the command just handled.
        EXPECT_EQ(statuses.values().back(), status);
    }
    // Each exchange took exactly two replies, so anything still arriving would belong to the
    // second message of the last case.
    EXPECT_FALSE(panel.receive(200ms)) << "a second message in a datagram was answered";
    EXPECT_EQ(commands.size(), std::size(cases));
}

TEST_F(ViscaPanelListenerTest, TheViscaCameraTransportDrivesTheListenerAsItWouldACamera)
{
    // Two independent ends of one protocol: what the camera transport sends must read as the same
    // movement here, addressed to camera 1. The transport's pan/tilt speed byte runs 1…50 and the
    // panel reading divides it by 24 (pan) and 20 (tilt), so only full speed and direction agree
    // exactly; a slow pan (-0.1, byte 6) reads as 6/24.
    using Transport = palomir::ViscaIPTransport;
    using palomir::PTZAxis;
    const Transport transport(std::make_shared<palomir::UDPSocket>());
    palomir::Camera camera;
    camera.host = "127.0.0.1";
    camera.port = port;
    // Wraps a bare command in address 1, where all of the transport's messages are expected to
    // arrive.
    auto at1 = [](PanelCameraCommand::Case command) { return Command {ViscaPanelListener::Addressed {1, command}}; };
    // The label keeps the raw ratio while the command is limited to 1: full pan is 50/24, shown as
    // 2.08, and full tilt 50/20, shown as 2.50. Zoom and focus travel in sevenths, so 0.5 arrives
    // as 4/7 and 0.3 as 2/7. Iris carries only a direction, so 0.8 arrives as 1.
    const std::vector<std::tuple<std::string, std::function<void()>, Command, std::string>> cases = {
        {"pan right full", [&] { transport.drive(PTZAxis::pan, 1, camera); }, at1(PanelCameraCommand::Axes {1, 0}), "pan 2.08 tilt 0.00"},
        {"tilt down full", [&] { transport.drive(PTZAxis::tilt, -1, camera); }, at1(PanelCameraCommand::Axes {0, -1}), "pan 0.00 tilt -2.50"},
        {"pan left slow", [&] { transport.drivePanTilt(-0.1, 0, camera); }, at1(PanelCameraCommand::Axes {-6 / 24.0, 0}), "pan -0.25 tilt 0.00"},
        {"stop", [&] { transport.drivePanTilt(0, 0, camera); }, at1(PanelCameraCommand::Stop {}), "pan/tilt stop"},
        {"zoom tele", [&] { transport.drive(PTZAxis::zoom, 0.5, camera); }, at1(PanelCameraCommand::Zoom {4 / 7.0}), "zoom tele"},
        {"zoom wide full", [&] { transport.drive(PTZAxis::zoom, -1, camera); }, at1(PanelCameraCommand::Zoom {-1}), "zoom wide"},
        {"focus far", [&] { transport.drive(PTZAxis::focus, 0.3, camera); }, at1(PanelCameraCommand::Focus {2 / 7.0}), "focus far"},
        {"focus stop", [&] { transport.drive(PTZAxis::focus, 0, camera); }, at1(PanelCameraCommand::Focus {0}), "focus stop"},
        {"iris open", [&] { transport.drive(PTZAxis::iris, 0.8, camera); }, at1(PanelCameraCommand::Iris {1}), "iris open"},
        {"recall preset", [&] { transport.recallPreset(5, camera); }, at1(PanelCameraCommand::RecallPreset {5}), "recall preset 5"},
    };
    start();
    std::size_t count = 0;
    for (const auto& [name, act, command, label] : cases) {
        ASSERT_NO_THROW(act()) << name;
        ASSERT_TRUE(commands.waitForCount(++count)) << name;
        EXPECT_EQ(commands.values().back(), command) << name;
        EXPECT_EQ(listener.currentStatus().lastCommand, label) << name;
    }
    // The transport's probe (the version inquiry) is answered like a camera's.
    EXPECT_TRUE(transport.probe(camera, std::chrono::seconds(2)));
    // Checked after the probe, so it also shows that the inquiry added no command.
    EXPECT_EQ(commands.size(), std::size(cases));
}

TEST_F(ViscaPanelListenerTest, VersionInquiryIsAnsweredAndCountsNoCommand)
{
    start();
    LoopbackUDPSocket panel;
    // An inquiry gets one reply, not two. Its length field 00 0A covers the ten bytes from A0 to
    // FF, and A0 answers address 2.
    EXPECT_EQ(exchange(panel, "82 09 00 02 FF", 1),
              std::vector<std::string> {"01 11 00 0A 00 00 00 00 A0 50 00 00 00 00 01 00 01 FF"});
    auto status = listener.currentStatus();
    EXPECT_EQ(status.commandsReceived, 0);
    EXPECT_EQ(status.panelAddress, "127.0.0.1");
    // The inquiry still selects the camera it addresses, although it does not count as a command.
    EXPECT_EQ(status.selectedCamera, 2);
    EXPECT_EQ(commands.size(), 0u);
}

TEST_F(ViscaPanelListenerTest, WhatACameraIgnoresGetsNoReplyAndChangesNothing)
{
    start();
    LoopbackUDPSocket panel;
    // In order: no FF terminator, no body, the same behind a header, an unknown command, a preset
    // recall cut short, one with 00 where recall has 02, and an inquiry other than the version
    // one.
    for (const char* ignored : {"81 01 04 07 25", "81 FF", "01 00 00 02 00 00 00 01 81 FF", "81 01 04 99 00 FF",
                                "81 01 04 3F 02 FF", "81 01 04 3F 00 05 FF", "81 09 04 00 FF"})
        panel.sendTo(port, hexWire(ignored));
    // Datagrams are handled in order: the first reply is the sentinel's.
    EXPECT_EQ(exchange(panel, "81 01 04 0B 02 FF", 1), std::vector<std::string> {"01 11 00 03 00 00 00 00 90 41 FF"});
    // Exactly one command may be present: an ignored datagram that was accepted would have been
    // captured ahead of this one.
    ASSERT_TRUE(commands.waitForCount(1));
    EXPECT_EQ(commands.values(), (std::vector<Command> {ViscaPanelListener::Addressed {1, PanelCameraCommand::Iris {1}}}));
    EXPECT_EQ(listener.currentStatus().commandsReceived, 1);
}

TEST_F(ViscaPanelListenerTest, ANewPanelHostIsReportedAndTracedOnlyWhenTracing)
{
    start();
    LoopbackUDPSocket first("127.0.0.1");
    ::unsetenv("PALOMIR_TRACE");
    // Taking both replies before the variable is set keeps this command on the untraced side. The
    // listener is already running, so the setting must be noticed while it runs.
    ASSERT_EQ(exchange(first, "81 01 04 07 25 FF", 2).size(), 2u);
    ::setenv("PALOMIR_TRACE", "", 1);
    // Another loopback address makes this socket a new host to the listener.
    LoopbackUDPSocket second("127.0.0.2");
    ASSERT_EQ(exchange(second, "84 01 04 07 00 FF", 2).size(), 2u);
    ::unsetenv("PALOMIR_TRACE");

    EXPECT_EQ(listener.currentStatus().panelAddress, "127.0.0.2");
    // Exactly one line in total proves that the first host's command was not traced; the next
    // check ties that line to the second host.
    EXPECT_EQ(palomir::test::logLinesContaining("visca-panel-command from="), 1u);
    EXPECT_EQ(palomir::test::logLinesContaining("visca-panel-command from=127.0.0.2 address=4 command=zoom stop"), 1u);
}

TEST_F(ViscaPanelListenerTest, DatagramsQueuedBeforeAStopChangeNothing)
{
    std::atomic<bool> stopped = false;
    // exchange returns the previous value, so only the first command calls stop. That call comes
    // from inside the callback and has to return without waiting for the callback itself to
    // finish.
    listener.start(port, [&](const Command& command) {
        commands.add(command);
        if (!stopped.exchange(true))
            listener.stop(); // from the listener's own executor, as the application may
    }, statuses.callback());
    LoopbackUDPSocket panel;
    for (int i = 0; i < 20; ++i)
        panel.sendTo(port, hexWire("81 01 04 07 25 FF"));
    ASSERT_TRUE(commands.waitForCount(1));
    auto status = listener.currentStatus();
    // Gives the other 19 datagrams time to do harm: if one were still handled, the count would
    // pass 1 and the status would differ from the copy.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(listener.currentStatus(), status);
    EXPECT_FALSE(status.listening);
    EXPECT_EQ(status.commandsReceived, 1);
    EXPECT_EQ(commands.size(), 1u);
    // Counters and the port survive a stop and a start.
    start();
    status = listener.currentStatus();
    EXPECT_TRUE(status.listening);
    EXPECT_EQ(status.port, port);
    EXPECT_EQ(status.commandsReceived, 1);
}

TEST_F(ViscaPanelListenerTest, APortThatCannotBeOpenedIsReportedOnce)
{
    // Port 0 would normally let the system pick a port; the listener refuses it, since a panel
    // could not know where to send.
    listener.start(0, commands.callback(), statuses.callback());
    ASSERT_EQ(statuses.size(), 1u); // the start's: the stop before it had no callback to tell
    EXPECT_EQ(statuses.values().back().error, "0 is not a usable port number.");
    EXPECT_FALSE(statuses.values().back().listening);

    LoopbackUDPSocket holder; // bound without address reuse, so nobody else may bind the port
    listener.start(holder.port(), commands.callback(), statuses.callback());
    auto status = listener.currentStatus();
    EXPECT_FALSE(status.listening);
    const std::string taken = std::to_string(holder.port());
    // Must stop the test when there is no error, because the next line dereferences it.
    ASSERT_TRUE(status.error);
    // Finding the text at position 0 is a prefix test; the system's own reason follows it and
    // varies by platform.
    EXPECT_EQ(status.error->rfind("Could not open UDP port " + taken + ": Could not listen on port " + taken + ": ", 0), 0u)
        << *status.error;
    EXPECT_EQ(statuses.values().back(), status);
    EXPECT_EQ(palomir::test::logLinesContaining("visca-panel-listener-bind-failed port=" + taken + " error=Could not listen"), 1u);

    // Uses the fixture's own port again: a start that succeeds must clear the error left by the
    // failed one.
    start();
    EXPECT_TRUE(listener.currentStatus().listening);
    EXPECT_FALSE(listener.currentStatus().error);
}

TEST(ViscaPanelListenerStatus, ServerStateChangesArePublishedAtMostTenTimesASecond)
{
    // Each reading of the clock moves it on by `step`: the server's own listening report, which
    // follows the start's publication, is published only when 0.1 s have passed.
    for (auto [step, publications] : {std::pair {50ms, 1u}, std::pair {100ms, 2u}}) {
        // Atomic because the clock may be read from the listener's thread as well as from this
        // one.
        std::atomic<std::int64_t> ticks = 0;
        // With 50 ms steps the report comes 50 ms after the start's publication and is held back,
        // leaving one status; with 100 ms it is just late enough, giving two.
        ViscaPanelListener listener([&, step = step] {
            return std::chrono::steady_clock::time_point {} + step * ticks.fetch_add(1);
        });
        Captured<Status> statuses;
        listener.start(LoopbackUDPSocket::freePort(), {}, statuses.callback());
        // Called only for its waiting effect; without it the count could be taken too early.
        listener.currentStatus(); // the listening report has been handled once this returns
        EXPECT_EQ(statuses.size(), publications) << step.count();
        // Holds for the single publication too, so the start's own status already says that it is
        // listening.
        EXPECT_TRUE(statuses.values().back().listening);
    }
}

} // namespace
