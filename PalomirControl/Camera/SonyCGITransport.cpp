/*
 * Drives Sony cameras over their CGI interface: the control methods turn a value or command into a
 * query, and request sends it with the camera's credential and turns the outcome into a plain
 * return or a PTZError. Pan, tilt and zoom go out as speeds, while focus and iris are absolute
 * positions moved in steps. A step starts from the position the previous one left, or else from an
 * inquiry. driveStep keeps those positions under keptMutex_, whereas drive inquires for each step.
 * The probe, identify and captureStill report failure as false or none instead of throwing.
 */
#include "Camera/SonyCGITransport.h"

#include "Camera/PTZError.h"
#include "Net/DigestSessions.h"
#include "Net/HTTPClient.h"
#include "Support/Trace.h"
#include "Support/TraceText.h"
#include "Support/UTF8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace palomir {

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kPlainHTTPPort = 80;
constexpr std::int64_t kMaxPort = 65535;
constexpr double kPanTiltSpeeds = 50;
constexpr double kZoomSpeeds = 32766;
constexpr double kFocusStepSize = 1500;
constexpr std::int64_t kFocusLowest = 0;
constexpr std::int64_t kFocusHighest = 0xFFFF;
// What the camera is taken to hold when its answer does not say.
constexpr std::int64_t kUnknownPosition = 0x8000;
constexpr double kIrisStepShare = 0.08;
constexpr std::int64_t kIrisLowest = 0;
constexpr std::int64_t kIrisHighest = 65535;
constexpr HTTPClient::Milliseconds kControlTimeout = 60s;
constexpr HTTPClient::Milliseconds kInquiryTimeout = 1s;
constexpr HTTPClient::Milliseconds kStillTimeout = 3s;
constexpr HTTPClient::Milliseconds kShortestTimeout = 1ms; // zero would mean "no limit" to curl
constexpr const char* kPTZF = "ptzf.cgi";
constexpr const char* kImaging = "imaging.cgi";
constexpr const char* kPresets = "presetposition.cgi";

// Axis values arrive from controllers and sliders; a NaN must stop an axis, never pick a direction.
double finiteOrStop(double value) { return std::isnan(value) ? 0 : value; }

// The size of a value without its sign, from 0 to 1: NaN counts as 0, and larger values, infinity
// included, count as 1.
double magnitude(double value) { return std::min(std::abs(finiteOrStop(value)), 1.0); }

std::int64_t scaledSpeed(double value, double top)
{
    if (finiteOrStop(value) == 0)
        return 0;
    // A small non-zero value is lifted to 1, because a speed of 0 would read as a stop: with a top
    // of 50, 0.001 gives 0.05, rounds to 0 and becomes 1, while 0.5 gives 25.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(magnitude(value) * top)));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // Overflow needs both numbers to have the same sign, so the sign of b alone tells which end
    // was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::string lowerHex4(std::int64_t value)
{
    char text[24];
    // Pads to four digits: 255 becomes 00ff and 32768 becomes 8000. The value must lie within 0 to
    // 65535, as focusTarget ensures; a negative one would print as sixteen digits.
    std::snprintf(text, sizeof text, "%04llx", static_cast<unsigned long long>(value));
    return text;
}

HTTPClient::Milliseconds boundedTimeout(PTZTransport::Seconds timeout)
{
    double seconds = timeout.count();
    // Written as a negated comparison so that NaN, which fails every ordering test, takes this
    // branch along with zero, negative and sub-millisecond values.
    if (!(seconds * 1000 >= 1))
        return kShortestTimeout;
    // Capping at 60 s before the conversion keeps a huge or infinite timeout within the range of
    // the integer milliseconds.
    return std::chrono::round<HTTPClient::Milliseconds>(std::chrono::duration<double>(std::min(seconds, 60.0)));
}

void checkPreset(std::int64_t preset)
{
    if (preset < SonyCGITransport::kFirstPreset || preset > SonyCGITransport::kLastPreset)
        throw PTZError::invalidPreset(preset);
}

// A zero forgets the kept state and sends nothing. The lock is not held across the step, which
// waits for the camera; a failed step leaves the kept state as it was.
template <typename State, typename Step>
void stepFromKept(std::mutex& mutex, std::optional<State>& kept, double value, Step step)
{
    std::unique_lock lock(mutex);
    if (value == 0) {
        kept.reset();
        return;
    }
    // The step works on this copy while the lock is free. Steps on one axis must therefore come
    // one at a time: two that overlap would start from the same position, and the later store
    // would win.
    auto from = kept;
    lock.unlock();
    auto reached = step(from);
    lock.lock();
    // An empty result is stored too. It means the camera did not permit the setting, and it makes
    // the next step inquire again.
    kept = reached;
}

HTTPClient::Request getRequest(std::string url, const std::string& host, std::optional<std::int64_t> port,
                               HTTPClient::Milliseconds timeout)
{
    HTTPClient::Request request {std::move(url)};
    request.headers.push_back("Referer: " + SonyCGITransport::referer(host, port));
    request.requestTimeout = timeout;
    return request;
}

} // namespace

std::optional<std::string> SonyCGITransport::url(const std::string& host, std::optional<std::int64_t> port,
                                                  const std::string& path,
                                                  const std::vector<std::pair<std::string, std::string>>& query)
{
    std::optional<int> written;
    // A missing port and port 80 are treated alike: neither is written into the URL.
    if (port && *port != kPlainHTTPPort) {
        // Checked here rather than narrowed: a stored 70000 must not quietly address port 4464.
        if (*port < 1 || *port > kMaxPort)
            return std::nullopt;
        written = static_cast<int>(*port);
    }
    return HTTPClient::buildURL("http", host, written, path, query);
}

// Names a page on the camera itself. The port is left out under the same condition as in url, so
// the header and the request name the same origin: 8080 is written after the host, 80 is not.
std::string SonyCGITransport::referer(const std::string& host, std::optional<std::int64_t> port)
{
    std::string text = "http://" + host;
    if (port && *port != kPlainHTTPPort)
        text += ":" + std::to_string(*port);
    return text + "/index.html";
}

std::int64_t SonyCGITransport::speed(double value) { return scaledSpeed(value, kPanTiltSpeeds); }

std::int64_t SonyCGITransport::zoomSpeed(double value) { return scaledSpeed(value, kZoomSpeeds); }

void SonyCGITransport::request(const std::string& path, const Query& query, const Camera& camera) const
{
    auto target = url(camera.host, camera.port, "/command/" + path, query);
    if (!target)
        throw PTZError::invalidHost(camera.host);
    Trace::line("SONY-REQ ", *target);
    // An unset credential_ is not called, since calling an empty function object would throw; the
    // request then goes on with no credential.
    auto credential = credential_ ? credential_(camera) : std::nullopt;
    auto response = DigestSessions::perform(getRequest(*target, camera.host, camera.port, kControlTimeout),
                                            credential, *session_);
    // Tested before the status, which means something only once a reply has come.
    if (!response.replied)
        throw PTZError::transportFailure(response.error);
    if (Trace::enabled())
        Trace::line("SONY-RESP ", "status=" + std::to_string(response.status) + " body=" + TraceText::body(response.body));
    // Unlike the AW transport, this one judges the status: any 2xx is a delivered command, 401 and
    // 403 are a rejected login, and the rest, such as 302 or 500, is a bad response.
    if (response.status >= 200 && response.status <= 299)
        return;
    if (response.status == 401 || response.status == 403)
        throw PTZError::notAuthorised();
    throw PTZError::badResponse();
}

SonyCGIInquiry::Settings SonyCGITransport::inquire(const std::string& group, const Camera& camera) const
{
    auto target = url(camera.host, camera.port, "/command/inquiry.cgi", {{"inq", group}});
    if (!target)
        throw PTZError::invalidHost(camera.host);
    Trace::line("SONY-INQ ", *target);
    auto credential = credential_ ? credential_(camera) : std::nullopt;
    // Waits at most 1 s, where a command may take 60 s, because a focus or iris step may have to
    // inquire before it can move.
    auto response = DigestSessions::perform(getRequest(*target, camera.host, camera.port, kInquiryTimeout),
                                            credential, *session_);
    // Silence, any status but 200 (a 401 too) and text that is not UTF-8 all end in the same
    // error, so the parser gets only a complete, readable answer.
    if (!response.replied || response.status != 200 || !UTF8::isValid(response.body)) {
        Trace::line("SONY-INQ-FAILED ", *target);
        throw PTZError::badResponse();
    }
    Trace::line("SONY-INQ-RESP ", response.body);
    return SonyCGIInquiry::parse(response.body);
}

void SonyCGITransport::drivePanTilt(double pan, double tilt, const Camera& camera) const
{
    // Replaced before the comparisons below, not just inside speed: a NaN pan with tilt 0.5 would
    // fail both tests and come out as "left".
    pan = finiteOrStop(pan);
    tilt = finiteOrStop(tilt);
    auto p = speed(pan);
    auto t = speed(tilt);
    std::string move = "stop,0,0";
    // speed gives at least 1 for a non-zero value, so the stop text stays only when both axes are
    // at rest. Both speeds are always written: tilt -0.5 alone gives down,0,25.
    if (p != 0 || t != 0) {
        // The larger magnitude names the direction; a tie goes to pan.
        const char* direction = std::abs(tilt) > std::abs(pan) ? (tilt > 0 ? "up" : "down") : (pan > 0 ? "right" : "left");
        move = std::string(direction) + "," + std::to_string(p) + "," + std::to_string(t);
    }
    request(kPTZF, {{"PanTiltMove", move}}, camera);
}

void SonyCGITransport::drive(PTZAxis axis, double value, const Camera& camera) const
{
    switch (axis) {
    case PTZAxis::pan:
        // The command covers both axes, so the other one goes out with speed 0. A diagonal move
        // has to use drivePanTilt.
        return drivePanTilt(value, 0, camera);
    case PTZAxis::tilt:
        return drivePanTilt(0, value, camera);
    case PTZAxis::zoom: {
        double zoom = finiteOrStop(value);
        // The sign picks the word and the size the number: -0.5 gives wide,16383.
        std::string move = zoom == 0 ? "stop,0" : std::string(zoom > 0 ? "tele," : "wide,") + std::to_string(zoomSpeed(zoom));
        return request(kPTZF, {{"ZoomMove", move}}, camera);
    }
    case PTZAxis::focus:
        // With no starting position, stepFocus asks the camera for one, and the position it
        // reaches is dropped. Repeated steps avoid that inquiry through driveStep.
        stepFocus(std::nullopt, value, camera);
        return;
    case PTZAxis::iris:
        stepIris(std::nullopt, value, camera);
        return;
    }
}

// Focus and iris each keep their own position, but both share one mutex, which is held only
// briefly. The kept position does not say which camera it belongs to, so a run of steps must stay
// with one camera until a 0 ends it.
void SonyCGITransport::driveStep(PTZAxis axis, double value, const Camera& camera)
{
    if (axis == PTZAxis::focus)
        return stepFromKept(keptMutex_, keptFocus_, value, [&](auto from) { return stepFocus(from, value, camera); });
    if (axis == PTZAxis::iris)
        return stepFromKept(keptMutex_, keptIris_, value, [&](auto from) { return stepIris(from, value, camera); });
    drive(axis, value, camera);
}

// None means the camera does not permit setting the focus position, so no step may be sent. A
// permitted but missing or unreadable position is different: it counts as 32768, about the middle
// of the range, so the step still goes ahead. The text is hexadecimal, so 0400 is 1024.
std::optional<std::int64_t> SonyCGITransport::focusStart(const SonyCGIInquiry::Settings& ptzf)
{
    auto permission = ptzf.find("AbsoluteFocusPmt");
    if (permission == ptzf.end() || permission->second != "enable")
        return std::nullopt;
    auto value = ptzf.find("AbsoluteFocus");
    if (value == ptzf.end())
        return kUnknownPosition;
    return SonyCGIInquiry::hexInteger(value->second).value_or(kUnknownPosition);
}

std::int64_t SonyCGITransport::focusTarget(std::int64_t start, double delta)
{
    // A full value moves 1500: from 1000, 0.5 leads to 1750, while -1 leads to -500, which the
    // clamp below raises to 0.
    auto step = static_cast<std::int64_t>(std::copysign(std::round(magnitude(delta) * kFocusStepSize), delta));
    // The start may be any 64-bit number the camera sent, so a plain addition could overflow
    // before the clamp.
    return std::clamp(saturatingAdd(start, step), kFocusLowest, kFocusHighest);
}

// Follows focusStart in telling "not permitted" (none) from "position unknown" (32768), but reads
// decimal text and also takes the range the position may move in.
std::optional<SonyCGITransport::IrisState> SonyCGITransport::irisState(const SonyCGIInquiry::Settings& imaging)
{
    auto permission = imaging.find("ExposureIrisPmt");
    if (permission == imaging.end() || permission->second != "enable")
        return std::nullopt;
    IrisState state;
    auto position = imaging.find("ExposureIris");
    state.position = position == imaging.end()
        ? kUnknownPosition
        : SonyCGIInquiry::decimalInteger(position->second).value_or(kUnknownPosition);

    state.range = {kIrisLowest, kIrisHighest};
    std::vector<std::int64_t> bounds;
    if (auto range = imaging.find("ExposureIrisRange"); range != imaging.end()) {
        std::string_view text = range->second;
        // Entries that are not numbers are skipped. Reading stops at a third number, which is
        // enough to show that the list is not a pair.
        while (!text.empty() && bounds.size() <= 2) {
            auto comma = text.find(',');
            if (auto number = SonyCGIInquiry::decimalInteger(text.substr(0, comma)))
                bounds.push_back(*number);
            text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        }
    }
    // Exactly two numbers make a range, in either order: "200,100" gives 100 to 200. One number,
    // or three, leaves the default of 0 to 65535.
    if (bounds.size() == 2)
        state.range = {std::min(bounds[0], bounds[1]), std::max(bounds[0], bounds[1])};
    return state;
}

std::int64_t SonyCGITransport::irisTarget(const IrisState& state, double delta)
{
    // Ordered here as well because std::clamp requires the lower bound to come first, and this
    // function does not depend on how the state was built.
    auto lower = std::min(state.range.lower, state.range.upper);
    auto upper = std::max(state.range.lower, state.range.upper);
    // The width of a range read from the camera can exceed 64 bits when signed; unsigned it fits,
    // and 8 % of it fits back into a signed value.
    auto width = static_cast<std::uint64_t>(upper) - static_cast<std::uint64_t>(lower);
    // The step for a full value is 8 % of the range, but at least 1 so that a narrow range can
    // still be crossed: a width of 5 gives 0.4, rounds to 0 and becomes 1. A width of 65535 gives
    // 5243.
    double base = std::max(1.0, std::round(static_cast<double>(width) * kIrisStepShare));
    // With a base of 5243, a value of 0.5 gives 2621.5 and so a step of 2622; a negative value
    // gives the same step downwards.
    auto step = static_cast<std::int64_t>(std::copysign(std::round(base * magnitude(delta)), delta));
    return std::clamp(saturatingAdd(state.position, step), lower, upper);
}

std::optional<std::int64_t> SonyCGITransport::stepFocus(std::optional<std::int64_t> from, double delta,
                                                        const Camera& camera) const
{
    // driveStep catches a plain 0 earlier, but NaN does not equal 0 and gets this far. Nothing is
    // sent, and the kept position goes back unchanged.
    if (finiteOrStop(delta) == 0)
        return from;
    // A known position spares the inquiry, so only the first step of a run waits for two
    // exchanges.
    auto start = from ? from : focusStart(inquire("ptzf", camera));
    if (!start)
        return std::nullopt;
    auto target = focusTarget(*start, delta);
    request(kPTZF, {{"AbsoluteFocus", lowerHex4(target)}}, camera);
    // Returned only after request has succeeded; if it throws, stepFromKept does not store the
    // target.
    return target;
}

std::optional<SonyCGITransport::IrisState> SonyCGITransport::stepIris(std::optional<IrisState> from, double delta,
                                                                      const Camera& camera) const
{
    if (finiteOrStop(delta) == 0)
        return from;
    auto state = from ? from : irisState(inquire("imaging", camera));
    if (!state)
        return std::nullopt;
    state->range = {std::min(state->range.lower, state->range.upper), std::max(state->range.lower, state->range.upper)};
    // Changes a local copy, so a failed request below leaves the caller's kept state untouched.
    // The range travels with the position, and later steps need no new inquiry.
    state->position = irisTarget(*state, delta);
    request(kImaging, {{"ExposureIris", std::to_string(state->position)}}, camera);
    return state;
}

void SonyCGITransport::recallPreset(std::int64_t preset, const Camera& camera) const
{
    checkPreset(preset);
    request(kPresets, {{"PresetCall", std::to_string(preset)}}, camera);
}

void SonyCGITransport::storePreset(std::int64_t preset, const Camera& camera) const
{
    checkPreset(preset);
    // Preset 5 goes out as 5,,off, with the field between the commas left empty.
    request(kPresets, {{"PresetSet", std::to_string(preset) + ",,off"}}, camera);
}

void SonyCGITransport::send(CameraCommand command, const Camera& camera) const
{
    switch (command.kind()) {
    case CameraCommand::Kind::autoFocus:
        return request(kPTZF, {{"FocusMode", command.on() ? "auto" : "manual"}}, camera);
    case CameraCommand::Kind::autoExposure:
        return request(kImaging, {{"ExposureAutoIris", command.on() ? "on" : "off"}}, camera);
    case CameraCommand::Kind::oneTouchFocus:
        // The order matters: the first request blocks until the camera has answered, so the
        // release cannot overtake the press. If the press fails, it throws and no release is sent.
        request(kPTZF, {{"FocusPushAFMF", "press"}}, camera);
        return request(kPTZF, {{"FocusPushAFMF", "release"}}, camera);
    case CameraCommand::Kind::powerOn:
        return; // these cameras take no power command over CGI
    }
}

bool SonyCGITransport::probe(const Camera& camera, Seconds timeout) const noexcept
{
    try {
        auto credential = credential_ ? credential_(camera) : std::nullopt;
        // Only the presence of a name counts, so a camera that reports an empty model name still
        // answers yes. The credential lookup sits inside the try because an exception leaving a
        // noexcept function would end the program.
        return identify(camera.host, camera.port, credential, *session_, timeout).has_value();
    } catch (...) {
        // The probe answers a question; a failure of any kind is the answer "no".
        return false;
    }
}

// Needs only an address and an optional credential, not a Camera, and sends through the client it
// is given.
std::optional<std::string> SonyCGITransport::identify(const std::string& host, std::optional<std::int64_t> port,
                                                      const std::optional<Credential>& credential, HTTPClient& session,
                                                      Seconds timeout) noexcept
{
    try {
        auto target = url(host, port, "/command/inquiry.cgi", {{"inq", "system"}});
        if (!target)
            return std::nullopt;
        auto response = DigestSessions::perform(getRequest(*target, host, port, boundedTimeout(timeout)), credential, session);
        if (!response.replied || response.status != 200 || !UTF8::isValid(response.body))
            return std::nullopt;
        // A 200 answer alone is not enough: another device's web page, with neither marker in its
        // text, gives none here.
        return SonyCGIInquiry::modelName(response.body);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> SonyCGITransport::captureStill(const Camera& camera) noexcept
{
    static constexpr unsigned char kJPEGStart[] = {0xFF, 0xD8, 0xFF};
    try {
        auto target = url(camera.host, camera.port, "/oneshotimage1");
        if (!target)
            return std::nullopt;
        // Looked up by the camera's id here, not through credential_ as in the control requests.
        auto credential = CameraCredentials::credential(camera.id);
        // The picture client, not the control one: a still may be larger than a control reply.
        auto response = DigestSessions::perform(getRequest(*target, camera.host, camera.port, kStillTimeout), credential,
                                                HTTPClient::palomirPicture());
        const auto& body = response.body;
        // A 200 may still carry an error page, so the body must also begin with the JPEG marker.
        // The size test comes first because std::equal reads three bytes unchecked. The cast in
        // the comparison matters where char is signed: there 0xFF is stored as -1 and would not
        // match.
        if (!response.replied || response.status != 200 || body.size() < 4
            || !std::equal(std::begin(kJPEGStart), std::end(kJPEGStart), body.begin(),
                           [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }))
            return std::nullopt;
        return std::vector<std::uint8_t>(body.begin(), body.end());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace palomir
