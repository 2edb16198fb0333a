/*
 * A thread started with the object receives datagrams and logs them as hex text under a mutex. The
 * queries work on a copy of that log, so a test can call them while datagrams still arrive. Each
 * step narrows the one before: received() gives whole messages, bodies() strips their frame,
 * axisWords() picks out the movement commands, and lastWord() and moved() answer from those.
 */
#include "TestSupport/FakeViscaCamera.h"

#include "TestSupport/HexBytes.h"

namespace palomir::test {

namespace {

// The over-IP header: payload type (2), payload length (2), sequence number (4).
constexpr std::size_t kHeaderBytes = 8;
// The receiving loop looks at stopping_ between receives, so this wait also bounds how long the
// destructor is held up by a quiet socket.
constexpr auto kReceivePoll = std::chrono::milliseconds(50);

} // namespace

FakeViscaCamera::FakeViscaCamera(const char* host, std::uint16_t port)
    : host_(host), socket_(host, port), receiver_([this] { receiveLoop(); })
{
}

FakeViscaCamera::~FakeViscaCamera()
{
    // Set before the join: the loop has no other way to end, so join() would wait forever.
    stopping_ = true;
    receiver_.join();
}

void FakeViscaCamera::receiveLoop()
{
    while (!stopping_) {
        auto datagram = socket_.receive(kReceivePoll);
        // A datagram of 8 bytes or fewer has no message after its header; skipping it also keeps
        // begin() + kHeaderBytes within the bytes.
        if (!datagram || datagram->bytes.size() <= kHeaderBytes)
            continue;
        const auto& bytes = datagram->bytes;
        Received received {hexText(std::vector<std::uint8_t>(bytes.begin() + kHeaderBytes, bytes.end())),
                           datagram->at};
        std::lock_guard guard(mutex_);
        received_.push_back(std::move(received));
    }
}

Camera FakeViscaCamera::record(const std::string& name) const
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = name;
    camera.host = host_;
    camera.protocolKind = CameraProtocol::viscaIP;
    camera.port = port();
    return camera;
}

std::vector<FakeViscaCamera::Received> FakeViscaCamera::received() const
{
    std::lock_guard guard(mutex_);
    return received_;
}

std::vector<std::string> FakeViscaCamera::bodies() const
{
    std::vector<std::string> bodies;
    // "81 01 04 07 00 FF" has 17 characters, so substr(3, 11) gives "01 04 07 00". The length
    // check keeps size() - 6 from wrapping round on a shorter message.
    for (const auto& each : received()) {
        // "8x <body> FF"
        if (each.message.size() >= 6)
            bodies.push_back(each.message.substr(3, each.message.size() - 6));
    }
    return bodies;
}

std::vector<FakeViscaCamera::AxisWord> FakeViscaCamera::axisWords() const
{
    std::vector<AxisWord> words;
    for (const auto& body : bodies()) {
        // 01 06 01 <pan speed> <tilt speed> <pan direction> <tilt direction>; 03 is stop.
        if (body.starts_with("01 06 01 ") && body.size() == 20) {
            // In "01 06 01 18 14 01 03" the pan direction is at offset 15 ("01", moving) and the
            // tilt direction at 18 ("03", stopped).
            words.push_back(AxisWord::of(PTZAxis::pan, body.substr(15, 2) == "03", body));
            words.push_back(AxisWord::of(PTZAxis::tilt, body.substr(18, 2) == "03", body));
        } else if (body.starts_with("01 04 07 ")) {
            words.push_back(AxisWord::of(PTZAxis::zoom, body == "01 04 07 00", body));
        }
    }
    return words;
}

std::string FakeViscaCamera::lastWord(PTZAxis axis) const
{
    return AxisWord::last(axisWords(), axis);
}

bool FakeViscaCamera::moved(PTZAxis axis) const
{
    return AxisWord::moves(axisWords(), axis);
}

} // namespace palomir::test
