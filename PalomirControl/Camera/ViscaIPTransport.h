#pragma once

#include "Camera/PTZTransport.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace palomir {

class UDPSending;

// VISCA over IP: each operation is one VISCA message (0x81, body, 0xFF) in a datagram with the
// payload type 01 00, its length and a sequence number from the shared sender. Copies share the
// sender.
class ViscaIPTransport final : public PTZTransport {
public:
    using Body = std::vector<std::uint8_t>;

    struct PanTiltSpeed {
        std::uint8_t speed;
        std::uint8_t direction; // 1 negative, 2 positive, 3 stop
        bool operator==(const PanTiltSpeed&) const = default;
    };

    // The longest body whose message length (body plus address and terminator) fits 16 bits.
    static constexpr std::size_t kMaxBodyBytes = 65535 - 2;

    // One body carries both pan and tilt speeds; each iris command is one step.
    static constexpr Capabilities kCapabilities {.panTiltAsOneCommand = true, .redelivered = {PTZAxis::iris}};

    explicit ViscaIPTransport(std::shared_ptr<UDPSending> socket) : socket_(std::move(socket)) {}

    CameraProtocol protocolKind() const override { return CameraProtocol::viscaIP; }
    Capabilities capabilities() const override { return kCapabilities; }

    void drive(PTZAxis axis, double value, const Camera& camera) const override;
    void drivePanTilt(double pan, double tilt, const Camera& camera) const override;
    void recallPreset(std::int64_t preset, const Camera& camera) const override;
    void storePreset(std::int64_t preset, const Camera& camera) const override;
    void send(CameraCommand command, const Camera& camera) const override;
    bool probe(const Camera& camera, Seconds timeout) const noexcept override;

    // Sends one command body (the bytes between 0x81 and 0xFF). Throws PTZError.
    void sendBody(std::span<const std::uint8_t> body, const Camera& camera) const;

    // 01 06 01 VV WW PP TT: a positive pan turns right, a positive tilt up.
    static Body panTiltPayload(double pan, double tilt);
    // Speed 1…50 for any non-zero value (0 only for stop) and its direction.
    static PanTiltSpeed panTiltSpeed(double value);
    // Zoom and focus: 0x00 stop, 0x2p positive, 0x3p negative, p in 1…7.
    static std::uint8_t variableSpeedByte(double value);
    // The datagram, or none when the body is longer than kMaxBodyBytes.
    static std::optional<Body> frame(std::span<const std::uint8_t> body, std::uint32_t sequence);

private:
    void iris(double value, const Camera& camera) const;

    std::shared_ptr<UDPSending> socket_;
};

} // namespace palomir
