#pragma once

#include "Camera/PTZTransport.h"

#include <optional>
#include <string>

namespace palomir {

class HTTPClient;

// Panasonic AW cameras over HTTP: one GET of /cgi-bin/aw_ptz or /cgi-bin/aw_cam per command.
// Copies share the client they send through; the control centre gives it palomirControl.
class PanasonicAWTransport final : public PTZTransport {
public:
    explicit PanasonicAWTransport(HTTPClient& session) : session_(&session) {}

    CameraProtocol protocolKind() const override { return CameraProtocol::panasonicAW; }
    HTTPClient& session() const { return *session_; }

    void drive(PTZAxis axis, double value, const Camera& camera) const override;
    void drivePanTilt(double pan, double tilt, const Camera& camera) const override;
    void recallPreset(std::int64_t preset, const Camera& camera) const override;
    void storePreset(std::int64_t preset, const Camera& camera) const override;
    void send(CameraCommand command, const Camera& camera) const override;
    bool probe(const Camera& camera, Seconds timeout) const noexcept override;

    // The two-digit AW speed: 50 is stop, the distance from 50 the speed, above 50 the positive
    // side ("99" for 1, "01" for -1, "75" for 0.5).
    static std::string speedCode(double value);

    // The request URL for a command, or none when the camera's host and port form no URL.
    static std::optional<std::string> commandURL(const std::string& path, const std::string& command,
                                                 const Camera& camera);

private:
    void request(const std::string& path, const std::string& command, const Camera& camera) const;

    HTTPClient* session_;
};

} // namespace palomir
