/*
 * Checks the Sony CGI transport in two ways: its pure arithmetic and parsing through static
 * functions, and its traffic against a FakeSonyCamera whose script decides the replies. Pan, tilt
 * and zoom are sent as speeds, but focus and iris are absolute positions, so a step first asks the
 * camera where it is, works out a target and sends that. A caller can pass in a known position to
 * skip the inquiry, and driveStep keeps one for each axis itself. Most traffic tests use the
 * helper sent to see just the requests that one operation caused.
 */
#include "Camera/PTZError.h"
#include "Camera/SonyCGITransport.h"
#include "Net/HTTPClient.h"
#include "TestSupport/FakeSonyCamera.h"
#include "TestSupport/MemorySecretBackend.h"
#include "SonyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

using Request = FakeSonyCamera::Request;
using IrisState = SonyCGITransport::IrisState;

// The ends of the 64-bit range serve as inputs to show that limits are applied without the sum
// wrapping round.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Shared by the tests that keep no position between calls. The driveStep test makes a transport of
// its own, because positions remembered there would carry over into other tests.
const SonyCGITransport sony(HTTPClient::palomirControl(), [](const Camera&) { return std::nullopt; });

// Answers inquiries with `body` and every other request with 200.
FakeSonyCamera::Script inquiryAnswer(std::string body)
{
    // rfind with start 0 can match only at the beginning, so this is a prefix test. The body is
    // captured by value because the script runs long after this function has returned.
    return [body](const Request& request) {
        bool inquiry = request.target.rfind("/command/inquiry.cgi", 0) == 0;
        return LoopbackHTTPServer::reply("200 OK", inquiry ? body : "");
    };
}

FakeSonyCamera::Script status(std::string line, std::string body = "")
{
    return [line, body](const Request&) { return LoopbackHTTPServer::reply(line, body); };
}

// The targets the camera accepted while `operation` ran.
std::vector<std::string> sent(const FakeSonyCamera& camera, const std::function<void()>& operation)
{
    // The fake camera's list keeps growing, so the count taken beforehand marks where this
    // operation's requests begin. That lets one camera serve a whole table of cases.
    auto before = camera.accepted().size();
    operation();
    auto all = camera.accepted();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

} // namespace

TEST(SonyCGITransport, Speeds)
{
    // Each row holds the input, the pan/tilt speed out of 50 and the zoom speed out of 32766. The
    // sign is dropped, the size is capped at 1, and the product is rounded but raised to at least
    // 1 for any non-zero input. So 0.001 gives 0.05, raised to 1, for pan and 32.766, rounded to
    // 33, for zoom. NaN counts as 0, while infinity gives full speed.
    const std::tuple<double, std::int64_t, std::int64_t> cases[] = {
        {0, 0, 0}, {-0.0, 0, 0}, {NAN, 0, 0}, {0.001, 1, 33}, {-0.001, 1, 33}, {1e-9, 1, 1}, {0.5, 25, 16383},
        {-1, 50, 32766}, {2, 50, 32766}, {-3, 50, 32766}, {INFINITY, 50, 32766}, {0.01, 1, 328}, {0.03, 2, 983},
    };
    for (auto [value, speed, zoom] : cases) {
        EXPECT_EQ(SonyCGITransport::speed(value), speed) << value;
        EXPECT_EQ(SonyCGITransport::zoomSpeed(value), zoom) << value;
    }
}

TEST(SonyCGITransport, EachOperationSendsItsQuery)
{
    FakeSonyCamera camera;
    const Camera target = sonyAt(camera.port());
    const std::string ptzf = "/command/ptzf.cgi?";
    const std::string imaging = "/command/imaging.cgi?";
    const std::string presets = "/command/presetposition.cgi?";
    // One direction word is sent with both speeds. It belongs to the axis with the larger value,
    // and pan wins a tie: -0.2 and 0.6 give "up,10,30", while 0.5 and 0.5 give "right,25,25". NaN
    // counts as no movement on its axis. One-touch focus takes two requests, press and then
    // release, and powerOn(true) sends none.
    const std::vector<std::pair<std::function<void()>, std::vector<std::string>>> cases = {
        {[&] { sony.drivePanTilt(0.5, 0.5, target); }, {ptzf + "PanTiltMove=right,25,25"}},
        {[&] { sony.drivePanTilt(0, -1, target); }, {ptzf + "PanTiltMove=down,0,50"}},
        {[&] { sony.drivePanTilt(0, 0, target); }, {ptzf + "PanTiltMove=stop,0,0"}},
        {[&] { sony.drivePanTilt(-0.2, 0.6, target); }, {ptzf + "PanTiltMove=up,10,30"}},
        {[&] { sony.drivePanTilt(-1, 0.3, target); }, {ptzf + "PanTiltMove=left,50,15"}},
        {[&] { sony.drivePanTilt(NAN, 0.5, target); }, {ptzf + "PanTiltMove=up,0,25"}},
        {[&] { sony.drive(PTZAxis::pan, 0.001, target); }, {ptzf + "PanTiltMove=right,1,0"}},
        {[&] { sony.drive(PTZAxis::tilt, -3, target); }, {ptzf + "PanTiltMove=down,0,50"}},
        {[&] { sony.drive(PTZAxis::zoom, 0.5, target); }, {ptzf + "ZoomMove=tele,16383"}},
        {[&] { sony.drive(PTZAxis::zoom, -1, target); }, {ptzf + "ZoomMove=wide,32766"}},
        {[&] { sony.drive(PTZAxis::zoom, 0, target); }, {ptzf + "ZoomMove=stop,0"}},
        {[&] { sony.drive(PTZAxis::zoom, NAN, target); }, {ptzf + "ZoomMove=stop,0"}},
        {[&] { sony.recallPreset(100, target); }, {presets + "PresetCall=100"}},
        {[&] { sony.recallPreset(1, target); }, {presets + "PresetCall=1"}},
        {[&] { sony.storePreset(7, target); }, {presets + "PresetSet=7,,off"}},
        {[&] { sony.send(CameraCommand::autoFocus(true), target); }, {ptzf + "FocusMode=auto"}},
        {[&] { sony.send(CameraCommand::autoFocus(false), target); }, {ptzf + "FocusMode=manual"}},
        {[&] { sony.send(CameraCommand::autoExposure(true), target); }, {imaging + "ExposureAutoIris=on"}},
        {[&] { sony.send(CameraCommand::autoExposure(false), target); }, {imaging + "ExposureAutoIris=off"}},
        {[&] { sony.send(CameraCommand::oneTouchFocus(), target); },
         {ptzf + "FocusPushAFMF=press", ptzf + "FocusPushAFMF=release"}},
        {[&] { sony.send(CameraCommand::powerOn(true), target); }, {}},
    };
    // The requests are compared as a whole list, so an extra or missing request fails as well as a
    // wrong one.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(sent(camera, cases[i].first), cases[i].second) << "case " << i;
    for (const auto& request : camera.requests())
        EXPECT_EQ(request.method, "GET");
}

TEST(SonyCGITransport, PresetsOutsideOneToHundredAreRefusedUnsent)
{
    FakeSonyCamera camera;
    // 0 and 101 lie just outside the range. Each element is spelled as int64_t because the list
    // must have a single type, the type of kMax and kMin.
    for (std::int64_t preset : {std::int64_t {0}, std::int64_t {101}, std::int64_t {-1}, kMax, kMin}) {
        EXPECT_EQ(failureKind([&] { sony.recallPreset(preset, sonyAt(camera.port())); }), PTZError::Kind::invalidPreset);
        EXPECT_EQ(failureKind([&] { sony.storePreset(preset, sonyAt(camera.port())); }), PTZError::Kind::invalidPreset);
    }
    EXPECT_TRUE(camera.requests().empty());
}

TEST(SonyCGITransport, ReplyStatusDecidesTheOutcome)
{
    FakeSonyCamera camera;
    // An empty kind means success, which covers the whole 2xx range, unknown codes such as 299
    // included. 401 and 403 are told apart from other failures, and a redirect counts as a bad
    // response.
    const std::pair<const char*, std::optional<PTZError::Kind>> cases[] = {
        {"200 OK", std::nullopt},
        {"204 No Content", std::nullopt},
        {"299 Whatever", std::nullopt},
        {"401 Unauthorized", PTZError::Kind::notAuthorised},
        {"403 Forbidden", PTZError::Kind::notAuthorised},
        {"404 Not Found", PTZError::Kind::badResponse},
        {"500 Internal Server Error", PTZError::Kind::badResponse},
        {"302 Found", PTZError::Kind::badResponse},
    };
    for (auto [line, kind] : cases) {
        // Each case sends the same "Error" body, so the outcome can differ only through the status
        // line.
        camera.setScript(status(line, "Error"));
        auto move = [&] { sony.drive(PTZAxis::zoom, 1, sonyAt(camera.port())); };
        if (kind)
            EXPECT_EQ(failureKind(move), *kind) << line;
        else
            EXPECT_NO_THROW(move()) << line;
    }
}

TEST(SonyCGITransport, TransportFailuresPassUnchangedAndUnusableAddressesAreRefusedAsSuch)
{
    try {
        sony.drivePanTilt(1, 0, sonyAt(closedPort()));
        ADD_FAILURE() << "no failure";
    } catch (const PTZError& error) {
        EXPECT_EQ(error.kind(), PTZError::Kind::transportFailure);
        EXPECT_STREQ(error.what(), "Could not connect to the server.");
    }
    for (auto camera : {sonyAt("127.0.0.1", 70000), sonyAt("127.0.0.1", 0), sonyAt("bad host", 80)}) {
        EXPECT_EQ(failureKind([&] { sony.drive(PTZAxis::pan, 1, camera); }), PTZError::Kind::invalidHost);
        // Without a starting position the first request would be the inquiry, so this shows that
        // the inquiry refuses a bad address with the same error as a command does.
        EXPECT_EQ(failureKind([&] { sony.stepFocus(std::nullopt, 1, camera); }), PTZError::Kind::invalidHost);
        EXPECT_FALSE(sony.probe(camera, 1s));
    }
}

TEST(SonyCGITransport, OneTouchFocusStopsWhenThePressFails)
{
    FakeSonyCamera camera(std::nullopt, status("500 Internal Server Error"));
    EXPECT_EQ(failureKind([&] { sony.send(CameraCommand::oneTouchFocus(), sonyAt(camera.port())); }),
              PTZError::Kind::badResponse);
    // The camera lists the press as accepted although the reply was 500. The release is missing
    // because the exception from the press ends the operation.
    EXPECT_EQ(camera.accepted(), std::vector<std::string> {"/command/ptzf.cgi?FocusPushAFMF=press"});
}

TEST(SonyCGITransport, AddressesAndReferer)
{
    // Port 80 and no port give the same text, without a port number. The two functions differ on
    // bad input: url returns nothing for port 65536 or an empty host, while referer still joins
    // the parts it was given. The comma in "stop,0" stays unescaped.
    const std::tuple<std::string, std::optional<std::int64_t>, std::optional<std::string>, std::string> cases[] = {
        {"10.0.0.5", 8080, "http://10.0.0.5:8080/command/ptzf.cgi?ZoomMove=stop,0", "http://10.0.0.5:8080/index.html"},
        {"10.0.0.5", 80, "http://10.0.0.5/command/ptzf.cgi?ZoomMove=stop,0", "http://10.0.0.5/index.html"},
        {"10.0.0.5", std::nullopt, "http://10.0.0.5/command/ptzf.cgi?ZoomMove=stop,0", "http://10.0.0.5/index.html"},
        {"cam.local", 65535, "http://cam.local:65535/command/ptzf.cgi?ZoomMove=stop,0", "http://cam.local:65535/index.html"},
        {"10.0.0.5", 65536, std::nullopt, "http://10.0.0.5:65536/index.html"},
        {"", std::nullopt, std::nullopt, "http:///index.html"},
        {"a\r\nb", std::nullopt, std::nullopt, "http://a\r\nb/index.html"},
    };
    for (const auto& [host, port, url, referer] : cases) {
        EXPECT_EQ(SonyCGITransport::url(host, port, "/command/ptzf.cgi", {{"ZoomMove", "stop,0"}}), url) << host;
        EXPECT_EQ(SonyCGITransport::referer(host, port), referer) << host;
    }

    // The table covers just the static functions; this confirms that a real request carries the
    // header, including a port other than 80.
    FakeSonyCamera camera;
    sony.drive(PTZAxis::zoom, 0, sonyAt(camera.port()));
    auto request = camera.requests().at(0);
    EXPECT_EQ(request.header("Referer"),
              "http://127.0.0.1:" + std::to_string(camera.port()) + "/index.html");
}

TEST(SonyCGITransport, InquiryParsing)
{
    using Settings = SonyCGIInquiry::Settings;
    // Empty pieces between & signs are dropped, and so is a piece without =, such as "c". The
    // first = splits name from value, so "a=x=y" gives "x=y". The last of several equal names
    // wins. Values stay raw: %20 is not decoded, and a trailing line break remains part of the
    // value, which matters for the exact "enable" tests below.
    const std::pair<std::string, Settings> cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"&&a=1&&", {{"a", "1"}}},
        {"a=x=y&b=&c", {{"a", "x=y"}, {"b", ""}}},
        {"a=1&a=2", {{"a", "2"}}},
        {"=v&k=%20", {{"", "v"}, {"k", "%20"}}},
        {"Pmt=enable\r\n", {{"Pmt", "enable\r\n"}}},
        {"", {}},
    };
    for (const auto& [body, settings] : cases)
        EXPECT_EQ(SonyCGIInquiry::parse(body), settings) << body;

    // One sign is allowed, and after it the whole text must be hex digits: no 0x, no trailing
    // space, no second sign. 8000000000000000 is 2^63, one more than kMax, so it is refused
    // instead of turning negative, while the same digits with a minus sign are exactly kMin.
    const std::pair<std::string, std::optional<std::int64_t>> hex[] = {
        {"8000", 0x8000}, {"+ff", 255}, {"-10", -16}, {"FfFf", 0xFFFF}, {"", std::nullopt}, {"+", std::nullopt},
        {"+-1", std::nullopt}, {"0x10", std::nullopt}, {"12 ", std::nullopt}, {"7fffffffffffffff", kMax},
        {"8000000000000000", std::nullopt}, {"-8000000000000000", kMin},
    };
    for (const auto& [text, value] : hex)
        EXPECT_EQ(SonyCGIInquiry::hexInteger(text), value) << text;
    EXPECT_EQ(SonyCGIInquiry::decimalInteger("-9223372036854775808"), kMin);
    EXPECT_EQ(SonyCGIInquiry::decimalInteger("9223372036854775808"), std::nullopt);
    EXPECT_EQ(SonyCGIInquiry::decimalInteger("1a"), std::nullopt);
}

TEST(SonyCGITransport, FocusArithmetic)
{
    // A full step is 1500. The delta is held to -1..1, the step is rounded, and the result is held
    // to 0..0xFFFF. So 0x8000, or 32768, goes to 34268 with delta 1, and 5000 goes to 4625 with
    // delta -0.25. A delta of 0.0003 gives 0.45, which rounds to no movement. Starting from kMax
    // with delta 1 must end at 0xFFFF and not wrap.
    const std::tuple<std::int64_t, double, std::int64_t> cases[] = {
        {0x8000, 1, 34268}, {65000, 1, 0xFFFF}, {100, -0.5, 0}, {5000, 0.0003, 5000}, {5000, 2, 6500},
        {5000, -0.25, 4625}, {kMax, 1, 0xFFFF}, {kMin, -1, 0}, {kMax, -1, 0xFFFF}, {-70000, 1, 0},
    };
    for (auto [start, delta, target] : cases)
        EXPECT_EQ(SonyCGITransport::focusTarget(start, delta), target) << start << " " << delta;

    // Nothing is returned unless AbsoluteFocusPmt is exactly "enable", so a trailing line break is
    // enough to rule it out. Once it is enabled, a missing, empty or too large position falls back
    // to 0x8000. The position is read as hex: 1388 is 5000.
    const std::pair<std::string, std::optional<std::int64_t>> starts[] = {
        {"AbsoluteFocusPmt=enable&AbsoluteFocus=8000", 0x8000},
        {"AbsoluteFocusPmt=enable&AbsoluteFocus=1388", 5000},
        {"AbsoluteFocusPmt=enable", 0x8000},
        {"AbsoluteFocusPmt=enable&AbsoluteFocus=", 0x8000},
        {"AbsoluteFocusPmt=enable&AbsoluteFocus=fffffffffffffffffff", 0x8000},
        {"AbsoluteFocusPmt=disable&AbsoluteFocus=8000", std::nullopt},
        {"AbsoluteFocus=8000&AbsoluteFocusPmt=enable\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, start] : starts)
        EXPECT_EQ(SonyCGITransport::focusStart(SonyCGIInquiry::parse(body)), start) << body;
}

TEST(SonyCGITransport, FocusStepsAgainstTheCamera)
{
    FakeSonyCamera camera(std::nullopt, inquiryAnswer("AbsoluteFocusPmt=enable&AbsoluteFocus=8000"));
    const Camera target = sonyAt(camera.port());
    std::optional<std::int64_t> position;
    // The target 34268 is sent as 85dc. Positions go out as four lower-case hex digits, padded
    // with zeros, as the 0000 case below shows.
    EXPECT_EQ(sent(camera, [&] { position = sony.stepFocus(std::nullopt, 1, target); }),
              (std::vector<std::string> {"/command/inquiry.cgi?inq=ptzf", "/command/ptzf.cgi?AbsoluteFocus=85dc"}));
    EXPECT_EQ(position, 34268);
    // With the position kept, no inquiry; a step that rounds to nothing still sends the value.
    EXPECT_EQ(sent(camera, [&] { position = sony.stepFocus(5000, 0.0003, target); }),
              std::vector<std::string> {"/command/ptzf.cgi?AbsoluteFocus=1388"});
    EXPECT_EQ(position, 5000);
    EXPECT_EQ(sent(camera, [&] { position = sony.stepFocus(100, -0.5, target); }),
              std::vector<std::string> {"/command/ptzf.cgi?AbsoluteFocus=0000"});
    EXPECT_EQ(sent(camera, [&] { sony.stepFocus(65000, 1, target); }),
              std::vector<std::string> {"/command/ptzf.cgi?AbsoluteFocus=ffff"});
    // A delta of 0 (or NaN) sends nothing and hands `from` back.
    EXPECT_EQ(sent(camera, [&] {
                  EXPECT_EQ(sony.stepFocus(std::nullopt, 0, target), std::nullopt);
                  EXPECT_EQ(sony.stepFocus(7, 0, target), 7);
                  EXPECT_EQ(sony.stepFocus(7, NAN, target), 7);
              }),
              std::vector<std::string> {});
    // The generic drive steps from a fresh inquiry.
    EXPECT_EQ(sent(camera, [&] { sony.drive(PTZAxis::focus, -1, target); }),
              (std::vector<std::string> {"/command/inquiry.cgi?inq=ptzf", "/command/ptzf.cgi?AbsoluteFocus=7a24"}));

    for (auto body : {"AbsoluteFocusPmt=disable&AbsoluteFocus=8000", "AbsoluteFocus=8000&AbsoluteFocusPmt=enable\r\n"}) {
        camera.setScript(inquiryAnswer(body));
        // When the camera does not allow focus to be set, the step ends quietly after the inquiry:
        // no command is sent, nothing is thrown, and no position is returned.
        EXPECT_EQ(sent(camera, [&] { EXPECT_EQ(sony.stepFocus(std::nullopt, 1, target), std::nullopt); }),
                  std::vector<std::string> {"/command/inquiry.cgi?inq=ptzf"});
    }
    // An inquiry is stricter than a command: 204 passes as success for a command but is a bad
    // response here.
    for (auto line : {"500 Internal Server Error", "204 No Content"}) {
        camera.setScript(status(line, "AbsoluteFocusPmt=enable"));
        EXPECT_EQ(failureKind([&] { sony.stepFocus(std::nullopt, 1, target); }), PTZError::Kind::badResponse) << line;
    }
    // A byte that is not valid UTF-8 spoils the whole reply, so this fails instead of falling back
    // to 0x8000 as an unreadable number does.
    camera.setScript(status("200 OK", "AbsoluteFocusPmt=enable&AbsoluteFocus=\xff"));
    EXPECT_EQ(failureKind([&] { sony.stepFocus(std::nullopt, 1, target); }), PTZError::Kind::badResponse);
}

TEST(SonyCGITransport, IrisArithmetic)
{
    // The bounds may come in either order and are sorted. Parts of the range that are not numbers
    // are skipped, so "a,10,,20," leaves 10 and 20. Unless exactly two numbers remain, the range
    // becomes 0 to 65535. A missing or unreadable position becomes 32768, even outside the range,
    // and the position is not limited here: -5 stays -5. "Enable" with a capital does not count as
    // enabled.
    const std::pair<std::string, std::optional<IrisState>> states[] = {
        {"ExposureIrisPmt=enable&ExposureIris=2000&ExposureIrisRange=4000,0", IrisState {2000, {0, 4000}}},
        {"ExposureIrisPmt=enable&ExposureIris=-5&ExposureIrisRange=5000", IrisState {-5, {0, 65535}}},
        {"ExposureIrisPmt=enable&ExposureIrisRange=a,10,,20,", IrisState {32768, {10, 20}}},
        {"ExposureIrisPmt=enable&ExposureIris=x&ExposureIrisRange=1,2,3", IrisState {32768, {0, 65535}}},
        {"ExposureIrisPmt=enable&ExposureIris=99999999999999999999&ExposureIrisRange=-99999999999999999999,5",
         IrisState {32768, {0, 65535}}},
        {"ExposureIrisPmt=enable&ExposureIrisRange=-9223372036854775808,9223372036854775807",
         IrisState {32768, {kMin, kMax}}},
        {"ExposureIrisPmt=Enable&ExposureIris=1", std::nullopt},
        {"ExposureIris=1&ExposureIrisPmt=enable\r\n", std::nullopt},
    };
    for (const auto& [body, state] : states)
        EXPECT_EQ(SonyCGITransport::irisState(SonyCGIInquiry::parse(body)), state) << body;

    // The base step is 8 % of the range width, rounded and at least 1. It is multiplied by the
    // delta and rounded again, and the result is held within the range. For 0 to 4000 the base is
    // 320, so delta -0.5 takes 2000 to 1840. A start outside the range ends at the nearer bound:
    // -100 + 8 becomes 0.
    const std::tuple<IrisState, double, std::int64_t> steps[] = {
        {{2000, {0, 4000}}, 1, 2320},
        {{2000, {0, 4000}}, -0.5, 1840},
        {{3990, {0, 4000}}, 1, 4000},
        {{7, {7, 7}}, 0.4, 7},   // equal bounds: base 1, a small delta rounds to no step
        {{7, {7, 7}}, -1, 7},
        {{5, {0, 10}}, 0.5, 6},  // base round(0.8) = 1
        {{5, {0, 100}}, 0.4, 8}, // base 8, step round(3.2) = 3
        {{-100, {0, 100}}, 1, 0},
        {{kMax, {kMin, kMax}}, 1, kMax},
        {{kMin, {kMin, kMax}}, -1, kMin},
        {{kMax, {0, 10}}, -1, 10},
    };
    for (const auto& [state, delta, position] : steps)
        EXPECT_EQ(SonyCGITransport::irisTarget(state, delta), position) << state.position << " " << delta;
    // The widest range still gives a step of 8 % of its width.
    auto wide = SonyCGITransport::irisTarget({0, {kMin, kMax}}, 1);
    // The width is 2^64 - 1, too large for a signed 64-bit integer, and 8 % of it is about
    // 1.476e18. The check allows a band because floating-point arithmetic cannot give every digit
    // at this size.
    EXPECT_GT(wide, 1'470'000'000'000'000'000);
    EXPECT_LT(wide, 1'480'000'000'000'000'000);
}

TEST(SonyCGITransport, IrisStepsAgainstTheCamera)
{
    // The camera reports the range as 4000,0, so the returned state also shows that the bounds
    // were sorted.
    FakeSonyCamera camera(std::nullopt,
                          inquiryAnswer("ExposureIrisPmt=enable&ExposureIris=2000&ExposureIrisRange=4000,0"));
    const Camera target = sonyAt(camera.port());
    std::optional<IrisState> state;
    EXPECT_EQ(sent(camera, [&] { state = sony.stepIris(std::nullopt, 1, target); }),
              (std::vector<std::string> {"/command/inquiry.cgi?inq=imaging", "/command/imaging.cgi?ExposureIris=2320"}));
    EXPECT_EQ(state, (IrisState {2320, {0, 4000}}));
    // The state from the first step is passed back in, so no inquiry is made: 2320 - 320 is 2000.
    EXPECT_EQ(sent(camera, [&] { state = sony.stepIris(state, -1, target); }),
              std::vector<std::string> {"/command/imaging.cgi?ExposureIris=2000"});
    EXPECT_EQ(state, (IrisState {2000, {0, 4000}}));
    EXPECT_EQ(sent(camera, [&] { EXPECT_EQ(sony.stepIris(state, 0, target), state); }), std::vector<std::string> {});

    camera.setScript(inquiryAnswer("ExposureIrisPmt=disable"));
    // As with focus, a camera that does not allow iris setting gets the inquiry and no command,
    // and drive does not throw.
    EXPECT_EQ(sent(camera, [&] { sony.drive(PTZAxis::iris, 1, target); }),
              std::vector<std::string> {"/command/inquiry.cgi?inq=imaging"});
}

TEST(SonyCGITransport, DriveStepGoesOnFromTheKeptPositionUntilAZero)
{
    // One answer for both inquiries.
    auto answers = inquiryAnswer("AbsoluteFocusPmt=enable&AbsoluteFocus=8000&"
                                 "ExposureIrisPmt=enable&ExposureIris=2000&ExposureIrisRange=0,4000");
    FakeSonyCamera camera(std::nullopt, answers);
    const Camera target = sonyAt(camera.port());
    SonyCGITransport stepper(HTTPClient::palomirControl(), [](const Camera&) { return std::nullopt; });
    // Steps go through driveStep, which takes no position from the caller. Whether an inquiry
    // shows up among the sent requests therefore tells if a position was kept.
    auto step = [&](PTZAxis axis, double value) { return sent(camera, [&] { stepper.driveStep(axis, value, target); }); };

    // 0.3 of 1500 is 450, so 32768 becomes 33218, which is 81c2. For iris, 0.3 of 320 is 96, so
    // 2000 becomes 2096.
    EXPECT_EQ(step(PTZAxis::focus, 0.3),
              (std::vector<std::string> {"/command/inquiry.cgi?inq=ptzf", "/command/ptzf.cgi?AbsoluteFocus=81c2"}));
    EXPECT_EQ(step(PTZAxis::iris, 0.3), (std::vector<std::string> {"/command/inquiry.cgi?inq=imaging",
                                                                   "/command/imaging.cgi?ExposureIris=2096"}));
    // A failed step keeps the position it started from.
    camera.setScript(status("500 Internal Server Error"));
    EXPECT_EQ(failureKind([&] { stepper.driveStep(PTZAxis::focus, 0.3, target); }), PTZError::Kind::badResponse);
    camera.setScript(answers);
    // 33218 + 450 is 33668, or 8384. Had the failed step moved the kept position, this would send
    // 8546 instead.
    EXPECT_EQ(step(PTZAxis::focus, 0.3), std::vector<std::string> {"/command/ptzf.cgi?AbsoluteFocus=8384"});
    // A zero forgets only its own axis.
    EXPECT_EQ(step(PTZAxis::focus, 0), std::vector<std::string> {});
    // Iris still goes on from 2096 without an inquiry, although focus was reset just before.
    EXPECT_EQ(step(PTZAxis::iris, -0.3), std::vector<std::string> {"/command/imaging.cgi?ExposureIris=2000"});
    // The fresh inquiry reports 8000 again, so the step gives 32768 - 450 = 32318, or 7e3e. A
    // position left over from before the zero would have given 81c2.
    EXPECT_EQ(step(PTZAxis::focus, -0.3),
              (std::vector<std::string> {"/command/inquiry.cgi?inq=ptzf", "/command/ptzf.cgi?AbsoluteFocus=7e3e"}));
    // Any other axis is a plain drive.
    EXPECT_EQ(step(PTZAxis::zoom, 0), std::vector<std::string> {"/command/ptzf.cgi?ZoomMove=stop,0"});
}

TEST(SonyCGITransport, IdentifyAndProbe)
{
    FakeSonyCamera camera;
    // A reply with settings but no ModelName gets the general name "Sony camera", and an empty
    // ModelName is returned as an empty string. When the name occurs twice the first one counts,
    // unlike in SonyCGIInquiry::parse, where the last one wins. Text without any setting, invalid
    // UTF-8, or a status other than 200 gives no model.
    const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
        {"200 OK", "ModelName=ABC-1&CGIVersion=2.0", "ABC-1"},
        {"200 OK", "CGIVersion=2.0&Foo=1", "Sony camera"},
        {"200 OK", "ModelName=&X=1", ""},
        {"200 OK", "X=1&ModelName=SRG-300H&ModelName=Other", "SRG-300H"},
        {"200 OK", "Hello", std::nullopt},
        {"200 OK", "ModelName=\xff", std::nullopt},
        {"401 Unauthorized", "ModelName=ABC-1", std::nullopt},
        {"204 No Content", "", std::nullopt},
    };
    for (const auto& [line, body, model] : cases) {
        camera.setScript(status(line, body));
        EXPECT_EQ(SonyCGITransport::identify("127.0.0.1", camera.port(), std::nullopt, HTTPClient::palomirControl(), 1s),
                  model) << body;
        // probe must agree with identify on whether a camera is there, so an empty model name
        // still counts as found.
        EXPECT_EQ(sony.probe(sonyAt(camera.port()), 1s), model.has_value()) << body;
    }
    // The first recorded request came from identify in the first case, before any probe.
    auto request = camera.requests().at(0);
    EXPECT_EQ(request.target, "/command/inquiry.cgi?inq=system");
    EXPECT_EQ(request.header("Referer"), "http://127.0.0.1:" + std::to_string(camera.port()) + "/index.html");

    // A refused connection and an unusable port both come back as no model, without an exception.
    EXPECT_EQ(SonyCGITransport::identify("127.0.0.1", closedPort(), std::nullopt, HTTPClient::palomirControl(), 1s),
              std::nullopt);
    EXPECT_EQ(SonyCGITransport::identify("127.0.0.1", 0, std::nullopt, HTTPClient::palomirControl(), 1s), std::nullopt);
}

TEST(SonyCGITransport, IdentifyGivesUpAfterItsTimeout)
{
    // An empty string from the script means that no reply is sent, so the timeout is what ends the
    // call.
    FakeSonyCamera silent(std::nullopt, [](const Request&) { return std::string(); });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(SonyCGITransport::identify("127.0.0.1", silent.port(), std::nullopt, HTTPClient::palomirControl(), 0.2s),
              std::nullopt);
    auto elapsed = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the call waited and did not fail at once. It sits 10 ms under the
    // limit to leave room for timer differences, and the upper bound is wide to allow for a busy
    // machine.
    EXPECT_GE(elapsed, 190ms);
    EXPECT_LT(elapsed, 1900ms);
}

TEST(SonyCGITransport, CaptureStillWantsAJPEG)
{
    MemorySecretScope secrets;
    FakeSonyCamera camera;
    const std::string jpeg = "\xFF\xD8\xFF\xE0rest";
    // The body must begin with FF D8 FF and hold at least a fourth byte, which may differ: E0 and
    // DB both pass. Three bytes alone are refused, and so is a proper picture sent with a 404.
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"200 OK", jpeg, true},
        {"200 OK", "\xFF\xD8\xFF\xDB", true},
        {"200 OK", "\xFF\xD8\xFF", false},
        {"200 OK", "<html><body>Not a picture</body></html>", false},
        {"404 Not Found", jpeg, false},
    };
    for (const auto& [line, body, picture] : cases) {
        camera.setScript(status(line, body));
        auto still = SonyCGITransport::captureStill(sonyAt(camera.port()));
        // This must stop the test on a mismatch, because the code below reads through still, which
        // may be empty.
        ASSERT_EQ(still.has_value(), picture) << body;
        if (picture) {
            EXPECT_EQ(std::string(still->begin(), still->end()), body);
        }
    }
    EXPECT_EQ(camera.requests().at(0).target, "/oneshotimage1");
    // Connection failures and bad ports also give an empty result, so a caller has one case to
    // handle.
    EXPECT_EQ(SonyCGITransport::captureStill(sonyAt(closedPort())), std::nullopt);
    EXPECT_EQ(SonyCGITransport::captureStill(sonyAt("127.0.0.1", 99999)), std::nullopt);
}

TEST(SonyCGITransport, TraceLines)
{
    // Inquiries get readable text, which is traced in full, and commands get three bytes that are
    // not text, which are traced as a length.
    FakeSonyCamera camera(std::nullopt, [](const Request& request) {
        if (request.target.rfind("/command/inquiry.cgi", 0) == 0)
            return LoopbackHTTPServer::reply("200 OK", "AbsoluteFocusPmt=enable&AbsoluteFocus=8000");
        return LoopbackHTTPServer::reply("200 OK", "\xff\xfe\x01");
    });
    const Camera target = sonyAt(camera.port());
    const std::string base = "http://127.0.0.1:" + std::to_string(camera.port()) + "/command/";
    // Covers a plain command, an inquiry followed by a command, and an inquiry that cannot
    // connect. The closed port is picked inside the lambda, so its number is not known to the
    // checks below.
    auto run = [&] {
        testing::internal::CaptureStderr();
        sony.drive(PTZAxis::zoom, 0, target);
        sony.stepFocus(std::nullopt, 1, target);
        EXPECT_THROW(sony.stepIris(std::nullopt, 1, sonyAt(closedPort())), PTZError);
        return testing::internal::GetCapturedStderr();
    };
    {
        TraceSwitch off(false);
        EXPECT_EQ(run(), "");
    }
    TraceSwitch on(true);
    auto text = run();
    // Cuts off the lines for the refused inquiry. The trailing space in the search text matters:
    // it keeps SONY-INQ-RESP and SONY-INQ-FAILED from matching, so the last match is the start of
    // that inquiry.
    auto refused = text.substr(text.rfind("SONY-INQ "));
    // Since refused is itself taken from text, this comparison proves only what comes before it.
    // The two checks after it cover the refused part, leaving its port open.
    EXPECT_EQ(text, "SONY-REQ " + base + "ptzf.cgi?ZoomMove=stop,0\n"
                    "SONY-RESP status=200 body=<3 bytes>\n"
                    "SONY-INQ " + base + "inquiry.cgi?inq=ptzf\n"
                    "SONY-INQ-RESP AbsoluteFocusPmt=enable&AbsoluteFocus=8000\n"
                    "SONY-REQ " + base + "ptzf.cgi?AbsoluteFocus=85dc\n"
                    "SONY-RESP status=200 body=<3 bytes>\n" + refused);
    EXPECT_EQ(refused.find("SONY-INQ http://127.0.0.1:"), 0u);
    EXPECT_NE(refused.find("/command/inquiry.cgi?inq=imaging\nSONY-INQ-FAILED http://127.0.0.1:"), std::string::npos);
}
