#include "Camera/SonyCGITransport.h"
#include "Net/DigestSessions.h"
#include "Net/HTTPClient.h"
#include "TestSupport/FakeSonyCamera.h"
#include "TestSupport/MemorySecretBackend.h"
#include "SonyTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

using Credential = SonyCGITransport::Credential;

SonyCGITransport signedIn(std::optional<Credential> credential)
{
    return SonyCGITransport(HTTPClient::palomirControl(), [credential](const Camera&) { return credential; });
}

// The status curl's own Digest (or Basic) client gets from the URL, as curl prints it.
std::string curlStatus(const std::string& options, const std::string& url)
{
    std::string command = "curl -s -o /dev/null -m 5 -w '%{http_code}' " + options + " '" + url + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char buffer[64];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        output += buffer;
    return output;
}

} // namespace

// The fake camera's checks are the standard's: curl's own Digest client gets in, a wrong password
// or a missing answer does not.
TEST(FakeSonyCamera, AgreesWithCurlsDigestAndBasicClients)
{
    FakeSonyCamera digest(FakeSonyCamera::Login {"admin", "Pass:word"});
    const std::string url = "http://127.0.0.1:" + std::to_string(digest.port()) + "/command/inquiry.cgi?inq=system";
    EXPECT_EQ(curlStatus("--digest -u 'admin:Pass:word'", url), "200");
    EXPECT_EQ(curlStatus("--digest -u 'admin:Pass:wore'", url), "401");
    EXPECT_EQ(curlStatus("--basic -u 'admin:Pass:word'", url), "401");
    EXPECT_EQ(curlStatus("", url), "401");
    EXPECT_EQ(digest.accepted(), std::vector<std::string> {"/command/inquiry.cgi?inq=system"});

    FakeSonyCamera basic(FakeSonyCamera::Login {"admin", "secret", true});
    const std::string basicURL = "http://127.0.0.1:" + std::to_string(basic.port()) + "/oneshotimage1";
    EXPECT_EQ(curlStatus("--basic -u 'admin:secret'", basicURL), "200");
    EXPECT_EQ(curlStatus("--basic -u 'admin:nope'", basicURL), "401");
}

TEST(DigestSessions, OneClientPerUserAndPasswordPair)
{
    auto& sessions = DigestSessions::shared();
    auto first = sessions.session("admin", "secret");
    EXPECT_EQ(sessions.session("admin", "secret"), first);
    EXPECT_NE(sessions.session("admin", "secret2"), first);
    EXPECT_NE(sessions.session("admin2", "secret"), first);
    // A password change makes a second client; the first stays cached.
    EXPECT_EQ(sessions.session("admin", "secret"), first);
    // Joining the pair with ":" would make these one client and hand one camera's password to another.
    EXPECT_NE(sessions.session("a:b", "c"), sessions.session("a", "b:c"));
    EXPECT_EQ(sessions.session("a:b", "c")->user(), "a:b");
}

TEST(DigestSessions, CamerasWhoseJoinedSignInsLookAlikeEachGetTheirOwn)
{
    FakeSonyCamera first(FakeSonyCamera::Login {"a:b", "c"});
    FakeSonyCamera second(FakeSonyCamera::Login {"a", "b:c"});
    EXPECT_NO_THROW(signedIn(Credential {"a:b", "c"}).drive(PTZAxis::zoom, 0, sonyAt(first.port())));
    EXPECT_NO_THROW(signedIn(Credential {"a", "b:c"}).drive(PTZAxis::zoom, 0, sonyAt(second.port())));
    EXPECT_EQ(first.accepted().size(), 1u);
    EXPECT_EQ(second.accepted().size(), 1u);
}

TEST(DigestSessions, AnsweredChallengeIsRememberedPerCamera)
{
    FakeSonyCamera camera(FakeSonyCamera::Login {"operator", "s3cret"});
    const auto sony = signedIn(Credential {"operator", "s3cret"});
    const Camera target = sonyAt(camera.port());

    sony.drivePanTilt(1, 0, target);
    EXPECT_EQ(camera.requests().size(), 2u); // challenged, then answered
    sony.drivePanTilt(0, 0, target);
    sony.recallPreset(3, target);
    EXPECT_EQ(camera.requests().size(), 4u); // answered at once
    EXPECT_EQ(camera.accepted(), (std::vector<std::string> {"/command/ptzf.cgi?PanTiltMove=right,50,0",
                                                            "/command/ptzf.cgi?PanTiltMove=stop,0,0",
                                                            "/command/presetposition.cgi?PresetCall=3"}));

    // A new nonce: the stale answer is refused once and the new challenge answered.
    camera.renewNonce();
    EXPECT_NO_THROW(sony.drive(PTZAxis::zoom, 0, target));
    EXPECT_EQ(camera.requests().size(), 6u);
    EXPECT_EQ(camera.accepted().size(), 4u);

    // Another camera with the same sign-in shares the client but not the challenge.
    FakeSonyCamera other(FakeSonyCamera::Login {"operator", "s3cret"},
                         [](const FakeSonyCamera::Request&) { return LoopbackHTTPServer::reply("200 OK", "ModelName=BRC-1"); });
    EXPECT_EQ(SonyCGITransport::identify("127.0.0.1", other.port(), Credential {"operator", "s3cret"},
                                         HTTPClient::palomirControl(), 1s),
              "BRC-1");
    EXPECT_EQ(other.requests().size(), 2u);
    EXPECT_EQ(other.accepted().size(), 1u);
}

TEST(DigestSessions, WrongOrMissingSignInEndsInTheCamerasRefusal)
{
    FakeSonyCamera camera(FakeSonyCamera::Login {"admin", "right"});
    const Camera target = sonyAt(camera.port());
    const std::optional<Credential> cases[] = {Credential {"admin", "wrong"}, Credential {"nobody", "right"}, std::nullopt};
    for (const auto& credential : cases) {
        auto sony = signedIn(credential);
        auto before = camera.requests().size();
        EXPECT_EQ(failureKind([&] { sony.drive(PTZAxis::pan, 1, target); }), PTZError::Kind::notAuthorised);
        EXPECT_EQ(failureKind([&] { sony.stepFocus(std::nullopt, 1, target); }), PTZError::Kind::badResponse);
        EXPECT_EQ(SonyCGITransport::identify("127.0.0.1", camera.port(), credential, HTTPClient::palomirControl(), 1s),
                  std::nullopt);
        EXPECT_FALSE(sony.probe(target, 1s));
        // One challenge answered per request at most: a refused answer is not retried.
        EXPECT_LE(camera.requests().size() - before, 8u);
    }
    EXPECT_TRUE(camera.accepted().empty());
}

TEST(DigestSessions, BasicOnlyCamerasGetBasic)
{
    FakeSonyCamera camera(FakeSonyCamera::Login {"admin", "secret", true},
                          [](const FakeSonyCamera::Request&) { return LoopbackHTTPServer::reply("200 OK", "ModelName=SNC-1"); });
    EXPECT_EQ(SonyCGITransport::identify("127.0.0.1", camera.port(), Credential {"admin", "secret"},
                                         HTTPClient::palomirControl(), 1s),
              "SNC-1");
    EXPECT_EQ(camera.accepted().size(), 1u);
}

TEST(DigestSessions, StillsUseTheCamerasStoredSignIn)
{
    MemorySecretScope secrets;
    FakeSonyCamera camera(FakeSonyCamera::Login {"admin", "secret"},
                          [](const FakeSonyCamera::Request&) { return LoopbackHTTPServer::reply("200 OK", "\xFF\xD8\xFF\xE0jpeg"); });
    Camera target = sonyAt(camera.port());
    target.id = UUID::random();
    EXPECT_EQ(SonyCGITransport::captureStill(target), std::nullopt);
    CameraCredentials::store("admin", "secret", target.id);
    auto still = SonyCGITransport::captureStill(target);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->size(), 8u);
}

TEST(DigestSessions, ControlCharactersInASignInNeverReachTheRequestHead)
{
    FakeSonyCamera camera(FakeSonyCamera::Login {"admin", "secret"});
    auto sony = signedIn(Credential {"admin\r\nX-Injected: 1", "secret"});
    EXPECT_EQ(failureKind([&] { sony.drive(PTZAxis::zoom, 0, sonyAt(camera.port())); }), PTZError::Kind::notAuthorised);
    for (const auto& request : camera.requests())
        for (const auto& line : request.headerLines)
            EXPECT_EQ(line.find("X-Injected"), std::string::npos) << line;
}
