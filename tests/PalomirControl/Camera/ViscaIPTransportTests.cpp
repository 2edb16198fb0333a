/*
 * Drives ViscaIPTransport against a fake camera on a loopback UDP port and checks the exact bytes
 * that arrive. A call becomes a VISCA body, gets an 8-byte header with a sequence number and
 * leaves through a shared UDPSocket; for probes the fake may answer the port the datagram came
 * from. The socket counts sequence numbers per host and port, so the tests also use them to notice
 * an extra or missing datagram. Tests that install a resolver or set the trace variable clear it
 * again before their checks.
 */
#include "Camera/PTZError.h"
#include "Camera/UDPSocket.h"
#include "Camera/ViscaIPTransport.h"
#include "Net/PalomirSocketAPI.h"
#include "Support/FileUtil.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>

using namespace palomir;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

// A VISCA camera on a loopback UDP port: receives datagrams and can answer their sender.
class FakeViscaCamera {
public:
    struct Datagram {
        Bytes bytes;
        // The sender's port, to be handed to answer() so that a reply reaches the socket that
        // asked.
        std::uint16_t from;
    };

    std::uint16_t port() const { return socket_.port(); }

    // The next datagram, or none after `wait`.
    std::optional<Datagram> receive(std::chrono::milliseconds wait = 2000ms)
    {
        auto datagram = socket_.receive(wait);
        if (!datagram)
            return std::nullopt;
        return Datagram {test::bytesOf(datagram->bytes), datagram->fromPort};
    }

    // Sends the bytes as given, with no header added, so a test has to spell out the whole reply.
    void answer(std::uint16_t to, const Bytes& bytes) { socket_.sendTo(to, test::text(bytes)); }

private:
    test::LoopbackUDPSocket socket_;
};

// The port is a wide optional so that a test can leave it out or pass a value such as 70000 or -5
// and have it reach the transport without being narrowed here.
Camera viscaCamera(std::string host, std::optional<std::int64_t> port)
{
    Camera camera;
    camera.name = "VISCA";
    camera.host = std::move(host);
    camera.protocolKind = CameraProtocol::viscaIP;
    camera.port = port;
    return camera;
}

// Reads bytes 4 to 7 of the header, high byte first: 00 00 00 01 gives 1. The bytes are widened
// before the shift so that one of 0x80 or more cannot run into the sign bit of an int. The
// datagram must hold at least 8 bytes.
std::uint32_t sequenceOf(const Bytes& datagram)
{
    return std::uint32_t(datagram[4]) << 24 | std::uint32_t(datagram[5]) << 16 | std::uint32_t(datagram[6]) << 8 | datagram[7];
}

// The body between 0x81 and 0xFF of a well-formed datagram.
Bytes bodyOf(const Bytes& datagram)
{
    // Ten is the size with an empty body: 8 header bytes, then 0x81 and 0xFF.
    EXPECT_GE(datagram.size(), 10u);
    EXPECT_EQ(datagram[8], 0x81);
    EXPECT_EQ(datagram.back(), 0xFF);
    // Bytes 2 and 3 count what follows the header, including 0x81 and 0xFF: a 7-byte body gives 9.
    EXPECT_EQ(std::size_t(datagram[2]) << 8 | datagram[3], datagram.size() - 8);
    return Bytes(datagram.begin() + 9, datagram.end() - 1);
}

// Runs the operation and hands back the PTZError it throws, for comparison by value. Exceptions of
// other types pass through to the test framework.
PTZError failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const PTZError& error) {
        return error;
    }
    // Marks the test failed without ending it, so a value must still be returned; badResponse
    // differs in kind from the errors the callers expect.
    ADD_FAILURE() << "the operation did not fail";
    return PTZError::badResponse();
}

// Built anew for each test, so numbering starts at 1 every time. Declaration order matters: visca
// needs socket, and camera reads the port of fake. The socket is shared with visca so that a test
// can look at its counters directly.
struct ViscaIPTransportTest : testing::Test {
    FakeViscaCamera fake;
    std::shared_ptr<UDPSocket> socket = std::make_shared<UDPSocket>();
    ViscaIPTransport visca {socket};
    Camera camera = viscaCamera("127.0.0.1", fake.port());
};

} // namespace

TEST(ViscaIPTransportCoding, SpeedsPayloadsAndFrames)
{
    using S = ViscaIPTransport::PanTiltSpeed;
    // Speed runs from 1 to 0x32 (50) and direction is 2 for positive, 1 for negative and 3 for
    // stop. A tiny value such as 0.001 still gets speed 1, since it must move the camera, and 7 is
    // held at full speed.
    const std::pair<double, S> speeds[] = {
        {1, {0x32, 2}}, {-1, {0x32, 1}}, {0, {0, 3}}, {0.5, {0x1A, 2}}, {0.001, {1, 2}}, {-0.001, {1, 1}}, {7, {0x32, 2}},
    };
    for (const auto& [value, speed] : speeds)
        EXPECT_EQ(ViscaIPTransport::panTiltSpeed(value), speed) << value;

    // The high digit is the direction, 2 for positive and 3 for negative, and the low digit a
    // speed from 1 to 7. Zero is the plain stop byte 0x00.
    const std::pair<double, std::uint8_t> variable[] = {
        {0.5, 0x24}, {-0.05, 0x31}, {0, 0x00}, {1, 0x27}, {-1, 0x37}, {0.001, 0x21}, {-3, 0x37},
    };
    for (const auto& [value, byte] : variable)
        EXPECT_EQ(ViscaIPTransport::variableSpeedByte(value), byte) << value;

    // Order is pan speed, tilt speed, pan direction, tilt direction. Tilt directions run opposite
    // to pan: tilt -1 gives 2 and tilt 0.5 gives 1, while pan 0.5 gives 2 and pan -1 gives 1.
    EXPECT_EQ(ViscaIPTransport::panTiltPayload(0.5, -1), (Bytes {0x01, 0x06, 0x01, 0x1A, 0x32, 0x02, 0x02}));
    EXPECT_EQ(ViscaIPTransport::panTiltPayload(-1, 0.5), (Bytes {0x01, 0x06, 0x01, 0x32, 0x1A, 0x01, 0x01}));

    const Bytes body = {0x09, 0x00, 0x02};
    // The length is 5 for a 3-byte body, because the two framing bytes count as well. The largest
    // sequence number fills its four bytes.
    EXPECT_EQ(ViscaIPTransport::frame(body, 0xFFFFFFFF),
              (Bytes {0x01, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x09, 0x00, 0x02, 0xFF}));
    // The length field has 16 bits, so the largest body makes it 65535, with 8 header bytes on
    // top. One byte more cannot be expressed and yields no frame.
    EXPECT_EQ(ViscaIPTransport::frame(Bytes(ViscaIPTransport::kMaxBodyBytes), 1)->size(), 65535u + 8);
    EXPECT_EQ(ViscaIPTransport::frame(Bytes(ViscaIPTransport::kMaxBodyBytes + 1), 1), std::nullopt);
}

TEST_F(ViscaIPTransportTest, FirstDatagramByteForByte)
{
    visca.drive(PTZAxis::pan, 1, camera);
    auto first = fake.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, (Bytes {0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x01,
                                    0x81, 0x01, 0x06, 0x01, 0x32, 0x00, 0x02, 0x03, 0xFF}));
    // A stop is a datagram of its own: both speeds 0, both directions 3, and the next number.
    visca.drive(PTZAxis::pan, 0, camera);
    auto second = fake.receive();
    ASSERT_TRUE(second);
    EXPECT_EQ(sequenceOf(second->bytes), 2u);
    EXPECT_EQ(bodyOf(second->bytes), (Bytes {0x01, 0x06, 0x01, 0x00, 0x00, 0x03, 0x03}));
}

TEST_F(ViscaIPTransportTest, EveryOperationSendsItsBody)
{
    // Iris values inside the dead band send nothing: the datagram that follows them must be the
    // next operation's, with the next sequence number.
    const std::pair<std::function<void()>, Bytes> cases[] = {
        {[&] { visca.drive(PTZAxis::pan, 0.001, camera); }, {0x01, 0x06, 0x01, 0x01, 0x00, 0x02, 0x03}},
        {[&] { visca.drive(PTZAxis::tilt, 0.5, camera); }, {0x01, 0x06, 0x01, 0x00, 0x1A, 0x03, 0x01}},
        {[&] { visca.drive(PTZAxis::tilt, -1, camera); }, {0x01, 0x06, 0x01, 0x00, 0x32, 0x03, 0x02}},
        {[&] { visca.drivePanTilt(-0.5, 1, camera); }, {0x01, 0x06, 0x01, 0x1A, 0x32, 0x01, 0x01}},
        {[&] { visca.drive(PTZAxis::zoom, 0.5, camera); }, {0x01, 0x04, 0x07, 0x24}},
        {[&] { visca.drive(PTZAxis::zoom, -0.05, camera); }, {0x01, 0x04, 0x07, 0x31}},
        {[&] { visca.drive(PTZAxis::zoom, 0, camera); }, {0x01, 0x04, 0x07, 0x00}},
        {[&] { visca.drive(PTZAxis::focus, -1, camera); }, {0x01, 0x04, 0x08, 0x37}},
        {[&] {
             // None of these three may send. If one did, its datagram would be read in place of
             // the 0.06 one, and later cases would be out of step. The limit itself, 0.05, still
             // lies inside the dead band.
             visca.drive(PTZAxis::iris, 0.05, camera);
             visca.drive(PTZAxis::iris, -0.05, camera);
             visca.drive(PTZAxis::iris, 0, camera);
             visca.drive(PTZAxis::iris, 0.06, camera);
         },
         {0x01, 0x04, 0x0B, 0x02}},
        {[&] { visca.drive(PTZAxis::iris, -1, camera); }, {0x01, 0x04, 0x0B, 0x03}},
        {[&] { visca.recallPreset(1, camera); }, {0x01, 0x04, 0x3F, 0x02, 0x01}},
        {[&] { visca.recallPreset(127, camera); }, {0x01, 0x04, 0x3F, 0x02, 0x7F}},
        {[&] { visca.storePreset(7, camera); }, {0x01, 0x04, 0x3F, 0x01, 0x07}},
        {[&] { visca.send(CameraCommand::autoFocus(true), camera); }, {0x01, 0x04, 0x38, 0x02}},
        {[&] { visca.send(CameraCommand::autoFocus(false), camera); }, {0x01, 0x04, 0x38, 0x03}},
        {[&] { visca.send(CameraCommand::autoExposure(true), camera); }, {0x01, 0x04, 0x39, 0x00}},
        {[&] { visca.send(CameraCommand::autoExposure(false), camera); }, {0x01, 0x04, 0x39, 0x03}},
        {[&] { visca.send(CameraCommand::powerOn(true), camera); }, {0x01, 0x04, 0x00, 0x02}},
        {[&] { visca.send(CameraCommand::powerOn(false), camera); }, {0x01, 0x04, 0x00, 0x03}},
        {[&] { visca.send(CameraCommand::oneTouchFocus(), camera); }, {0x01, 0x04, 0x18, 0x01}},
    };
    // One counter spans all cases, so each operation must use exactly one number on the one
    // socket.
    std::uint32_t sequence = 0;
    for (const auto& [operation, body] : cases) {
        operation();
        auto datagram = fake.receive();
        ASSERT_TRUE(datagram) << "case " << sequence;
        EXPECT_EQ(sequenceOf(datagram->bytes), ++sequence);
        EXPECT_EQ(bodyOf(datagram->bytes), body) << "case " << sequence;
    }
}

TEST_F(ViscaIPTransportTest, RefusedCallsSendNothingAndUseNoNumber)
{
    // Both neighbours of the accepted range 1 to 127 are tried, and the error carries the refused
    // preset.
    for (std::int64_t preset : {0, 128, -1}) {
        EXPECT_EQ(failureOf([&] { visca.recallPreset(preset, camera); }), PTZError::invalidPreset(preset));
        EXPECT_EQ(failureOf([&] { visca.storePreset(preset, camera); }), PTZError::invalidPreset(preset));
    }
    // A stored port outside 1…65535 is refused, never narrowed (70000 would be 4464).
    for (std::int64_t port : {70000, 0, -5}) {
        Camera bad = viscaCamera("127.0.0.1", port);
        EXPECT_EQ(failureOf([&] { visca.drive(PTZAxis::pan, 1, bad); }),
                  PTZError::transportFailure("127.0.0.1 is not a usable camera address."));
        // A probe reports the bad port as false, where drive throws.
        EXPECT_FALSE(visca.probe(bad, 0.1s));
    }
    visca.drive(PTZAxis::zoom, 1, camera);
    auto datagram = fake.receive();
    ASSERT_TRUE(datagram);
    // Number 1 shows that none of the refused calls took a number for this camera, and the short
    // wait that nothing else was queued behind this datagram.
    EXPECT_EQ(sequenceOf(datagram->bytes), 1u);
    EXPECT_FALSE(fake.receive(50ms));
}

TEST(UDPSocketSequence, CountsPerHostAndPortAndWraps)
{
    UDPSocket socket;
    // Each call takes a number, so the last one for the first camera gives 3 although two other
    // counters were used in between.
    EXPECT_EQ(socket.nextSequence("192.168.0.20", 52381), 1u);
    EXPECT_EQ(socket.nextSequence("192.168.0.20", 52381), 2u);
    EXPECT_EQ(socket.nextSequence("192.168.0.21", 52381), 1u);
    EXPECT_EQ(socket.nextSequence("192.168.0.20", 52382), 1u);
    EXPECT_EQ(socket.nextSequence("192.168.0.20", 52381), 3u);

    EXPECT_EQ(UDPSocket::sequenceAfter(std::nullopt), 1u);
    EXPECT_EQ(UDPSocket::sequenceAfter(41), 42u);
    // The largest 32-bit value is followed by 0, not by 1; only a camera with no number yet starts
    // at 1.
    EXPECT_EQ(UDPSocket::sequenceAfter(4294967295u), 0u);
}

TEST_F(ViscaIPTransportTest, CameraWithoutPortIsAddressedOnTheVISCAPort)
{
    std::vector<std::uint16_t> ports;
    // Finding no address makes the send fail after the port was chosen, so the port can be seen
    // without any traffic. The lambda holds a reference to ports and must be removed before that
    // goes out of scope.
    PalomirSocketAPI::setResolver([&](const std::string&, std::uint16_t port, std::int32_t, std::int32_t, bool) {
        ports.push_back(port);
        return std::vector<PalomirSocketAddress> {};
    });
    auto error = failureOf([&] { visca.drive(PTZAxis::pan, 1, viscaCamera("cam.invalid", std::nullopt)); });
    PalomirSocketAPI::setResolver({});
    EXPECT_EQ(ports, std::vector<std::uint16_t> {52381});
    // The failed send had already taken number 1, unlike a call refused for its port.
    EXPECT_EQ(socket->nextSequence("cam.invalid", 52381), 2u);
    EXPECT_EQ(error, PTZError::transportFailure("cam.invalid is not a usable camera address."));
}

TEST(UDPSocketFailure, UnresolvableHostIsLoggedAndReported)
{
    test::TempHome home;
    PalomirSocketAPI::setResolver([](const std::string&, std::uint16_t, std::int32_t, std::int32_t, bool) {
        return std::vector<PalomirSocketAddress> {};
    });
    ViscaIPTransport visca(std::make_shared<UDPSocket>());
    auto error = failureOf([&] { visca.send(CameraCommand::powerOn(true), viscaCamera("studio-cam", 1259)); });
    PalomirSocketAPI::setResolver({});
    EXPECT_EQ(error, PTZError::transportFailure("studio-cam is not a usable camera address."));
    // Flushing first makes sure that a pending entry is in the file when it is read.
    PalomirDiagnostics::flush();
    auto log = FileUtil::readFile(PalomirDiagnostics::logFile());
    ASSERT_TRUE(log);
    // The line repeats the text of the thrown error, and the closing newline in the search shows
    // that nothing follows it.
    EXPECT_NE(log->find("visca-send-failed host=studio-cam port=1259 error=studio-cam is not a usable camera address.\n"),
              std::string::npos);
}

TEST_F(ViscaIPTransportTest, ProbeCountsOnlyTheCamerasOwnReply)
{
    // The camera answers: true, and the inquiry went out framed like every command.
    auto answered = std::async(std::launch::async, [&] { return visca.probe(camera, 2s); });
    auto inquiry = fake.receive();
    ASSERT_TRUE(inquiry);
    EXPECT_EQ(inquiry->bytes, (Bytes {0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x81, 0x09, 0x00, 0x02, 0xFF}));
    // The reply repeats sequence number 1 and gives length 0x0A for the ten bytes from 0x90 to
    // 0xFF.
    fake.answer(inquiry->from, {0x01, 0x11, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x90, 0x50, 0x00, 0x20, 0x05, 0x11, 0x00, 0x00, 0x02, 0xFF});
    EXPECT_TRUE(answered.get());

    // Another host answering to the probe's port is not the camera.
    FakeViscaCamera stranger;
    auto started = std::chrono::steady_clock::now();
    auto impostor = std::async(std::launch::async, [&] { return visca.probe(camera, 0.3s); });
    inquiry = fake.receive();
    ASSERT_TRUE(inquiry);
    // The stranger shares the camera's address and differs in port alone, so the probe has to
    // compare the port too.
    stranger.answer(inquiry->from, {0x90, 0x50, 0xFF});
    EXPECT_FALSE(impostor.get());
    // Nearly the full 0.3 s must pass: the foreign datagram is ignored and does not end the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
}

TEST_F(ViscaIPTransportTest, ProbeFailures)
{
    // A host name is never looked up: false, nothing sent, a number still used.
    EXPECT_FALSE(visca.probe(viscaCamera("localhost", fake.port()), 1s));
    EXPECT_EQ(socket->nextSequence("localhost", fake.port()), 2u);

    // Silence: false once the time-out has passed.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(visca.probe(camera, 0.2s));
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, 180ms);
    EXPECT_LT(elapsed, 1s);
    // The inquiry did go out, so the false came from the missing reply.
    ASSERT_TRUE(fake.receive());

    // Nothing listening: the refusal ends the wait long before the time-out.
    std::uint16_t closed;
    {
        FakeViscaCamera gone;
        // The port is read while the socket is open; leaving the scope then closes it, so that
        // nobody listens there.
        closed = gone.port();
    }
    started = std::chrono::steady_clock::now();
    EXPECT_FALSE(visca.probe(viscaCamera("127.0.0.1", closed), 3s));
    // With a time-out of 3 s, finishing within 1 s can only come from the refusal.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(ViscaIPTransportTest, IrisStepsAreTraced)
{
    ::setenv("PALOMIR_TRACE", "", 1);
    // Capturing starts before the first drive, and the variable is removed before the check so
    // that later tests are not traced.
    testing::internal::CaptureStderr();
    visca.drive(PTZAxis::iris, 0.06, camera);
    visca.drive(PTZAxis::iris, 0.01, camera);
    visca.drive(PTZAxis::iris, -0.5, camera);
    auto traced = testing::internal::GetCapturedStderr();
    ::unsetenv("PALOMIR_TRACE");
    const std::string where = "host=127.0.0.1:" + std::to_string(fake.port());
    // Three calls give two lines, as 0.01 is in the dead band and sends nothing. The traced bytes
    // run from 81 to FF, without the 8-byte header.
    EXPECT_EQ(traced, "VISCA-IRIS " + where + " bytes=81 01 04 0B 02 FF (Up/open)\n"
                      "VISCA-IRIS " + where + " bytes=81 01 04 0B 03 FF (Down/close)\n");
}
