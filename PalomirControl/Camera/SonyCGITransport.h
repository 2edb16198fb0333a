#pragma once

#include "Camera/CameraCredentials.h"
#include "Camera/PTZTransport.h"
#include "Camera/SonyCGIInquiry.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palomir {

class HTTPClient;

// Sony CGI cameras over HTTP: one GET under "/command/" per command ("ptzf.cgi" for pan, tilt,
// zoom and focus, "imaging.cgi" for iris and exposure, "presetposition.cgi" for presets), settings
// read from "inquiry.cgi", stills from "/oneshotimage1". Every request names the camera's
// "/index.html" as its Referer. With a sign-in a request goes through that sign-in's client of
// DigestSessions, otherwise through the client given at construction. It keeps the focus and iris
// positions its last steps left, so it is not copied.
class SonyCGITransport final : public PTZTransport {
public:
    using Credential = CameraCredentials::Credential;
    // The camera's sign-in, asked afresh for every request; called from any thread.
    using CredentialProvider = std::function<std::optional<Credential>(const Camera&)>;

    // The camera's absolute iris as last known: its value and the closed range it accepts.
    struct IrisState {
        struct Range {
            std::int64_t lower = 0; // never above upper
            std::int64_t upper = 0;
            friend bool operator==(const Range&, const Range&) = default;
        };
        std::int64_t position = 0;
        Range range;
        friend bool operator==(const IrisState&, const IrisState&) = default;
    };

    static constexpr std::int64_t kFirstPreset = 1;
    static constexpr std::int64_t kLastPreset = 100;
    // Focus and iris move by absolute steps, each from where the last one left it.
    static constexpr Capabilities kCapabilities {.redelivered = {PTZAxis::focus, PTZAxis::iris},
                                                 .steppedFromLast = {PTZAxis::focus, PTZAxis::iris}};

    SonyCGITransport(HTTPClient& session, CredentialProvider credential)
        : session_(&session), credential_(std::move(credential))
    {
    }
    SonyCGITransport(const SonyCGITransport&) = delete;
    SonyCGITransport& operator=(const SonyCGITransport&) = delete;

    CameraProtocol protocolKind() const override { return CameraProtocol::sonyCGI; }
    Capabilities capabilities() const override { return kCapabilities; }
    HTTPClient& session() const { return *session_; }

    // Pan and tilt go out together; focus and iris step the absolute value from a fresh inquiry.
    void drive(PTZAxis axis, double value, const Camera& camera) const override;
    void drivePanTilt(double pan, double tilt, const Camera& camera) const override;
    // Focus and iris through stepFocus and stepIris, from the kept position.
    void driveStep(PTZAxis axis, double value, const Camera& camera) override;
    void recallPreset(std::int64_t preset, const Camera& camera) const override;
    void storePreset(std::int64_t preset, const Camera& camera) const override;
    void send(CameraCommand command, const Camera& camera) const override;
    bool probe(const Camera& camera, Seconds timeout) const noexcept override;

    // One absolute focus step. `from` is the position this call returned last time, or none to
    // read the camera's value first (one inquiry). Gives the position sent, or none when the camera
    // does not allow absolute focus (then nothing is sent). A delta of 0 sends nothing and gives
    // `from` back. Throws PTZError like every command.
    std::optional<std::int64_t> stepFocus(std::optional<std::int64_t> from, double delta, const Camera& camera) const;
    // The same contract for the iris.
    std::optional<IrisState> stepIris(std::optional<IrisState> from, double delta, const Camera& camera) const;

    // The camera's model name from "inq=system" (see SonyCGIInquiry::modelName), or none on any
    // failure. With a sign-in the request goes through its DigestSessions client, else `session`.
    static std::optional<std::string> identify(const std::string& host, std::optional<std::int64_t> port,
                                               const std::optional<Credential>& credential, HTTPClient& session,
                                               Seconds timeout) noexcept;

    // One JPEG picture from "/oneshotimage1", or none on any failure or when the reply is not a
    // JPEG. Looks the camera's sign-in up in CameraCredentials.
    static std::optional<std::vector<std::uint8_t>> captureStill(const Camera& camera) noexcept;

    // Axis value to camera speed: 0 for 0 (or NaN), else 1…50 (pan, tilt) or 1…32766 (zoom).
    static std::int64_t speed(double value);
    static std::int64_t zoomSpeed(double value);

    // The pure halves of the steps, on the camera's inquiry answers.
    // The focus start: none when "AbsoluteFocusPmt" is not exactly "enable"; "AbsoluteFocus" in
    // hexadecimal, or 0x8000 when it is missing or unreadable.
    static std::optional<std::int64_t> focusStart(const SonyCGIInquiry::Settings& ptzf);
    // start + round(min(|delta|, 1) × 1500) with delta's sign, held to 0…0xFFFF.
    static std::int64_t focusTarget(std::int64_t start, double delta);
    // The iris state: none when "ExposureIrisPmt" is not exactly "enable"; the position from
    // "ExposureIris" (32768 when unreadable), the range from the two numbers of
    // "ExposureIrisRange" (0…65535 unless exactly two are readable).
    static std::optional<IrisState> irisState(const SonyCGIInquiry::Settings& imaging);
    // position + round(base × min(|delta|, 1)) with delta's sign, held to the range, where base is
    // 8 % of the range's width (at least 1).
    static std::int64_t irisTarget(const IrisState& state, double delta);

    // "http://host[:port]" + path [+ "?" + query], or none when the host is not a usable camera
    // address or the parts form no URL. The port is written only when set and not 80.
    static std::optional<std::string> url(const std::string& host, std::optional<std::int64_t> port,
                                          const std::string& path,
                                          const std::vector<std::pair<std::string, std::string>>& query = {});
    // "http://host[:port]/index.html", the host as given.
    static std::string referer(const std::string& host, std::optional<std::int64_t> port);

private:
    using Query = std::vector<std::pair<std::string, std::string>>;

    void request(const std::string& path, const Query& query, const Camera& camera) const;
    SonyCGIInquiry::Settings inquire(const std::string& group, const Camera& camera) const;

    HTTPClient* session_;
    CredentialProvider credential_;
    std::mutex keptMutex_;
    // None: the next step reads the camera's value first.
    std::optional<std::int64_t> keptFocus_;
    std::optional<IrisState> keptIris_;
};

} // namespace palomir
