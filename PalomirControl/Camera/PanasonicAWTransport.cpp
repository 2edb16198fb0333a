/*
 * Turns axis moves, presets and commands into AW command text and sends each as one HTTP GET. The
 * operations build the text, commandURL checks the port and wraps the text in a URL, and request
 * sends it, throwing when no URL can be formed or no reply comes. The probe shares commandURL but
 * sets its own timeout and turns a failure into false.
 */
#include "Camera/PanasonicAWTransport.h"

#include "Camera/PTZError.h"
#include "Net/HTTPClient.h"
#include "Support/Trace.h"
#include "Support/TraceText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace palomir {

namespace {

constexpr std::int64_t kFirstPreset = 1;
constexpr std::int64_t kLastPreset = 99;
constexpr std::int64_t kPlainHTTPPort = 80;
constexpr std::int64_t kMaxPort = 65535;
// Steps on either side of the stop code 50: 50 - 49 is 1 and 50 + 49 is 99, so full speed both
// ways fits in two digits.
constexpr double kSpeedSteps = 49;
constexpr const char* kPTZPath = "aw_ptz";
constexpr const char* kCameraPath = "aw_cam";
// The recall command without a number: every AW camera answers it, and it moves nothing.
constexpr const char* kProbeCommand = "#R";

char axisLetter(PTZAxis axis)
{
    switch (axis) {
    case PTZAxis::pan: return 'P';
    case PTZAxis::tilt: return 'T';
    case PTZAxis::zoom: return 'Z';
    case PTZAxis::focus: return 'F';
    case PTZAxis::iris: return 'I';
    }
    return 'P';
}

std::string twoDigits(std::int64_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
    return text;
}

// Throws before any text is built, so a number outside 1 to 99 never reaches the camera. Preset 7
// with the letter R gives #R07.
std::string presetCommand(char letter, std::int64_t preset)
{
    if (preset < kFirstPreset || preset > kLastPreset)
        throw PTZError::invalidPreset(preset);
    return std::string("#") + letter + twoDigits(preset);
}

std::string onOff(bool on) { return on ? "1" : "0"; }

} // namespace

std::string PanasonicAWTransport::speedCode(double value)
{
    double x = std::clamp(value, -1.0, 1.0);
    if (x == 0)
        return "50";
    // A half rounds away from zero, so both directions stay symmetrical: 0.5 gives 24.5, then 25,
    // and so code 75, while -0.5 gives 25.
    auto magnitude = static_cast<std::int64_t>(std::round(std::abs(x) * kSpeedSteps));
    std::int64_t code = x > 0 ? 50 + magnitude : 50 - magnitude;
    return twoDigits(std::clamp<std::int64_t>(code, 1, 99));
}

std::optional<std::string> PanasonicAWTransport::commandURL(const std::string& path, const std::string& command,
                                                            const Camera& camera)
{
    // Checked here rather than narrowed: a stored 70000 must not quietly address port 4464.
    std::int64_t port = camera.resolvedPort();
    if (port < 1 || port > kMaxPort)
        return std::nullopt;
    std::optional<int> written;
    // Port 80 is the default for http, so it is left out of the URL.
    if (port != kPlainHTTPPort)
        written = static_cast<int>(port);
    return HTTPClient::buildURL("http", camera.host, written, "/cgi-bin/" + path, {{"cmd", command}, {"res", "1"}});
}

void PanasonicAWTransport::request(const std::string& path, const std::string& command, const Camera& camera) const
{
    auto url = commandURL(path, command, camera);
    if (!url)
        throw PTZError::invalidHost(camera.host);
    Trace::line("AW-REQ ", *url);
    auto response = session_->perform({*url});
    if (!response.replied) {
        Trace::line("AW-REQ-FAILED ", *url + " error=" + response.error);
        throw PTZError::transportFailure(response.error);
    }
    // The camera's reply is never judged: an error status or text is still a delivered command.
    if (Trace::enabled())
        Trace::line("AW-RESP ", "status=" + std::to_string(response.status) + " body=" + TraceText::body(response.body));
}

void PanasonicAWTransport::drive(PTZAxis axis, double value, const Camera& camera) const
{
    request(kPTZPath, std::string("#") + axisLetter(axis) + speedCode(value), camera);
}

void PanasonicAWTransport::drivePanTilt(double pan, double tilt, const Camera& camera) const
{
    // Both speeds share one command, so an idle axis is sent as 50 rather than left out: pan 0.5
    // with tilt 0 gives #PTS7550.
    request(kPTZPath, "#PTS" + speedCode(pan) + speedCode(tilt), camera);
}

void PanasonicAWTransport::recallPreset(std::int64_t preset, const Camera& camera) const
{
    request(kPTZPath, presetCommand('R', preset), camera);
}

void PanasonicAWTransport::storePreset(std::int64_t preset, const Camera& camera) const
{
    request(kPTZPath, presetCommand('M', preset), camera);
}

void PanasonicAWTransport::send(CameraCommand command, const Camera& camera) const
{
    switch (command.kind()) {
    case CameraCommand::Kind::autoFocus:
        return request(kCameraPath, "OAF:" + onOff(command.on()), camera);
    case CameraCommand::Kind::autoExposure:
        return request(kCameraPath, "ORS:" + onOff(command.on()), camera);
    case CameraCommand::Kind::powerOn:
        // Power has no colon before its digit, unlike the two commands above: O1 or O0.
        return request(kCameraPath, "O" + onOff(command.on()), camera);
    case CameraCommand::Kind::oneTouchFocus:
        return request(kPTZPath, "#OSE:69:1", camera);
    }
}

bool PanasonicAWTransport::probe(const Camera& camera, Seconds timeout) const noexcept
{
    try {
        auto url = commandURL(kPTZPath, kProbeCommand, camera);
        if (!url)
            return false;
        // At least a millisecond (zero would mean "no limit" to curl), at most the whole-exchange
        // limit that bounds the probe anyway.
        double longest = std::chrono::duration<double>(session_->config().resourceTimeout).count();
        Seconds limit(std::clamp(timeout.count(), 0.001, longest));
        HTTPClient::Request request {*url};
        // The clamp above keeps this at 1 ms or more after rounding; a timeout of 0.25 s becomes
        // 250 ms.
        request.requestTimeout = std::chrono::round<HTTPClient::Milliseconds>(limit);
        // A reply of whatever status counts as yes, in line with request, which does not judge the
        // status either.
        return session_->perform(std::move(request)).replied;
    } catch (...) {
        // The probe answers a question; a failure of any kind is the answer "no".
        return false;
    }
}

} // namespace palomir
