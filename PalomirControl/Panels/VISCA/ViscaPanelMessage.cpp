/*
 * Turns a panel's datagram into one message, decodes that message into a camera command with a
 * label, and builds the datagrams that answer it. fromDatagram steps past a frame header if there
 * is one and cuts the bytes at the first terminator; decode and reply then work on what it stored.
 * decode compares the bytes with known prefixes through matches, which also checks the length. The
 * handlers it calls index fixed positions without bounds checks, so the parameter count given to
 * matches must cover the highest index its handler reads.
 */
#include "Panels/VISCA/ViscaPanelMessage.h"

#include "Camera/ViscaOverIPFrame.h"
#include "Support/NumberText.h"

#include <algorithm>

namespace palomir {

namespace {

using Command = PanelCameraCommand;
using Decoded = ViscaPanelMessage::Decoded;
using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kMinDatagramBytes = 3;
constexpr std::size_t kMinFramedPayloadBytes = 3;
// Divisors that turn a speed byte into a fraction of full speed: a pan byte of 24 or a tilt byte
// of 20 gives 1.0.
constexpr double kPanSpeedSteps = 24;
constexpr double kTiltSpeedSteps = 20;
constexpr double kVariableSpeedSteps = 7;
// The standard-speed zoom and focus forms (02, 03) drive at this step of the variable scale.
constexpr int kStandardSpeedStep = 4;
constexpr double kExtendedZoomFullScale = 32766;

// True when the message holds `prefix` after its address byte and at least `parameters` bytes
// after that, before the terminator: a terminator is never read as a parameter.
bool matches(Bytes message, std::initializer_list<std::uint8_t> prefix, std::size_t parameters)
{
    // Counts the address byte, the prefix, the parameters and the terminator: pan/tilt needs 1 + 3
    // + 4 + 1 = 9 bytes. A longer message also matches, and its extra bytes are ignored.
    const std::size_t needed = 1 + prefix.size() + parameters + 1;
    return message.size() >= needed && std::equal(prefix.begin(), prefix.end(), message.begin() + 1);
}

std::optional<Decoded> panTilt(Bytes m)
{
    const int vv = m[4], ww = m[5], xx = m[6], yy = m[7];
    // Direction 02 is positive, 01 negative, and other values leave the axis still. A pan byte of
    // 12 with direction 01 gives -12 / 24 = -0.5.
    const double pan = xx == 0x02 ? vv / kPanSpeedSteps : xx == 0x01 ? -vv / kPanSpeedSteps : 0;
    const double tilt = yy == 0x01 ? ww / kTiltSpeedSteps : yy == 0x02 ? -ww / kTiltSpeedSteps : 0;
    // A direction sent with speed 0 also ends here, as a stop.
    if (pan == 0 && tilt == 0)
        return Decoded {Command::Stop {}, "pan/tilt stop"};
    // Panels send speeds above the camera's range; the label shows what was sent.
    return Decoded {Command::Axes {std::clamp(pan, -1.0, 1.0), std::clamp(tilt, -1.0, 1.0)},
                    "pan " + NumberText::fixed(pan, 2) + " tilt " + NumberText::fixed(tilt, 2)};
}

// 00 stop, 2p forwards, 3p backwards at p/7 (p above 7 is kept), 02 and 03 the standard speed.
std::optional<double> variableSpeed(std::uint8_t byte)
{
    const int p = byte & 0x0F;
    // The exact values come first because 02 and 03 have a high nibble of 0 and would fail the
    // range tests below. Byte 24 gives 4 / 7, the same speed as 02.
    switch (byte) {
    case 0x00: return 0.0;
    case 0x02: return kStandardSpeedStep / kVariableSpeedSteps;
    case 0x03: return -kStandardSpeedStep / kVariableSpeedSteps;
    default: break;
    }
    if ((byte & 0xF0) == 0x20)
        return p / kVariableSpeedSteps;
    if ((byte & 0xF0) == 0x30)
        return -p / kVariableSpeedSteps;
    // Bytes such as 01 or 40 fit no form, so zoom and focus reject the whole message.
    return std::nullopt;
}

// "zoom stop" / "zoom tele" / "zoom wide" and the focus forms, chosen by the byte's direction.
std::string speedLabel(std::uint8_t byte, const char* axis, const char* forwards, const char* backwards)
{
    const bool stop = byte == 0x00;
    // Callers have already had the byte accepted by variableSpeed, so whatever is neither stop nor
    // ahead is 03 or 3p.
    const bool ahead = byte == 0x02 || (byte & 0xF0) == 0x20;
    return std::string(axis) + (stop ? " stop" : ahead ? forwards : backwards);
}

std::optional<Decoded> zoom(Bytes m)
{
    auto speed = variableSpeed(m[4]);
    if (!speed)
        return std::nullopt;
    return Decoded {Command::Zoom {*speed}, speedLabel(m[4], "zoom", " tele", " wide")};
}

std::optional<Decoded> focus(Bytes m)
{
    auto speed = variableSpeed(m[4]);
    if (!speed)
        return std::nullopt;
    return Decoded {Command::Focus {*speed}, speedLabel(m[4], "focus", " far", " near")};
}

std::optional<Decoded> extendedZoom(Bytes m)
{
    // Four low nibbles, most significant first: 07 0F 0F 0E makes 0x7FFE = 32766, which is exactly
    // 1.0. Larger values are not limited here, so the result can pass 1.
    const int raw = (m[6] & 0x0F) << 12 | (m[7] & 0x0F) << 8 | (m[8] & 0x0F) << 4 | (m[9] & 0x0F);
    const double v = raw / kExtendedZoomFullScale;
    switch (m[5]) {
    case 0x02: return Decoded {Command::Zoom {v}, "zoom tele (extended)"};
    case 0x03: return Decoded {Command::Zoom {-v}, "zoom wide (extended)"};
    // Any other direction is a stop, whatever speed the message carries.
    default: return Decoded {Command::Zoom {0}, "zoom stop"};
    }
}

std::optional<Decoded> iris(Bytes m)
{
    // Unlike zoom and focus, an unknown parameter is not rejected but read as a stop.
    switch (m[4]) {
    case 0x02: return Decoded {Command::Iris {1}, "iris open"};
    case 0x03: return Decoded {Command::Iris {-1}, "iris close"};
    default: return Decoded {Command::Iris {0}, "iris stop"};
    }
}

std::optional<Decoded> preset(Bytes m)
{
    // The number is passed on as sent, with no offset. In a message from fromDatagram it is at
    // most 254, since FF would have ended the message.
    const int number = m[5];
    switch (m[4]) {
    case 0x01: return Decoded {Command::StorePreset {number}, "store preset " + std::to_string(number)};
    case 0x02: return Decoded {Command::RecallPreset {number}, "recall preset " + std::to_string(number)};
    default: return std::nullopt; // 00 (reset) among them: nothing here clears a preset
    }
}

} // namespace

std::optional<ViscaPanelMessage> ViscaPanelMessage::fromDatagram(Bytes datagram)
{
    if (datagram.size() < kMinDatagramBytes)
        return std::nullopt;
    ViscaPanelMessage message;
    Bytes data = datagram;
    auto frame = ViscaOverIPFrame::decode(datagram);
    // Anything that does not decode as one of these two frame types is read as a bare message from
    // its first byte, and its sequence stays 0.
    if (frame && (frame->payloadType == ViscaOverIPFrame::viscaCommand
                  || frame->payloadType == ViscaOverIPFrame::viscaInquiry)) {
        if (frame->payload.size() < kMinFramedPayloadBytes)
            return std::nullopt;
        message.sequence = frame->sequence;
        data = data.subspan(ViscaOverIPFrame::kHeaderBytes);
    }
    auto terminator = std::find(data.begin(), data.end(), kTerminator);
    if (terminator == data.end())
        return std::nullopt;
    // The terminator is copied too, so bytes[0] exists even when the terminator comes first.
    message.bytes.assign(data.begin(), terminator + 1);
    message.address = message.bytes[0] & 0x0F;
    return message;
}

bool ViscaPanelMessage::isVersionInquiry() const
{
    // The size test must stay first, as it guards the three index reads.
    return bytes.size() >= 4 && bytes[1] == 0x09 && bytes[2] == 0x00 && bytes[3] == 0x02;
}

std::optional<ViscaPanelMessage::Decoded> ViscaPanelMessage::decode() const
{
    // No prefix below is the start of another, so the order of the tests does not affect the
    // result.
    const Bytes m = bytes;
    if (matches(m, {0x01, 0x06, 0x01}, 4))
        return panTilt(m);
    if (matches(m, {0x01, 0x04, 0x07}, 1))
        return zoom(m);
    if (matches(m, {0x01, 0x7E, 0x04, 0x17}, 5))
        return extendedZoom(m);
    if (matches(m, {0x01, 0x04, 0x0B}, 1))
        return iris(m);
    if (matches(m, {0x01, 0x04, 0x08}, 1))
        return focus(m);
    if (matches(m, {0x01, 0x04, 0x3F}, 2))
        return preset(m);
    return std::nullopt;
}

std::vector<std::uint8_t> ViscaPanelMessage::reply(Reply kind) const
{
    // Address 1 gives 0x90. Addresses 8 to 15 are answered as 7, with 0xF0, so the sum fits in a
    // byte.
    const auto header = static_cast<std::uint8_t>(0x80 + 0x10 * std::clamp(address, 0, 7));
    ViscaOverIPFrame frame {ViscaOverIPFrame::viscaReply, sequence, {}};
    switch (kind) {
    case Reply::acknowledgement: frame.payload = {header, 0x41, kTerminator}; break;
    case Reply::completion: frame.payload = {header, 0x51, kTerminator}; break;
    // Maker 00 00, model 00 00, ROM version 01 00, socket 01.
    case Reply::version: frame.payload = {header, 0x50, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, kTerminator}; break;
    }
    // An empty vector means the frame could not be encoded.
    return frame.encode().value_or(std::vector<std::uint8_t> {});
}

} // namespace palomir
