/*
 * Turns axis values, presets and camera commands into VISCA message bodies and sends them as UDP
 * datagrams. The payload helpers are pure: they scale and encode values without touching the
 * socket. Commands that have something to send meet in sendBody, which checks port and length,
 * draws a sequence number, frames the body and hands the datagram to the shared sender. The probe
 * takes its own path through the same framing and numbering, and reports failure as false where
 * the commands throw.
 */
#include "Camera/ViscaIPTransport.h"

#include "Camera/PTZError.h"
#include "Camera/UDPSending.h"
#include "Camera/ViscaOverIPFrame.h"
#include "Support/Trace.h"

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

constexpr std::uint8_t kCameraAddress = 0x81;
constexpr std::uint8_t kTerminator = 0xFF;
constexpr std::int64_t kFirstPreset = 1;
constexpr std::int64_t kLastPreset = 127;
constexpr std::int64_t kMaxPort = 65535;
// Scales a magnitude to 0…49; panTiltSpeed adds 1, so the top speed is 50.
constexpr double kPanTiltSteps = 49;
constexpr double kVariableSteps = 7;
// Iris moves one step per command; small stick noise must not step it.
constexpr double kIrisDeadBand = 0.05;
// Pan uses these codes as they stand; panTiltPayload swaps the first two for tilt.
constexpr std::uint8_t kDirectionNegative = 1;
constexpr std::uint8_t kDirectionPositive = 2;
constexpr std::uint8_t kDirectionStop = 3;

// Expects a magnitude of 0 or more. Halves round away from zero, so 0.5 of 49 steps gives 25.
std::int64_t roundedSteps(double magnitude, double steps)
{
    return static_cast<std::int64_t>(std::round(magnitude * steps));
}

// The camera's port as the socket layer takes it. A stored port outside 1…65535 is refused
// rather than narrowed (70000 would quietly address 4464), with the unusable-address sentence.
std::optional<std::uint16_t> portOf(const Camera& camera)
{
    std::int64_t port = camera.resolvedPort();
    if (port < 1 || port > kMaxPort)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// Throws a transport failure that carries only the text of the invalid-host error, so callers see
// the same kind of error as for a failed send.
std::uint16_t requirePort(const Camera& camera)
{
    auto port = portOf(camera);
    if (!port)
        throw PTZError::transportFailure(PTZError::invalidHost(camera.host).what());
    return *port;
}

// The range check comes before the narrowing, so the number fits one byte and cannot be mistaken
// for the 0xFF terminator. Callers build the body before sendBody runs, so a refused preset uses
// up no sequence number.
ViscaIPTransport::Body presetBody(std::uint8_t action, std::int64_t preset)
{
    if (preset < kFirstPreset || preset > kLastPreset)
        throw PTZError::invalidPreset(preset);
    return {0x01, 0x04, 0x3F, action, static_cast<std::uint8_t>(preset)};
}

} // namespace

ViscaIPTransport::PanTiltSpeed ViscaIPTransport::panTiltSpeed(double value)
{
    double x = std::clamp(value, -1.0, 1.0);
    if (x == 0)
        return {0, kDirectionStop};
    // The added 1 keeps the smallest deflection moving: 0.001 rounds to 0 steps and gives speed 1,
    // 0.5 gives 26 and 1.0 gives 50.
    auto speed = static_cast<std::uint8_t>(std::max<std::int64_t>(roundedSteps(std::abs(x), kPanTiltSteps) + 1, 1));
    return {speed, x > 0 ? kDirectionPositive : kDirectionNegative};
}

// For example, pan 0 with tilt 1 gives 01 06 01 00 32 03 01: pan stopped, tilt up at speed 50.
ViscaIPTransport::Body ViscaIPTransport::panTiltPayload(double pan, double tilt)
{
    auto p = panTiltSpeed(pan);
    auto t = panTiltSpeed(tilt);
    // The wire's tilt directions are 01 up and 02 down: the opposite of the sign convention.
    std::uint8_t tiltDirection = t.direction == kDirectionStop ? kDirectionStop
        : t.direction == kDirectionPositive                  ? kDirectionNegative
                                                             : kDirectionPositive;
    return {0x01, 0x06, 0x01, p.speed, t.speed, p.direction, tiltDirection};
}

std::uint8_t ViscaIPTransport::variableSpeedByte(double value)
{
    double x = std::clamp(value, -1.0, 1.0);
    if (x == 0)
        return 0x00;
    // The lower bound of 1 keeps a small non-zero value from becoming speed 0: 0.05 gives 0x21,
    // 0.5 gives 0x24 and -0.5 gives 0x34.
    auto p = static_cast<std::uint8_t>(std::clamp<std::int64_t>(roundedSteps(std::abs(x), kVariableSteps), 1, 7));
    return static_cast<std::uint8_t>((x > 0 ? 0x20 : 0x30) + p);
}

std::optional<ViscaIPTransport::Body> ViscaIPTransport::frame(std::span<const std::uint8_t> body, std::uint32_t sequence)
{
    if (body.size() > kMaxBodyBytes)
        return std::nullopt;
    // Made at its final size: growing a one-byte vector by an insert draws a false out-of-bounds
    // warning from g++ 12.
    std::vector<std::uint8_t> payload(body.size() + 2);
    payload.front() = kCameraAddress;
    std::copy(body.begin(), body.end(), payload.begin() + 1);
    payload.back() = kTerminator;
    return ViscaOverIPFrame {ViscaOverIPFrame::viscaCommand, sequence, std::move(payload)}.encode();
}

void ViscaIPTransport::sendBody(std::span<const std::uint8_t> body, const Camera& camera) const
{
    std::uint16_t port = requirePort(camera);
    // Checked before a number is drawn, so an oversized body leaves the sequence untouched, and
    // frame below is sure to return a datagram to dereference.
    if (body.size() > kMaxBodyBytes)
        throw PTZError::transportFailure("Could not send VISCA UDP packet to " + camera.host + ":" + std::to_string(port));
    // Taken before the send: a failed send still uses its number up.
    auto datagram = frame(body, socket_->nextSequence(camera.host, port));
    try {
        socket_->send(*datagram, camera.host, port);
    } catch (const PTZError& error) {
        // Gives errors from the sender one kind while keeping their text; an unresolvable host
        // also arrives as a transport failure.
        throw PTZError::transportFailure(error.what());
    }
}

void ViscaIPTransport::iris(double value, const Camera& camera) const
{
    // The bound is inclusive, so 0.05 sends nothing. Beyond it only the sign counts: 0.06 and 1.0
    // send the same single step, and no stop message is needed.
    if (std::abs(value) <= kIrisDeadBand)
        return;
    const bool open = value > 0;
    if (Trace::enabled())
        Trace::line("VISCA-IRIS ", "host=" + camera.host + ":" + std::to_string(camera.resolvedPort())
                                       + " bytes=81 01 04 0B 0" + (open ? "2" : "3") + " FF ("
                                       + (open ? "Up/open" : "Down/close") + ")");
    const Body body = {0x01, 0x04, 0x0B, static_cast<std::uint8_t>(open ? 0x02 : 0x03)};
    sendBody(body, camera);
}

void ViscaIPTransport::drive(PTZAxis axis, double value, const Camera& camera) const
{
    // Pan or tilt alone still fills both halves of the shared message, with the other axis set to
    // stop. Moving both at once therefore needs drivePanTilt; two calls here would halt the first
    // axis.
    switch (axis) {
    case PTZAxis::pan:
        return sendBody(panTiltPayload(value, 0), camera);
    case PTZAxis::tilt:
        return sendBody(panTiltPayload(0, value), camera);
    case PTZAxis::zoom:
        return sendBody(Body {0x01, 0x04, 0x07, variableSpeedByte(value)}, camera);
    case PTZAxis::focus:
        return sendBody(Body {0x01, 0x04, 0x08, variableSpeedByte(value)}, camera);
    case PTZAxis::iris:
        return iris(value, camera);
    }
}

void ViscaIPTransport::drivePanTilt(double pan, double tilt, const Camera& camera) const
{
    sendBody(panTiltPayload(pan, tilt), camera);
}

void ViscaIPTransport::recallPreset(std::int64_t preset, const Camera& camera) const
{
    sendBody(presetBody(0x02, preset), camera);
}

void ViscaIPTransport::storePreset(std::int64_t preset, const Camera& camera) const
{
    sendBody(presetBody(0x01, preset), camera);
}

void ViscaIPTransport::send(CameraCommand command, const Camera& camera) const
{
    // Picks the last byte from the command's on/off state; the "on" code differs by command, 0x00
    // for exposure but 0x02 for focus and power. One-touch focus ignores the state.
    auto choose = [&](std::uint8_t on, std::uint8_t off) { return command.on() ? on : off; };
    switch (command.kind()) {
    case CameraCommand::Kind::autoFocus:
        return sendBody(Body {0x01, 0x04, 0x38, choose(0x02, 0x03)}, camera);
    case CameraCommand::Kind::autoExposure:
        return sendBody(Body {0x01, 0x04, 0x39, choose(0x00, 0x03)}, camera);
    case CameraCommand::Kind::powerOn:
        return sendBody(Body {0x01, 0x04, 0x00, choose(0x02, 0x03)}, camera);
    case CameraCommand::Kind::oneTouchFocus:
        return sendBody(Body {0x01, 0x04, 0x18, 0x01}, camera);
    }
}

bool ViscaIPTransport::probe(const Camera& camera, Seconds timeout) const noexcept
{
    try {
        // Uses portOf, not requirePort, so an unusable port is a plain "no" and draws no sequence
        // number.
        auto port = portOf(camera);
        if (!port)
            return false;
        // The version inquiry: every VISCA camera answers it, and it changes nothing.
        const Body inquiry = {0x09, 0x00, 0x02};
        // Shares the camera's numbering with the commands, so each probe that gets this far
        // advances it by one. The three-byte body is well below the length limit, so the result
        // can be dereferenced unchecked.
        auto datagram = frame(inquiry, socket_->nextSequence(camera.host, *port));
        return socket_->probe(camera.host, *port, *datagram, timeout);
    } catch (...) {
        // Building the strings and vectors can throw, and an exception leaving a noexcept function
        // would end the process.
        return false;
    }
}

} // namespace palomir
