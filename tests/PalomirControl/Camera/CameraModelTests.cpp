/*
 * Pins the text and JSON forms of the camera value types, along with their equality and defaults,
 * without any network. UUID, CameraProtocol and CameraVideo come first on their own, then Camera,
 * which holds all three and is read and written as JSON. Decoding is strict about the type of a
 * known key, but lenient about missing optional keys and unknown ones. The command and error types
 * at the end are checked for equality, and the errors for their exact sentences.
 */
#include "Camera/Camera.h"
#include "Camera/CameraCommand.h"
#include "Camera/PTZError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace palomir;
using nlohmann::json;

namespace {

// Written in upper case because that is the form UUID::string() gives back, so it can be compared
// directly with decoded and encoded ids.
constexpr const char* kID = "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8";

// json::parse throws on malformed text, so an empty result here means the text was valid JSON that
// Camera refused.
std::optional<Camera> decode(const std::string& text)
{
    return Camera::fromJSON(json::parse(text));
}

} // namespace

TEST(UuidTest, TextFormIsStrictAndUpperCase)
{
    auto id = UUID::parse("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->string(), kID);
    EXPECT_EQ(UUID::parse(kID), id);
    // Refused in turn: empty text, missing dashes, braces, a G that is no hex digit, a '+' in
    // place of a dash, and a trailing space.
    for (const char* bad : {"", "6F1C2A3B4D5E4F60817293A4B5C6D7E8", "{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}",
                            "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7EG", "6F1C2A3B-4D5E-4F60-8172+93A4B5C6D7E8",
                            "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8 "})
        EXPECT_FALSE(UUID::parse(bad)) << bad;

    auto a = UUID::random(), b = UUID::random();
    EXPECT_NE(a, b);
    // Eight digits, a dash, four digits and a dash take up indexes 0 to 13, so index 14 is the
    // first digit of the third group, where a UUID keeps its version.
    EXPECT_EQ(a.string()[14], '4'); // version 4
    EXPECT_EQ(UUID::parse(a.string()), a);
}

TEST(CameraProtocolTest, TableOfProtocols)
{
    struct Row {
        CameraProtocol protocol;
        const char* raw;
        const char* caseName;
        const char* title;
        std::int64_t port;
        int intervalMs;
        std::optional<std::string> rtsp;
    };
    // The rows stand in the order of allCases(), which the loop compares index by index; a new
    // protocol needs its row at the same position. The host is an IPv6 literal already in
    // brackets, to show that rtspURL puts it into the address unchanged.
    const Row rows[] = {
        {CameraProtocol::panasonicAW, "panasonic_aw", "panasonicAW", "Panasonic AW", 80, 40, "rtsp://[fe80::1]/MediaInput/h264/stream_1"},
        {CameraProtocol::viscaIP, "visca_ip", "viscaIP", "VISCA over IP", 52381, 20, std::nullopt},
        {CameraProtocol::sonyCGI, "sony_cgi", "sonyCGI", "Sony (HTTP CGI)", 80, 40, "rtsp://[fe80::1]/video1"},
        {CameraProtocol::onvif, "onvif", "onvif", "ONVIF", 80, 100, std::nullopt},
    };
    // Must be an ASSERT: the loop indexes allCases() by row number and would run past its end if
    // it were shorter.
    ASSERT_EQ(CameraProtocol::allCases().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(CameraProtocol::allCases()[i], row.protocol);
        EXPECT_EQ(row.protocol.rawValue(), row.raw);
        EXPECT_EQ(row.protocol.caseName(), row.caseName);
        EXPECT_EQ(row.protocol.title(), row.title);
        EXPECT_EQ(row.protocol.defaultPort(), row.port);
        EXPECT_EQ(row.protocol.minimumCommandInterval().count(), row.intervalMs);
        EXPECT_EQ(row.protocol.rtspURL("[fe80::1]"), row.rtsp);
        EXPECT_EQ(CameraProtocol::fromRawValue(row.raw), row.protocol);
    }
    // Raw values and axis names are matched with their exact letter case, and an empty string
    // names no protocol.
    EXPECT_FALSE(CameraProtocol::fromRawValue("Panasonic_AW"));
    EXPECT_FALSE(CameraProtocol::fromRawValue(""));
    EXPECT_EQ(ptzAxisNamed("iris"), PTZAxis::iris);
    EXPECT_FALSE(ptzAxisNamed("Pan"));
}

TEST(CameraVideoTest, DescriptionsNameTheCaseAndItsValue)
{
    EXPECT_EQ(CameraVideo::builtIn().description(), "builtIn");
    EXPECT_EQ(CameraVideo::channel(3).description(), "channel(3)");
    EXPECT_EQ(CameraVideo::device("usb-1").description(), "device(\"usb-1\")");
    EXPECT_EQ(CameraVideo::rtsp().description(), "rtsp");
    EXPECT_EQ(CameraVideo::ndi().description(), "ndi");
    EXPECT_EQ(CameraVideo::none().description(), "none");
}

TEST(CameraTest, ResolvedPortAndOrientation)
{
    Camera camera{.name = "A", .host = "10.0.0.2", .protocolKind = CameraProtocol::viscaIP};
    // No port is set yet, so the protocol's default is used and changes along with the protocol
    // below. Once set, the camera's own port wins, and 0 counts as set.
    EXPECT_EQ(camera.resolvedPort(), 52381);
    camera.protocolKind = CameraProtocol::onvif;
    EXPECT_EQ(camera.resolvedPort(), 80);
    camera.port = 8080;
    EXPECT_EQ(camera.resolvedPort(), 8080);
    camera.port = 0; // not validated here
    EXPECT_EQ(camera.resolvedPort(), 0);

    EXPECT_EQ(camera.orient(0.5, PTZAxis::pan), 0.5);
    // Only the sign of a listed axis flips: tilt turns 0.5 into -0.5 while pan keeps its value.
    camera.invertedAxes = {PTZAxis::tilt};
    EXPECT_EQ(camera.orient(0.5, PTZAxis::pan), 0.5);
    EXPECT_EQ(camera.orient(0.5, PTZAxis::tilt), -0.5);
}

TEST(CameraTest, EqualityComparesEveryField)
{
    Camera a{.id = *UUID::parse(kID), .name = "A", .host = "h", .invertedAxes = {PTZAxis::pan, PTZAxis::zoom}};
    Camera b = a;
    // The same axes in another order must still be equal, since a std::set keeps its elements
    // sorted.
    b.invertedAxes = {PTZAxis::zoom, PTZAxis::pan};
    EXPECT_EQ(a, b);
    b.id = UUID::random();
    EXPECT_NE(a, b);
    // Copied afresh before the next change, so that each inequality below comes from a single
    // field.
    b = a;
    b.port = 80;
    EXPECT_NE(a, b);
    b = a;
    b.video = CameraVideo::channel(0);
    EXPECT_NE(a, b);
}

TEST(CameraTest, JSONDecodingCases)
{
    // An empty check means the decoding must fail.
    using Check = std::function<void(const Camera&)>;
    const std::string base = R"("name": "Cam", "host": "10.0.0.2")";
    // Adds the extra members to a camera that already has its required name and host, so a row
    // that fails does so because of what it adds.
    auto with = [&](const std::string& extra) { return "{" + base + (extra.empty() ? "" : ", " + extra) + "}"; };
    // Optional keys may be missing or null and then take their defaults, while a value of the
    // wrong type fails the whole camera. A port must be an integer but is not range checked: 70000
    // and -1 pass, 80.5 fails, and 18446744073709551615 fails as it is too large for a signed
    // 64-bit integer. A video needs exactly one known case: "ndi" beside "extra" passes, "ndi"
    // beside "channel" does not. Unknown camera keys are ignored, so "protocol" leaves
    // protocolKind at its default.
    const std::pair<std::string, Check> cases[] = {
        {with(""), [](const Camera& c) {
             EXPECT_EQ(c.name, "Cam");
             EXPECT_EQ(c.protocolKind, CameraProtocol::panasonicAW);
             EXPECT_FALSE(c.port || c.streamURL || c.username);
             EXPECT_TRUE(c.invertedAxes.empty());
             EXPECT_TRUE(c.video.isBuiltIn());
         }},
        {with(R"("id": "6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8")"), [](const Camera& c) { EXPECT_EQ(c.id.string(), kID); }},
        {with(R"("id": null, "port": null, "streamURL": null, "username": null, "invertedAxes": null, "video": null)"),
         [](const Camera& c) { EXPECT_TRUE(c.video.isBuiltIn() && !c.port && !c.username); }},
        {with(R"("id": "not-a-uuid")"), {}},
        {with(R"("id": 5)"), {}},
        {R"({"host": "h"})", {}},
        {R"({"name": null, "host": "h"})", {}},
        {R"({"name": "n", "host": 7})", {}},
        {with(R"("protocolKind": "sony_cgi")"), [](const Camera& c) { EXPECT_EQ(c.protocolKind, CameraProtocol::sonyCGI); }},
        {with(R"("protocolKind": "SONY_CGI")"), {}},
        {with(R"("protocolKind": "rtmp")"), {}},
        {with(R"("port": 70000)"), [](const Camera& c) { EXPECT_EQ(c.port, 70000); }},
        {with(R"("port": -1)"), [](const Camera& c) { EXPECT_EQ(c.port, -1); }},
        {with(R"("port": "80")"), {}},
        {with(R"("port": 80.5)"), {}},
        {with(R"("port": 18446744073709551615)"), {}},
        {with(R"("username": 3)"), {}},
        {with(R"("streamURL": "rtsp://x/y", "username": "admin")"), [](const Camera& c) {
             EXPECT_EQ(c.streamURL, "rtsp://x/y");
             EXPECT_EQ(c.username, "admin");
         }},
        {with(R"("invertedAxes": ["pan", "iris", "pan"])"),
         [](const Camera& c) { EXPECT_EQ(c.invertedAxes, (std::set<PTZAxis>{PTZAxis::pan, PTZAxis::iris})); }},
        {with(R"("invertedAxes": ["roll"])"), {}},
        {with(R"("invertedAxes": "pan")"), {}},
        {with(R"("video": {"channel": {"_0": 2}})"), [](const Camera& c) { EXPECT_EQ(c.video, CameraVideo::channel(2)); }},
        {with(R"("video": {"device": {"_0": "usb-3"}})"), [](const Camera& c) { EXPECT_EQ(c.video, CameraVideo::device("usb-3")); }},
        {with(R"("video": {"ndi": {}, "extra": 1})"), [](const Camera& c) { EXPECT_EQ(c.video, CameraVideo::ndi()); }},
        {with(R"("video": {"rtsp": {"_0": 9}})"), [](const Camera& c) { EXPECT_EQ(c.video, CameraVideo::rtsp()); }},
        {with(R"("video": {"channel": {"_0": 2}, "ndi": {}})"), {}},
        {with(R"("video": {})"), {}},
        {with(R"("video": {"channel": {}})"), {}},
        {with(R"("video": {"channel": {"_0": "2"}})"), {}},
        {with(R"("video": {"device": {"_0": 4}})"), {}},
        {with(R"("video": {"none": []})"), {}},
        {with(R"("video": "builtIn")"), {}},
        {with(R"("protocol": "visca_ip", "password": "x")"), [](const Camera& c) { EXPECT_EQ(c.protocolKind, CameraProtocol::panasonicAW); }},
    };
    for (const auto& [text, check] : cases) {
        SCOPED_TRACE(text);
        auto camera = decode(text);
        // An empty std::function converts to false, so this one line covers both kinds of row. As
        // an ASSERT it also keeps check from reading a camera that was not decoded.
        ASSERT_EQ(camera.has_value(), static_cast<bool>(check));
        if (check)
            check(*camera);
    }
    // Valid JSON that is not an object is refused too.
    EXPECT_FALSE(Camera::fromJSON(json::array()));
    EXPECT_NE(decode(with(""))->id, decode(with(""))->id) << "a camera without id gets a fresh one each time";
}

TEST(CameraTest, JSONEncodingRoundTripsAndLeavesOutUnsetOptionals)
{
    Camera plain{.id = *UUID::parse(kID), .name = "A", .host = "h"};
    auto encoded = plain.toJSON();
    // Port, streamURL and username are unset and have no key at all, not even a null. The empty
    // axis set and the default video are still written out.
    EXPECT_EQ(encoded, json::parse(R"({"id": ")" + std::string(kID) + R"(", "name": "A", "host": "h",
        "protocolKind": "panasonic_aw", "invertedAxes": [], "video": {"builtIn": {}}})"));

    // Port 99999 and channel -3 are out of the ordinary on purpose: neither writing nor reading
    // may clamp or reject them.
    Camera full{.id = UUID::random(), .name = "B", .host = "cam.local", .protocolKind = CameraProtocol::viscaIP,
                .port = 99999, .streamURL = "rtsp://s", .username = "u",
                .invertedAxes = {PTZAxis::focus, PTZAxis::tilt}, .video = CameraVideo::channel(-3)};
    EXPECT_EQ(Camera::fromJSON(full.toJSON()), full);
    EXPECT_EQ(full.toJSON()["video"], json::parse(R"({"channel": {"_0": -3}})"));

    // The cases that the channel check above leaves over. Those without a value are written as an
    // empty object, so each text must decode back to the same case.
    const std::pair<CameraVideo, const char*> videos[] = {
        {CameraVideo::builtIn(), R"({"builtIn": {}})"}, {CameraVideo::device("d"), R"({"device": {"_0": "d"}})"},
        {CameraVideo::rtsp(), R"({"rtsp": {}})"}, {CameraVideo::ndi(), R"({"ndi": {}})"}, {CameraVideo::none(), R"({"none": {}})"},
    };
    for (const auto& [video, text] : videos) {
        EXPECT_EQ(video.toJSON(), json::parse(text));
        EXPECT_EQ(CameraVideo::fromJSON(json::parse(text)), video);
    }
}

TEST(CameraCommandTest, EqualByCaseAndFlag)
{
    EXPECT_EQ(CameraCommand::autoFocus(true), CameraCommand::autoFocus(true));
    EXPECT_NE(CameraCommand::autoFocus(true), CameraCommand::autoFocus(false));
    // Both carry true, so only the case can tell them apart.
    EXPECT_NE(CameraCommand::autoFocus(true), CameraCommand::autoExposure(true));
    EXPECT_EQ(CameraCommand::oneTouchFocus(), CameraCommand::oneTouchFocus());
}

TEST(PTZErrorTest, Sentences)
{
    // Values go into the sentence as they are: an empty host leaves a leading space, and a
    // negative preset is printed with its sign. A transport failure is its own sentence, so empty
    // text stays empty. An unsupported protocol is named by its title, "ONVIF", not by its raw
    // value.
    const std::pair<PTZError, std::string> rows[] = {
        {PTZError::invalidHost(""), " is not a usable camera address."},
        {PTZError::invalidHost("cam"), "cam is not a usable camera address."},
        {PTZError::invalidPreset(0), "Preset 0 is outside the range this camera accepts."},
        {PTZError::invalidPreset(-12), "Preset -12 is outside the range this camera accepts."},
        {PTZError::unsupportedProtocol(CameraProtocol::onvif), "ONVIF does not support that command."},
        {PTZError::transportFailure(""), ""},
        {PTZError::transportFailure("Connection refused."), "Connection refused."},
        {PTZError::notAuthorised(), "The camera rejected the user name or password."},
        {PTZError::badResponse(), "The camera did not answer as expected."},
    };
    for (const auto& [error, sentence] : rows) {
        EXPECT_EQ(error.errorDescription(), sentence);
        // what() returns a C string, so STREQ compares the characters; EXPECT_EQ would compare
        // pointers.
        EXPECT_STREQ(error.what(), sentence.c_str());
    }
    EXPECT_EQ(PTZError::invalidPreset(3), PTZError::invalidPreset(3));
    EXPECT_FALSE(PTZError::invalidPreset(3) == PTZError::invalidPreset(4));
    // The same text in two different cases must not be equal.
    EXPECT_FALSE(PTZError::transportFailure("x") == PTZError::invalidHost("x"));
}
