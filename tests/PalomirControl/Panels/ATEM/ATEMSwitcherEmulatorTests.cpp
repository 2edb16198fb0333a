/*
 * Drives an ATEM switcher emulator over real loopback UDP and checks what a control panel would
 * see and what the application is told. LoopbackPanel plays the panel: it says hello, acknowledges
 * the answer, takes the state dump, and only then sends commands under the session the emulator
 * gave it. Observer gathers what the emulator reports through its callbacks, which may arrive
 * while the test's own thread is reading, so its status list is locked. State flows the other way
 * through publish(), whose effect is read back as frame codes at the panel. Whatever the callbacks
 * write to is declared before the emulator, so it outlives it.
 */
#include "Panels/ATEM/ATEMPanelLog.h"
#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Support/FileUtil.h"
#include "System/PlatformPaths.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/Sanitizers.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Emulator = ATEMSwitcherEmulator;

// A panel on loopback: a plain UDP socket speaking packets to the emulator's port.
class LoopbackPanel {
public:
    explicit LoopbackPanel(std::uint16_t port) : port_(port) {}

    void send(const ATEMPacket& packet) const
    {
        sendDatagram(socket_.get(), port_, text(packet.serialised()));
    }

    // The next packet within the limit, or none.
    std::optional<ATEMPacket> receive(std::chrono::milliseconds limit = 3s) const
    {
        auto datagram = receiveDatagram(socket_.get(), limit);
        if (!datagram)
            return std::nullopt;
        return ATEMPacket::parse(bytesOf(datagram->bytes));
    }

    // The session is the panel's own choice and serves only for the handshake; the emulator's
    // answer echoes it and carries the number for later traffic in its payload.
    void hello(std::uint16_t session) const
    {
        send({.flags = ATEMPacket::hello, .session = session, .payload = {1, 0, 0, 0, 0, 0, 0, 0}});
    }

    // Acknowledges a hello's answer, as panels do: with the session its header carries, id 0.
    void acknowledgeAnswer(const ATEMPacket& answer) const
    {
        send({.flags = ATEMPacket::ack, .session = answer.session});
    }

    // Says hello, acknowledges the answer and takes the whole state dump; returns its frames.
    std::vector<ATEMMessage::Payload> connect(std::chrono::milliseconds answerLimit = 3s)
    {
        // Any number would do here, since line by line the answer is matched by its flags and not
        // by this session.
        hello(0x0042);
        auto answer = receive(answerLimit);
        if (!answer || answer->flags != ATEMPacket::hello)
            return {};
        acknowledgeAnswer(*answer);
        // The working session is the number from payload bytes 2 and 3 with the top bit set. A
        // payload of 02 00 01 01 gives 0x0101 and so 0x8101, the value some tests below write out
        // directly.
        session_ = static_cast<std::uint16_t>(0x8000 | answer->payload[2] << 8 | answer->payload[3]);
        std::vector<ATEMMessage::Payload> dump;
        // Only the last frame gathered is looked at, so InCm has to close its packet for the dump
        // to count as complete.
        while (dump.empty() || dump.back().code != "InCm") {
            auto frames = nextFrames();
            // A dump that breaks off is discarded whole. Callers therefore read an empty result as
            // "not connected" and never see half a state.
            if (frames.empty())
                return {};
            dump.insert(dump.end(), frames.begin(), frames.end());
        }
        return dump;
    }

    // The frames of the next new reliable packet, acknowledged; none when nothing comes in time.
    std::vector<ATEMMessage::Payload> nextFrames(std::chrono::milliseconds limit = 3s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            // The cast cuts the remaining time down to whole milliseconds, so 0.6 ms would become
            // 0. The extra millisecond keeps the last wait a real one.
            auto packet = receive(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) + 1ms);
            if (!packet)
                break;
            // Repeated hello answers and bare acknowledgements carry no frames and use no reliable
            // ID, so they must not end the wait.
            if (!packet->has(ATEMPacket::reliable))
                continue;
            // Acknowledging comes before the duplicate check: a packet is sent again when its
            // acknowledgement is missing or late, so the copy needs an answer as well.
            send({.flags = ATEMPacket::ack, .session = session_, .ackID = packet->packetID});
            // A retransmission has an ID already seen. After packets 1 and 2, another 2 is dropped
            // here, so its frames are not counted twice.
            if (packet->packetID <= lastReceived_)
                continue;
            lastReceived_ = packet->packetID;
            return ATEMMessage::split(packet->payload);
        }
        return {};
    }

    // Codes of every new reliable frame arriving within the limit.
    std::vector<std::string> codesWithin(std::chrono::milliseconds limit)
    {
        std::vector<std::string> codes;
        const auto until = std::chrono::steady_clock::now() + limit;
        // The loop uses up the whole limit even after frames have arrived. That is what lets a
        // test claim that nothing more was sent, and it makes each call cost its full window.
        while (std::chrono::steady_clock::now() < until)
            for (const auto& frame : nextFrames(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())))
                codes.push_back(frame.code);
        return codes;
    }

    // One reliable packet of frames, in order.
    void command(std::initializer_list<std::vector<std::uint8_t>> frames)
    {
        Bytes payload;
        for (const auto& frame : frames)
            payload.insert(payload.end(), frame.begin(), frame.end());
        // Needs a completed connect(), which sets the session. IDs start at 1 and rise by one per
        // call; the packet is sent once and its acknowledgement is not awaited.
        send({.flags = ATEMPacket::reliable, .session = session_, .packetID = ++nextID_, .payload = payload});
    }

    std::uint16_t session() const { return session_; }

private:
    std::uint16_t port_;
    // Bound once for the object's life, so each LoopbackPanel keeps one source port of its own and
    // looks like a separate panel.
    UniqueFd socket_ = boundUDP();
    std::uint16_t session_ = 0;
    // Zero stands for "nothing received yet"; the emulator's first reliable packet has a higher
    // ID, so it passes the duplicate check.
    std::uint16_t lastReceived_ = 0;
    std::uint16_t nextID_ = 0;
};

// Returns the first match as a pointer into the given vector, or null. The vector must outlive the
// pointer, so don't pass a temporary and keep the result.
const ATEMMessage::Payload* findFrame(const std::vector<ATEMMessage::Payload>& frames, const std::string& code)
{
    auto found = std::find_if(frames.begin(), frames.end(), [&](const auto& frame) { return frame.code == code; });
    return found == frames.end() ? nullptr : &*found;
}

// Every status report and command, for bounded waits.
struct Observer {
    Recorder commands;
    std::mutex lock;
    std::vector<Emulator::Status> statuses;

    Emulator::OnCommand onCommand()
    {
        // The callback holds a plain pointer to this observer, so the observer has to outlive the
        // emulator it is given to.
        return [this](const ATEMCommand& command) { commands.add(Emulator::describe(command)); };
    }
    Emulator::OnStatus onStatus()
    {
        return [this](const Emulator::Status& status) {
            std::lock_guard guard(lock);
            statuses.push_back(status);
        };
    }
    // Hands out a copy taken under the lock, so a test can examine it while further reports come
    // in.
    std::vector<Emulator::Status> reports()
    {
        std::lock_guard guard(lock);
        return statuses;
    }
};

TEST(ATEMSwitcherEmulator, PanelConnectsCommandsOnceAndIsForgottenAtRestart)
{
    TempHome home;
    Observer observer;
    Emulator emulator;
    const auto port = LoopbackUDPSocket::freePort();
    emulator.start(port, observer.onCommand(), observer.onStatus());
    // Checked without any wait: start() must have opened the port, or failed to, by the time it
    // returns.
    EXPECT_TRUE(emulator.currentStatus().listening);
    EXPECT_EQ(emulator.currentStatus().port, port);

    LoopbackPanel panel(port);
    panel.hello(0x1234);
    auto answer = panel.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->flags, ATEMPacket::hello);
    EXPECT_EQ(answer->session, 0x1234);
    // Bytes 2 and 3 hold the session number given to this panel, 0x0101, which becomes 0x8101 in
    // the packets that follow.
    EXPECT_EQ(answer->payload, (Bytes{0x02, 0x00, 0x01, 0x01, 0, 0, 0, 0}));
    // The state dump waits for the answer's acknowledgement; until then only the answer comes again.
    while (auto packet = panel.receive(300ms))
        EXPECT_EQ(packet->flags, ATEMPacket::hello);
    panel.acknowledgeAnswer(*answer);
    // An answer sent again just before our acknowledgement landed may still come first.
    const auto nextReliable = [&] {
        // Skips only packets whose flags are exactly hello; a timeout ends the loop too and comes
        // back as an empty optional for the assertion to catch.
        auto packet = panel.receive();
        while (packet && packet->flags == ATEMPacket::hello)
            packet = panel.receive();
        return packet;
    };
    auto first = nextReliable();
    auto second = nextReliable();
    ASSERT_TRUE(first && second);
    // The dump is split over two packets, so its size is checked as a sum and the test does not
    // depend on where the split falls.
    EXPECT_EQ(first->payload.size() + second->payload.size(), 1'536u);
    EXPECT_EQ(second->packetID, 2);

    // Unacknowledged, the dump comes again marked as a retransmission.
    auto again = panel.receive(1s);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->has(ATEMPacket::retransmission));
    // One acknowledgement carrying the last ID, 2, answers both dump packets.
    panel.send({.flags = ATEMPacket::ack, .session = 0x8101, .ackID = 2});

    // A cut sent twice is acknowledged twice and performed once.
    ATEMPacket cut{.flags = ATEMPacket::reliable, .session = 0x8101, .packetID = 1,
                   .payload = ATEMMessage::frame("DCut", {})};
    panel.send(cut);
    panel.send(cut);
    int acks = 0;
    // Ends at the second acknowledgement, or after 500 ms without a packet, so a missing one fails
    // the count below instead of hanging the test.
    while (auto packet = panel.receive(500ms)) {
        if (packet->flags == ATEMPacket::ack && packet->ackID == 1)
            ++acks;
        if (acks == 2)
            break;
    }
    EXPECT_EQ(acks, 2);
    ASSERT_TRUE(observer.commands.waitForCount(1));
    EXPECT_EQ(observer.commands.events(), std::vector<std::string>{"cut"});
    auto status = emulator.currentStatus();
    EXPECT_EQ(status.connectedPanels, 1);
    // Two packets arrived but the count is 1: a repeated packet ID is acknowledged without being
    // counted as a command.
    EXPECT_EQ(status.commandsReceived, 1);
    EXPECT_EQ(status.lastCommand, "DCut: cut");
    EXPECT_EQ(status.panelAddress, "127.0.0.1");

    // A restart on another port forgets the panel and keeps counting sessions.
    const auto nextPort = LoopbackUDPSocket::freePort();
    emulator.start(nextPort, observer.onCommand(), observer.onStatus());
    status = emulator.currentStatus();
    EXPECT_EQ(status.port, nextPort);
    EXPECT_EQ(status.commandsReceived, 1);
    LoopbackPanel next(nextPort);
    next.hello(0x0001);
    answer = next.receive();
    ASSERT_TRUE(answer);
    // The first panel was given 0x0101. Bytes 1 and 2 here make 1 << 8 | 2 = 0x0102, so the
    // numbering went on across the restart.
    EXPECT_EQ(answer->payload[2] << 8 | answer->payload[3], 0x0102);

    emulator.stop();
    // Read straight after stop(), so the closing report has to be delivered before stop() returns.
    EXPECT_FALSE(observer.reports().back().listening);
    next.send({.flags = ATEMPacket::hello, .session = 1, .payload = {1, 0, 0, 0, 0, 0, 0, 0}});
    while (auto packet = next.receive(200ms))
        EXPECT_NE(packet->flags, ATEMPacket::hello) << "answered after stop";
}

TEST(ATEMSwitcherEmulator, QuietPanelHearsReliableKeepAlives)
{
    Emulator emulator;
    const auto port = LoopbackUDPSocket::freePort();
    // Empty callbacks are allowed; this test only watches the wire.
    emulator.start(port, {}, {});
    LoopbackPanel panel(port);
    panel.hello(0x0007);
    auto answer = panel.receive();
    ASSERT_TRUE(answer);
    panel.acknowledgeAnswer(*answer);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(panel.receive());
    // The first panel of a fresh emulator gets 0x0101, so the session can be written out as 0x8101
    // here.
    panel.send({.flags = ATEMPacket::ack, .session = 0x8101, .ackID = 2});
    // ID 5 leaves a gap on purpose: the acknowledgement must name the ID that came, not the next
    // one expected.
    panel.send({.flags = ATEMPacket::reliable, .session = 0x8101, .packetID = 5});
    // Retransmissions sent before our acknowledgement landed may arrive first.
    std::optional<ATEMPacket> ack;
    while ((ack = panel.receive()) && ack->flags != ATEMPacket::ack) {
    }
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->ackID, 5);

    // Then the keep-alive after a quiet second: a reliable packet with nothing in it.
    auto start = std::chrono::steady_clock::now();
    std::optional<ATEMPacket> keepAlive;
    while (auto packet = panel.receive(2s)) {
        // Comparing the flags for equality leaves out retransmissions, which carry a further flag
        // and would not prove a new keep-alive.
        if (packet->flags == ATEMPacket::reliable && packet->payload.empty()) {
            keepAlive = packet;
            break;
        }
    }
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->session, 0x8101);
    // The quiet second began before the clock was read, at our last packet, so slightly less than
    // 1,000 ms may be measured; 900 ms leaves room for that.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

TEST(ATEMSwitcherEmulator, UnusablePortsLandInTheStatus)
{
    TempHome home;
    Observer observer;
    Emulator emulator;
    emulator.start(0, {}, observer.onStatus());
    auto status = emulator.currentStatus();
    EXPECT_FALSE(status.listening);
    EXPECT_EQ(status.error, "0 is not a usable port number.");
    ASSERT_FALSE(observer.reports().empty());
    EXPECT_EQ(observer.reports().back(), status);

    // A socket without address reuse holds the port against the emulator's.
    auto holder = boundSocket(SOCK_DGRAM, 0, "0.0.0.0");
    ASSERT_TRUE(holder);
    // The holder asked for port 0, so the kernel picked the number and it has to be read back from
    // the socket.
    const auto held = localPort(holder.get());
    emulator.start(held, {}, observer.onStatus());
    status = emulator.currentStatus();
    EXPECT_FALSE(status.listening);
    ASSERT_TRUE(status.error);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The system's own error text follows and is left open.
    EXPECT_EQ(status.error->rfind("Could not open UDP port " + std::to_string(held) + ": ", 0), 0u) << *status.error;
    EXPECT_EQ(observer.reports().back(), status);
    EXPECT_EQ(logLinesContaining("atem-emulator-bind-failed port=" + std::to_string(held) + " error="), 1u);

    // Listening again clears the error.
    emulator.start(LoopbackUDPSocket::freePort(), {}, observer.onStatus());
    EXPECT_TRUE(emulator.currentStatus().listening);
    EXPECT_FALSE(emulator.currentStatus().error);
}

Emulator::Snapshot studio()
{
    // Expected frames in the tests below depend on these values: three names give three InPr
    // frames, and keyer 2 is the one already on air.
    return {.program = 3, .preview = 2, .keyersOnAir = {2}, .sourceNames = {{1, "Camera 1"}, {2, "Camera 2"}, {3, "Stage"}}};
}

TEST(ATEMSwitcherEmulator, StateDumpCarriesTheLastSnapshotWithKeyersAtRest)
{
    Emulator emulator;
    const auto port = LoopbackUDPSocket::freePort();
    emulator.start(port, {}, {});
    auto snapshot = studio();
    snapshot.fadeToBlack = true;
    // Published before any panel exists, so the emulator has to keep the snapshot for the dump of
    // a later connection.
    emulator.publish(snapshot);

    LoopbackPanel panel(port);
    auto dump = panel.connect();
    ASSERT_FALSE(dump.empty());
    ASSERT_TRUE(findFrame(dump, "PrgI") && findFrame(dump, "PrvI"));
    EXPECT_EQ(findFrame(dump, "PrgI")->data, (Bytes{0, 0, 0, 3}));
    // The source number sits in the fourth byte: preview 2 reads 0, 0, 0, 2, followed by four zero
    // bytes.
    EXPECT_EQ(findFrame(dump, "PrvI")->data, (Bytes{0, 0, 0, 2, 0, 0, 0, 0}));
    auto stage = std::find_if(dump.begin(), dump.end(), [](const auto& frame) {
        return frame.code == "InPr" && frame.data[1] == 3;
    });
    ASSERT_NE(stage, dump.end());
    // The name starts after the two bytes of the source number, so the five letters of "Stage" are
    // bytes 2 to 6.
    EXPECT_EQ(std::string(stage->data.begin() + 2, stage->data.begin() + 7), "Stage");
    for (const auto& frame : dump) {
        if (frame.code == "DskS") {
            // Keyer 2 is on air in the snapshot, yet the dump must show it at rest; byte 0 names
            // the keyer and byte 1 its on-air state.
            EXPECT_EQ(frame.data[1], 0) << "keyer " << int(frame.data[0]) << " on air in the dump";
        }
        if (frame.code == "FtbS") {
            EXPECT_EQ(frame.data[1], 0) << "black in the dump";
        }
    }

    // The keyer reaches the panel only when its state changes.
    snapshot.keyersOnAir = {};
    emulator.publish(snapshot);
    // Only keyer 2 changed, hence one pair of frames. fadeToBlack is true in both snapshots, so no
    // FtbS comes although the dump showed no black.
    EXPECT_EQ(panel.codesWithin(300ms), (std::vector<std::string>{"DskS", "KeOn"}));
}

TEST(ATEMSwitcherEmulator, PublishSendsOnlyWhatChanged)
{
    Emulator emulator;
    const auto port = LoopbackUDPSocket::freePort();
    emulator.start(port, {}, {});
    LoopbackPanel panel(port);
    ASSERT_FALSE(panel.connect().empty());
    using Codes = std::vector<std::string>;

    auto base = studio();
    emulator.publish(base);
    // With nothing to compare against, everything goes out, keyers one by one.
    EXPECT_EQ(panel.codesWithin(300ms), (Codes{"InPr", "InPr", "InPr", "PrgI", "PrvI", "TrPs", "FtbS",
                                               "DskS", "KeOn", "DskS", "KeOn", "DskS", "KeOn", "DskS", "KeOn",
                                               "TlIn", "TlSr"}));

    // Steps build on each other: each changes the same snapshot, so its expected codes are the
    // difference from the step before. Moving or inserting one can change what later steps should
    // send.
    struct Step {
        const char* what;
        std::function<void(Emulator::Snapshot&)> change;
        Codes expected;
    };
    const Step steps[] = {
        {"same snapshot", [](auto&) {}, {}},
        {"preview", [](auto& s) { s.preview = 4; }, {"PrvI", "TlIn", "TlSr"}},
        {"programme", [](auto& s) { s.program = 1; }, {"PrgI", "TlIn", "TlSr"}},
        {"name", [](auto& s) { s.sourceNames[2] = "Wide"; }, {"InPr", "InPr", "InPr"}},
        {"manual lever", [](auto& s) { s.manualTransition = true; s.transitionPosition = 0.4; }, {}},
        {"lever released where it stood", [](auto& s) { s.manualTransition = false; }, {}},
        {"auto transition", [](auto& s) { s.transitionPosition = 0.5; s.inTransition = true; }, {"TrPs"}},
        {"black", [](auto& s) { s.fadeToBlack = true; }, {"FtbS"}},
        {"keyer 3 joins", [](auto& s) { s.keyersOnAir.insert(3); }, {"DskS", "KeOn"}},
    };
    for (const auto& step : steps) {
        step.change(base);
        // The lever steps leave the position at 0.4 without sending it, first because it is manual
        // and then because it has not moved since. Only the automatic move to 0.5 brings a TrPs.
        emulator.publish(base);
        EXPECT_EQ(panel.codesWithin(250ms), step.expected) << step.what;
    }
}

TEST(ATEMSwitcherEmulator, CommandsAreCountedAndStatusIsThrottled)
{
    TempHome home;
    Observer observer;
    Emulator emulator;
    const auto port = LoopbackUDPSocket::freePort();
    emulator.start(port, observer.onCommand(), observer.onStatus());
    LoopbackPanel panel(port);
    ASSERT_FALSE(panel.connect().empty());
    // Let the throttle window of the connection's own report pass.
    std::this_thread::sleep_for(150ms);
    const auto before = observer.reports().size();

    const Bytes source{0, 0, 0, 3};
    // Eleven frames travel in one packet so that they are handled within one throttle window. TiRq
    // is not treated as a command, which leaves the ten awaited below.
    panel.command({ATEMMessage::frame("CPgI", source), ATEMMessage::frame("DCut", {}), ATEMMessage::frame("DAut", {}),
                   ATEMMessage::frame("TiRq", {}), ATEMMessage::frame("CPvI", Bytes{0, 0, 0, 2}),
                   ATEMMessage::frame("FtbA", Bytes{0, 0, 0, 0}), ATEMMessage::frame("DCut", {}),
                   ATEMMessage::frame("DCut", {}), ATEMMessage::frame("DCut", {}), ATEMMessage::frame("DCut", {}),
                   ATEMMessage::frame("XYZW", Bytes{0xab})});
    ASSERT_TRUE(observer.commands.waitForCount(10));
    const auto commands = observer.commands.events();
    EXPECT_EQ(commands.front(), "setProgram(3)");
    EXPECT_EQ(commands.back(), "unhandled(XYZW)");

    auto status = emulator.currentStatus();
    EXPECT_EQ(status.commandsReceived, 10);
    EXPECT_EQ(status.lastCommand, "XYZW: unhandled(XYZW)");
    const auto reports = observer.reports();
    // The count is exact: the first command is reported at once and the other nine fall inside the
    // window. currentStatus() is not throttled and already shows all ten.
    ASSERT_EQ(reports.size(), before + 1);
    // The one report shows the moment it was made: the first command.
    EXPECT_EQ(reports.back().commandsReceived, 1);

    // Log lines may still be waiting to be written; reading the file before draining could miss
    // them.
    ATEMPanelLog::drain();
    auto log = FileUtil::readFile(PlatformPaths::logs() / ATEMPanelLog::fileName);
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("  CPgI  [00 00 00 03]\n"), std::string::npos);
    // One byte was sent, but the frame's data shows up as four, filled with zeros.
    EXPECT_NE(log->find("  XYZW  [ab 00 00 00]\n"), std::string::npos);
    EXPECT_EQ(log->find("TiRq"), std::string::npos);
}

TEST(ATEMSwitcherEmulator, UnwritableLogFolderLeavesPanelsWorking)
{
    TempHome home;
    // The state folder is a plain file: nothing can be created below it.
    const auto blocked = home.root() / "state-is-a-file";
    std::ofstream(blocked) << "x";
    ::setenv("XDG_STATE_HOME", blocked.c_str(), 1);

    Observer observer;
    Emulator emulator;
    const auto port = LoopbackUDPSocket::freePort();
    emulator.start(port, observer.onCommand(), {});
    LoopbackPanel panel(port);
    ASSERT_FALSE(panel.connect().empty());
    panel.command({ATEMMessage::frame("DCut", {})});
    ASSERT_TRUE(observer.commands.waitForCount(1));
    // Draining first gives pending log lines their chance to be written, so the missing folder is
    // a result and not just a matter of timing.
    ATEMPanelLog::drain();
    EXPECT_FALSE(std::filesystem::exists(PlatformPaths::logs()));
}

// Resident memory of this process in KiB.
long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // The kernel counts in pages, so the second field is scaled: 1,000 pages of 4,096 bytes are
    // 4,000 KiB. If the file can't be read, the result is 0.
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

TEST(ATEMSwitcherEmulator, FloodOfHellosAndGarbageLeavesNoTraceAndRoomForARealPanel)
{
    std::mutex lock;
    int mostPanels = 0;
    Emulator emulator;
    const auto port = LoopbackUDPSocket::freePort();
    emulator.start(port, {}, [&](const Emulator::Status& status) {
        std::lock_guard guard(lock);
        // Keeps the highest number of panels ever reported, since a later report may show fewer
        // once silent flows are dropped.
        mostPanels = std::max(mostPanels, status.connectedPanels);
    });
    const auto before = residentKiB();

    // Two seconds of 10,000 datagrams a second from 64 source ports: hellos, commands for
    // sessions nobody opened, and noise.
    std::vector<std::unique_ptr<LoopbackPanel>> senders;
    for (int i = 0; i < 64; ++i)
        senders.push_back(std::make_unique<LoopbackPanel>(port));
    // A fixed seed makes each run send the same sequence of datagrams.
    std::mt19937 random(7);
    const auto start = std::chrono::steady_clock::now();
    for (int burst = 0; burst < 200; ++burst) {
        for (int i = 0; i < 100; ++i) {
            const auto& sender = *senders[random() % senders.size()];
            const auto session = static_cast<std::uint16_t>(random());
            switch (random() % 3) {
            case 0: sender.hello(session); break;
            case 1:
                sender.send({.flags = ATEMPacket::reliable, .session = session, .packetID = 1,
                             .payload = ATEMMessage::frame("DCut", {})});
                break;
            default: {
                // The mask keeps the low five flag bits, so noise can look like any mixture of
                // those packet types, with a payload of 0 to 63 bytes.
                ATEMPacket noise{.flags = static_cast<std::uint8_t>(random() & 0x1f), .session = session};
                noise.payload.resize(random() % 64);
                for (auto& byte : noise.payload)
                    byte = static_cast<std::uint8_t>(random());
                sender.send(noise);
            }
            }
        }
        // Each burst is timed from the common start, so a slow one does not delay the rest: 200
        // bursts of 100, 10 ms apart, make 20,000 datagrams in two seconds.
        std::this_thread::sleep_until(start + (burst + 1) * 10ms);
    }

    // The flood's flows go silent and are dropped; then a real panel gets in.
    LoopbackPanel panel(port);
    std::vector<ATEMMessage::Payload> dump;
    const auto until = std::chrono::steady_clock::now() + 10s;
    // While flood flows still hold places a hello may go unanswered, so short attempts of 300 ms
    // are repeated until one yields a dump or ten seconds are over.
    while (dump.empty() && std::chrono::steady_clock::now() < until)
        dump = panel.connect(300ms);
    EXPECT_FALSE(dump.empty()) << "a real panel could not connect after the flood";
    {
        std::lock_guard guard(lock);
        // At least one flow must have been counted, or the upper bound below would hold without
        // testing anything.
        EXPECT_GE(mostPanels, 1);
        EXPECT_LE(mostPanels, static_cast<int>(ATEMPanelSessions::maxFlows));
    }
#if !defined(PALOMIR_UNDER_ASAN) && !defined(PALOMIR_UNDER_TSAN)
    // The sanitisers keep freed memory aside and shadow what is used; only a plain build measures this.
    EXPECT_LT(residentKiB() - before, 4 * 1024);
#else
    (void)before;
#endif
}

} // namespace
