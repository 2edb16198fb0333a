#include "Media/RTSPAddress.h"
#include "Media/RTSPInterleavedFrame.h"
#include "Media/RTSPReply.h"
#include "Media/RTSPRequest.h"
#include "Net/HTTPAuthorisation.h"

#include <gtest/gtest.h>

#include <regex>
#include <tuple>

namespace palomir {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::optional<RTSPReply> take(std::vector<std::uint8_t>& buffer)
{
    std::size_t consumed = 0;
    auto reply = RTSPReply::take(buffer, consumed);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
    return reply;
}

TEST(RTSPReply, WaitsForTheWholeHeadAndBody)
{
    auto buffer = bytes("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 5\r\n");
    EXPECT_FALSE(take(buffer));
    const auto more = bytes("\r\nab");
    buffer.insert(buffer.end(), more.begin(), more.end());
    EXPECT_FALSE(take(buffer));
    EXPECT_EQ(buffer.size(), 49u) << "an incomplete reply stays in the buffer";
    const auto rest = bytes("cdeRTSP/1.0 404 Nope\r\n\r\n");
    buffer.insert(buffer.end(), rest.begin(), rest.end());
    auto first = take(buffer);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "abcde");
    auto second = take(buffer);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 404);
    EXPECT_FALSE(second->body);
    EXPECT_TRUE(buffer.empty());
}

TEST(RTSPReply, ReadsHeadersAndContentLength)
{
    struct Case {
        std::string head;
        std::size_t consumed;
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {"RTSP/1.0 200 OK\r\ncontent-LENGTH: 2\r\n\r\nxyz", 40, "xy"},
        {"RTSP/1.0 200 OK\r\nContent-Length: two\r\n\r\nxyz", 40, std::nullopt},
        {"RTSP/1.0 200 OK\r\nContent-Length: -4\r\n\r\nxyz", 39, std::nullopt},
        {"RTSP/1.0 200 OK\r\nContent-Length: +1\r\n\r\nxyz", 40, "x"},
        {"RTSP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nxyz", 60, std::nullopt},
    };
    for (const auto& c : cases) {
        auto buffer = bytes(c.head);
        std::size_t consumed = 0;
        const auto reply = RTSPReply::take(buffer, consumed);
        ASSERT_TRUE(reply) << c.head;
        EXPECT_EQ(consumed, c.consumed) << c.head;
        EXPECT_EQ(reply->body, c.body) << c.head;
    }
    auto buffer = bytes("RTSP/1.0 401 Unauthorized\r\nNoColonHere\r\nX-Thing : a:b \r\n"
                        "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n");
    const auto reply = take(buffer);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("x-thing"), "a:b");
    EXPECT_EQ(reply->header("www-authenticate"), "Basic realm=\"r\"");
    EXPECT_EQ(reply->challenges, (std::vector<std::string> {"Digest realm=\"r\", nonce=\"n\"", "Basic realm=\"r\""}));
    EXPECT_EQ(reply->headers.size(), 2u);
}

TEST(RTSPReply, RefusesStatusLinesThatAreNoReply)
{
    for (const std::string head : {"RTSP/1.0\r\n\r\n", "RTSP/1.0 OK 200\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n",
                                   "GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 3\r\n\r\n"}) {
        std::size_t consumed = 7;
        EXPECT_FALSE(RTSPReply::take(bytes(head), consumed)) << head;
        EXPECT_EQ(consumed, 0u);
        EXPECT_EQ(RTSPReply::foreignMessageLength(bytes(head)), head.size()) << head;
    }
    const auto request = bytes("SET_PARAMETER rtsp://x RTSP/1.0\r\nContent-Length: 4\r\n\r\nab");
    EXPECT_EQ(RTSPReply::foreignMessageLength(request), 0u) << "its body is not complete";
    EXPECT_EQ(RTSPReply::foreignMessageLength(bytes("RTSP/1.0 200 OK\r\n\r\n")), 0u);
    EXPECT_EQ(RTSPReply::foreignMessageLength(bytes("$\x00\x00\x01\r\n\r\n")), 0u);
}

TEST(RTSPReply, SessionAndInterleavedChannel)
{
    EXPECT_EQ(RTSPReply::sessionID("12345678;timeout=60"), "12345678");
    EXPECT_EQ(RTSPReply::sessionID(";;abc;timeout=60"), "abc");
    EXPECT_EQ(RTSPReply::sessionID(";;"), std::nullopt);
    const std::pair<std::string, std::optional<std::uint8_t>> transports[] = {
        {"RTP/AVP/TCP;unicast;interleaved=4-5", 4},
        {"RTP/AVP/TCP; INTERLEAVED=0-1;interleaved=6-7", 0},
        {"RTP/AVP/TCP;unicast;interleaved=300-301", std::nullopt},
        {"RTP/AVP/TCP;unicast", std::nullopt},
        {"RTP/AVP/TCP;interleaved=", std::nullopt},
    };
    for (const auto& [value, channel] : transports)
        EXPECT_EQ(RTSPReply::interleavedChannel(value), channel) << value;
}

TEST(RTSPInterleavedFrame, CutsOnlyCompleteFrames)
{
    const auto stream = bytes(std::string("$\x02\x00\x03" "abc" "$\x01\x00\x00" "RTSP", 15));
    const auto first = RTSPInterleavedFrame::at(stream);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->channel, 2);
    EXPECT_EQ(first->length, 7u);
    EXPECT_EQ(std::string(first->payload.begin(), first->payload.end()), "abc");
    const auto empty = RTSPInterleavedFrame::at(std::span(stream).subspan(7));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length, 4u);
    EXPECT_FALSE(RTSPInterleavedFrame::at(std::span(stream).subspan(11))) << "a reply is no frame";
    EXPECT_FALSE(RTSPInterleavedFrame::at(std::span(stream).first(6))) << "split over two reads";
}

TEST(RTSPRequest, ExactTexts)
{
    EXPECT_EQ(RTSPRequest::exchange("SETUP", "rtsp://cam/s/trackID=1", 3, "ab12", "Basic eA==",
                                    {{"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}}),
              "SETUP rtsp://cam/s/trackID=1 RTSP/1.0\r\nCSeq: 3\r\nUser-Agent: Palomir\r\nSession: ab12\r\n"
              "Authorization: Basic eA==\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    EXPECT_EQ(RTSPRequest::exchange("OPTIONS", "rtsp://cam/s", 1, std::nullopt, std::nullopt, {}),
              "OPTIONS rtsp://cam/s RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Palomir\r\n\r\n");
    EXPECT_EQ(RTSPRequest::keepAlive("rtsp://cam/s", 9, "ab12", std::nullopt),
              "GET_PARAMETER rtsp://cam/s RTSP/1.0\r\nCSeq: 9\r\nSession: ab12\r\n\r\n");
    EXPECT_EQ(RTSPRequest::teardown("rtsp://cam/s", 10, "ab12"),
              "TEARDOWN rtsp://cam/s RTSP/1.0\r\nCSeq: 10\r\nSession: ab12\r\n\r\n");
}

TEST(RTSPAddress, ParsesHostAndPort)
{
    struct Case {
        std::string text;
        std::optional<std::string> host;
        std::optional<std::int64_t> port;
    };
    const Case cases[] = {
        {"rtsp://192.168.0.10/video1", "192.168.0.10", std::nullopt},
        {"rtsp://admin:pw@cam.local:8554/live?x=1", "cam.local", 8554},
        {"rtsp://127.0.0.47:22107/p@ss/live", "127.0.0.47", 22107},
        {"rtsp://op:p?s#s@cam:8554/x", "cam", 8554},
        {"rtsp://192.168.1.20/h264?user=op@site", "192.168.1.20", std::nullopt},
        {"rtsp://[fe80::1]:10554/x", "fe80::1", 10554},
        {"rtsp://cam:0/x", "cam", 0},
        {"rtsp://cam:70000/x", "cam", 70000},
        {"rtsp://cam:123456789012345678901234/x", "cam", 999'999},
        {"rtsp:///path", std::nullopt, std::nullopt},
        {"no address at all", std::nullopt, std::nullopt},
        {"rtsp://cam:port/x", std::nullopt, std::nullopt},
        {"192.168.0.10:554", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto address = RTSPAddress::parse(c.text);
        EXPECT_EQ(address.has_value(), c.host.has_value()) << c.text;
        if (address && c.host) {
            EXPECT_EQ(address->host, *c.host) << c.text;
            EXPECT_EQ(address->port, c.port) << c.text;
        }
    }
    EXPECT_EQ(RTSPAddress::parse("rtsp://cam/x")->portOrDefault(), 554);
    EXPECT_FALSE(RTSPAddress::parse("rtsp://cam:0/x")->hasValidPort());
    EXPECT_FALSE(RTSPAddress::parse("rtsp://cam:65536/x")->hasValidPort());
    EXPECT_TRUE(RTSPAddress::parse("rtsp://cam:65535/x")->hasValidPort());
}

TEST(RTSPAddress, RedactsUserAndPassword)
{
    const std::tuple<std::string, std::string, std::string> cases[] = {
        // address, redacted, without user-info
        {"rtsp://admin:hunter2@cam:554/video1", "rtsp://***@cam:554/video1", "rtsp://cam:554/video1"},
        {"rtsp://admin@cam/video1", "rtsp://***@cam/video1", "rtsp://cam/video1"},
        {"rtsp://cam/video1", "rtsp://cam/video1", "rtsp://cam/video1"},
        {"rtsp://op:p@ss?#@cam/video1", "rtsp://***@cam/video1", "rtsp://cam/video1"},
        // Only an '@' before the first '/' ends a sign-in: one in the path or query is where the
        // stream is. A log line still hides up to the last '@', in case a password held a '/'.
        {"rtsp://127.0.0.47:22107/p@ss/live", "rtsp://***@ss/live", "rtsp://127.0.0.47:22107/p@ss/live"},
        {"rtsp://192.168.1.20/live@main", "rtsp://***@main", "rtsp://192.168.1.20/live@main"},
        {"rtsp://cam/h264?user=op@site", "rtsp://***@site", "rtsp://cam/h264?user=op@site"},
        {"rtsp://admin:pa/ss@cam/video1", "rtsp://***@cam/video1", "rtsp://admin:pa/ss@cam/video1"},
        {"not an address @ all", "not an address @ all", "not an address @ all"},
    };
    for (const auto& [address, redacted, bare] : cases) {
        EXPECT_EQ(RTSPAddress::redacted(address), redacted) << address;
        EXPECT_EQ(RTSPAddress::withoutUserInfo(address), bare) << address;
    }
}

// The fields of a Digest Authorization value.
std::map<std::string, std::string> fields(const std::string& value)
{
    EXPECT_TRUE(value.starts_with("Digest username=\"")) << value;
    return HTTPAuthorisation::digestParameters(std::string_view(value).substr(6));
}

TEST(RTSPAuthorisation, Basic)
{
    auto auth = HTTPAuthorisation::answering({"Basic realm=\"cam\""}, {"admin", "secret"});
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->value("OPTIONS", "rtsp://cam"), "Basic YWRtaW46c2VjcmV0");
    EXPECT_EQ(HTTPAuthorisation::answering({"BASIC"}, {"admin", ""})->value("X", "y"), "Basic YWRtaW46");
    EXPECT_FALSE(HTTPAuthorisation::answering({"Bearer x"}, {"a", "b"}));
    EXPECT_FALSE(HTTPAuthorisation::answering({}, {"a", "b"}));
}

TEST(RTSPAuthorisation, DigestWithoutQopFollowsTheClassicFormula)
{
    auto auth = HTTPAuthorisation::answering({"Digest realm=\"IP Camera\", nonce=\"abc123\""}, {"admin", "pw"});
    ASSERT_TRUE(auth && auth->isDigest());
    const auto value = auth->value("DESCRIBE", "rtsp://cam/video1");
    const auto ha1 = HTTPAuthorisation::md5("admin:IP Camera:pw");
    const auto ha2 = HTTPAuthorisation::md5("DESCRIBE:rtsp://cam/video1");
    EXPECT_EQ(value, "Digest username=\"admin\", realm=\"IP Camera\", nonce=\"abc123\", uri=\"rtsp://cam/video1\", response=\""
                         + HTTPAuthorisation::md5(ha1 + ":abc123:" + ha2) + "\"");
    EXPECT_EQ(HTTPAuthorisation::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(RTSPAuthorisation, DigestIsComputedForEachRequest)
{
    auto auth = HTTPAuthorisation::answering(
        {"Digest realm=\"cam, inc\", nonce=\"n1\", qop=\"auth,auth-int\", opaque=\"op\", algorithm=MD5"}, {"admin", "pw"});
    ASSERT_TRUE(auth);
    const auto setup = fields(auth->value("SETUP", "rtsp://cam/s/trackID=1"));
    const auto play = fields(auth->value("PLAY", "rtsp://cam/s"));
    EXPECT_EQ(setup.at("realm"), "cam, inc") << "a comma inside quotes stays in the value";
    EXPECT_EQ(setup.at("qop"), "auth");
    EXPECT_EQ(setup.at("nc"), "00000001");
    EXPECT_EQ(play.at("nc"), "00000002");
    EXPECT_NE(setup.at("cnonce"), play.at("cnonce"));
    EXPECT_TRUE(std::regex_match(setup.at("cnonce"), std::regex("[0-9A-F]{16}")));
    EXPECT_EQ(play.at("uri"), "rtsp://cam/s");
    const auto ha1 = HTTPAuthorisation::md5("admin:cam, inc:pw");
    const auto expected = HTTPAuthorisation::md5(ha1 + ":n1:00000002:" + play.at("cnonce") + ":auth:"
                                                 + HTTPAuthorisation::md5("PLAY:rtsp://cam/s"));
    EXPECT_EQ(play.at("response"), expected);
    const auto text = auth->value("PLAY", "rtsp://cam/s");
    EXPECT_TRUE(text.ends_with(", opaque=\"op\"")) << text;
    EXPECT_EQ(text.find("algorithm"), std::string::npos);
}

TEST(RTSPAuthorisation, DigestIsPreferredAndNeedsRealmAndNonce)
{
    const std::string digest = "Digest realm=\"r\", nonce=\"n\"";
    for (const auto& challenges : {std::vector<std::string> {digest, "Basic realm=\"r\""},
                                   std::vector<std::string> {"Basic realm=\"r\"", digest}})
        EXPECT_TRUE(HTTPAuthorisation::answering(challenges, {"u", "p"})->isDigest());
    EXPECT_FALSE(HTTPAuthorisation::answering({"Digest nonce=\"n\""}, {"u", "p"}));
    EXPECT_FALSE(HTTPAuthorisation::answering({"Digest realm=\"r\""}, {"u", "p"}));
    EXPECT_FALSE(HTTPAuthorisation::answering({"Digest realm=\"r\"", "Basic"}, {"u", "p"})->isDigest())
        << "an unusable Digest challenge falls back to the Basic one";
}

TEST(RTSPAuthorisation, QuotedFieldsCannotBeBrokenOutOf)
{
    auto auth = HTTPAuthorisation::answering({R"(Digest realm="a\"b", nonce="x\\y")"}, {"o\"hara", "pw"});
    ASSERT_TRUE(auth);
    const auto value = auth->value("OPTIONS", "rtsp://cam");
    EXPECT_NE(value.find(R"(username="o\"hara")"), std::string::npos) << value;
    EXPECT_NE(value.find(R"(realm="a\"b")"), std::string::npos) << value;
    EXPECT_NE(value.find(R"(nonce="x\\y")"), std::string::npos) << value;
    const auto parsed = fields(value);
    EXPECT_EQ(parsed.at("username"), "o\"hara");
    EXPECT_EQ(parsed.at("response"),
              HTTPAuthorisation::md5(HTTPAuthorisation::md5("o\"hara:a\"b:pw") + ":x\\y:" + HTTPAuthorisation::md5("OPTIONS:rtsp://cam")));
}

} // namespace
} // namespace palomir
