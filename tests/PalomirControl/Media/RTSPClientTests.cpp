#include "Media/RTSPClient.h"

#include "StatePrinter.h"
#include "TestSupport/CameraBehaviour.h"
#include "TestSupport/RTPFixture.h"
#include "TestSupport/ScriptedCamera.h"
#include "TestSupport/StandardErrorCapture.h"

#include "Media/RTSP.h"
#include "Net/PalomirSocketAPI.h"
#include "Support/ThreadName.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::CameraBehaviour;
using test::CameraConnection;
using test::CameraRequest;
using test::ScriptedCamera;
using State = RTSPClient::State;

// What a client reported, waited for with limits. Declared before the client it listens to: the
// client's thread reports here until the client is gone, even after a wait that ran out.
class Sinks {
public:
    RTSPClient::OnState onState()
    {
        return [this](const State& state) { record([&] { states.push_back(state); }); };
    }
    RTSPClient::OnFrame onFrame()
    {
        return [this](const EncodedVideoSample& sample) { record([&] { frames.push_back(sample); }); };
    }
    RTSPClient::OnAudio onAudio()
    {
        return [this](const RTPAudioDepacketiser::DecodedAudio& block) { record([&] { audio.push_back(block); }); };
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, done);
    }
    bool waitForState(State::Kind kind, std::chrono::milliseconds limit = 3s)
    {
        return waitFor([&] { return !states.empty() && states.back().kind == kind; }, limit);
    }
    std::vector<State> stateList()
    {
        std::lock_guard guard(lock);
        return states;
    }
    std::size_t frameCount()
    {
        std::lock_guard guard(lock);
        return frames.size();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<State> states;
    std::vector<EncodedVideoSample> frames;
    std::vector<RTPAudioDepacketiser::DecodedAudio> audio;

private:
    void record(const std::function<void()>& change)
    {
        {
            std::lock_guard guard(lock);
            change();
        }
        changed.notify_all();
    }
};

void start(RTSPClient& client, Sinks& sinks) { client.start(sinks.onFrame(), sinks.onAudio(), sinks.onState()); }

TEST(RTSPClient, HandshakeOrderStreamKeepAliveAndTeardown)
{
    CameraBehaviour behaviour;
    behaviour.audio = true;
    ScriptedCamera camera(test::standardCamera(behaviour));
    Sinks sinks;
    RTSPClient client(camera.url(), std::nullopt, {.keepAliveInterval = 100ms});
    start(client, sinks);
    ASSERT_TRUE(sinks.waitForState(State::Kind::playing));
    ASSERT_TRUE(sinks.waitFor([&] { return sinks.frames.size() >= 5; }));
    ASSERT_TRUE(camera.waitForRequests(6));
    const auto requests = camera.requests();
    // A busy machine may let further keep-alives through before this reads; each is one more GET_PARAMETER.
    auto methods = camera.methods();
    for (std::size_t i = 6; i < methods.size(); ++i)
        EXPECT_EQ(methods[i], "GET_PARAMETER " + std::to_string(i + 1));
    methods.resize(std::min<std::size_t>(methods.size(), 6));
    EXPECT_EQ(methods, (std::vector<std::string> {"OPTIONS 1", "DESCRIBE 2", "SETUP 3", "SETUP 4", "PLAY 5", "GET_PARAMETER 6"}));
    EXPECT_EQ(requests[1].header("accept"), "application/sdp");
    EXPECT_EQ(requests[2].url, camera.url() + "/trackID=1") << "the control is resolved against Content-Base";
    EXPECT_EQ(requests[2].header("transport"), "RTP/AVP/TCP;unicast;interleaved=0-1");
    EXPECT_EQ(requests[2].header("session"), "") << "no Session line before the video SETUP gave one";
    EXPECT_EQ(requests[3].header("transport"), "RTP/AVP/TCP;unicast;interleaved=2-3");
    EXPECT_EQ(requests[3].header("session"), "4A7F21");
    EXPECT_EQ(requests[4].header("range"), "npt=0.000-");
    EXPECT_EQ(requests[5].header("user-agent"), "") << "the keep-alive has no User-Agent";
    EXPECT_EQ(requests[0].header("user-agent"), "Palomir");
    EXPECT_TRUE(client.hasAudio());
    ASSERT_TRUE(client.audioDescription());
    EXPECT_EQ(client.audioDescription()->codec, RTSP::AudioMediaDescription::Codec::pcmu);
    const auto firstFormat = [&] {
        std::lock_guard guard(sinks.lock);
        return sinks.frames.front().format;
    }();
    ASSERT_TRUE(firstFormat);
    EXPECT_EQ(firstFormat->width, 352);

    client.stop();
    // Once stopped no frame is on its way, so the two counts can be compared.
    EXPECT_EQ(client.framesDecoded(), static_cast<std::int64_t>(sinks.frameCount()));
    ASSERT_TRUE(ScriptedCamera::waitFor([&] { return camera.requests().back().method == "TEARDOWN"; }));
    const auto all = camera.requests();
    const auto& teardown = all.back();
    std::int64_t highest = 0;
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        highest = std::max(highest, all[i].sequence);
    EXPECT_EQ(teardown.sequence, highest + 1) << "the CSeq the next request would have had";
    EXPECT_EQ(teardown.header("session"), "4A7F21");
    EXPECT_EQ(client.state(), State::idle());
    EXPECT_FALSE(client.hasAudio());
}

// The address as typed: an '@' in the path is no sign-in, so the client asks this camera for that
// path; the fragment names nothing on the server and is never sent.
TEST(RTSPClient, AnAtInThePathIsAskedForAndTheFragmentIsNeverSent)
{
    ScriptedCamera camera(test::standardCamera(CameraBehaviour {}));
    Sinks sinks;
    RTSPClient client(camera.url("/p@ss/live#main"), std::nullopt);
    start(client, sinks);
    ASSERT_TRUE(sinks.waitForState(State::Kind::playing));
    const auto requests = camera.requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[0].url, camera.url("/p@ss/live"));
    EXPECT_EQ(requests[1].url, camera.url("/p@ss/live"));
    EXPECT_EQ(requests[2].url, camera.url("/p@ss/live") + "/trackID=1");
}

TEST(RTSPClient, FramesBeforeThePlayReplyAreDelivered)
{
    CameraBehaviour behaviour;
    behaviour.framesBeforePlayReply = true;
    behaviour.session = ";;";
    ScriptedCamera camera(test::standardCamera(behaviour));
    Sinks sinks;
    RTSPClient client(camera.url(), std::nullopt, {.keepAliveInterval = 50ms});
    start(client, sinks);
    ASSERT_TRUE(sinks.waitForState(State::Kind::playing));
    EXPECT_GT(sinks.frameCount(), 0u) << "delivered before the state became playing";
    std::this_thread::sleep_for(200ms);
    client.stop();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(camera.methods(), (std::vector<std::string> {"OPTIONS 1", "DESCRIBE 2", "SETUP 3", "PLAY 4"}))
        << "no session id: no keep-alive and no TEARDOWN";
}

// Every request a camera with this behaviour saw from a client that played and stopped.
std::vector<CameraRequest> playThenStop(const CameraBehaviour& behaviour, const std::optional<RTSPCredentials>& credentials)
{
    ScriptedCamera camera(test::standardCamera(behaviour));
    Sinks sinks;
    RTSPClient client(camera.url(), credentials);
    start(client, sinks);
    EXPECT_TRUE(sinks.waitForState(State::Kind::playing));
    client.stop();
    EXPECT_TRUE(ScriptedCamera::waitFor([&] { return camera.requests().back().method == "TEARDOWN"; }));
    return camera.requests();
}

TEST(RTSPClient, AnswersBasicChallengeOnceAndKeepsAuthorising)
{
    CameraBehaviour behaviour;
    behaviour.challenges = {"Basic realm=\"cam\""};
    const auto requests = playThenStop(behaviour, RTSPCredentials {"admin", "secret"});
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].header("authorization"), "");
    EXPECT_EQ(requests[1].method + " " + std::to_string(requests[1].sequence), "OPTIONS 2");
    for (std::size_t i = 1; i + 1 < requests.size(); ++i)
        EXPECT_EQ(requests[i].header("authorization"), "Basic YWRtaW46c2VjcmV0") << requests[i].method;
    EXPECT_EQ(requests.back().method, "TEARDOWN");
    EXPECT_EQ(requests.back().header("authorization"), "");
}

TEST(RTSPClient, DigestIsRecomputedForEveryRequest)
{
    CameraBehaviour behaviour;
    behaviour.challenges = {"Digest realm=\"cam\", nonce=\"77\", qop=\"auth\"", "Basic realm=\"cam\""};
    for (const auto& request : playThenStop(behaviour, RTSPCredentials {"admin", "secret"})) {
        if (request.method == "TEARDOWN" || request.sequence == 1)
            continue;
        const auto authorisation = request.header("authorization");
        EXPECT_TRUE(authorisation.starts_with("Digest ")) << request.method << ": " << authorisation;
        EXPECT_NE(authorisation.find("uri=\"" + request.url + "\""), std::string::npos) << request.method;
    }
}

TEST(RTSPClient, SecondChallengeIsNotAnsweredAgain)
{
    ScriptedCamera camera([](const CameraRequest& request, CameraConnection& connection) {
        connection.send(test::cameraReply(request, 401, "WWW-Authenticate: Basic realm=\"x\"\r\n"));
    });
    Sinks sinks;
    RTSPClient client(camera.url(), RTSPCredentials {"a", "b"});
    start(client, sinks);
    ASSERT_TRUE(sinks.waitForState(State::Kind::failed));
    EXPECT_EQ(sinks.stateList().back(), State::failed("The camera rejected the user name or password."));
    EXPECT_EQ(camera.methods(), (std::vector<std::string> {"OPTIONS 1", "OPTIONS 2", "DESCRIBE 3", "DESCRIBE 4"}));
    client.stop();
}

// A camera that answers the handshake normally except for one method.
ScriptedCamera::Script answering(const std::string& method, std::function<void(const CameraRequest&, CameraConnection&)> special,
                                 CameraBehaviour behaviour = {})
{
    auto standard = test::standardCamera(behaviour);
    return [=](const CameraRequest& request, CameraConnection& connection) {
        if (request.method == method && !(method == "SETUP" && request.url.ends_with("trackID=2")))
            return special(request, connection);
        standard(request, connection);
    };
}

// While playing, pictures reach the sink from the connection's own thread rather than through the
// executor (whose thread reports the states): no hop between threads per picture. A keep-alive's
// reply in the middle of the stream holds the reading back only until it has been acted on.
TEST(RTSPClient, WhilePlayingPicturesSkipTheExecutorAndRepliesOnlyPauseThem)
{
    // Twenty pictures before each keep-alive's reply and twenty behind it.
    const auto video = test::interleavedVideo("h264_352x198");
    ScriptedCamera camera(answering("GET_PARAMETER", [video](const CameraRequest& request, CameraConnection& connection) {
        connection.send(video + test::cameraReply(request, 200) + video);
    }, {.streamAfterPlay = false}));
    Sinks sinks;
    std::mutex lock;
    std::string stateThread;
    std::vector<std::string> frameThreads;
    auto frame = sinks.onFrame();
    auto state = sinks.onState();
    RTSPClient client(camera.url(), std::nullopt, {.keepAliveInterval = 50ms});
    client.start(
        [&](const EncodedVideoSample& sample) {
            {
                std::lock_guard guard(lock);
                frameThreads.push_back(ThreadName::current());
            }
            frame(sample);
        },
        {},
        [&](const State& reported) {
            {
                std::lock_guard guard(lock);
                stateThread = ThreadName::current();
            }
            state(reported);
        });
    ASSERT_TRUE(sinks.waitForState(State::Kind::playing));
    ASSERT_TRUE(sinks.waitFor([&] { return sinks.frames.size() >= 50; }, 10s))
        << sinks.frameCount() << " pictures: the reading stopped behind a reply";
    client.stop();
    std::lock_guard guard(lock);
    EXPECT_NE(std::find_if(frameThreads.begin(), frameThreads.end(), [&](const auto& name) { return name != stateThread; }),
              frameThreads.end())
        << "every picture went through the executor (" << stateThread << ")";
}

// A camera that leaves Nagle's algorithm on holds each write until the one before it is
// acknowledged. Each picture here follows a keep-alive (after which Linux would hold the
// acknowledgement of a read for its 40 ms timer) and comes in pieces cut through every packet, so
// the client reads it across arrivals: each picture comes whole, as the packets make it, and
// without waiting for that timer.
TEST(RTSPClient, PicturesCutAcrossReadsComeWholeAndOnTimeBehindAKeepAlive)
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> pictures; // each picture's interleaved packets
    std::vector<std::vector<std::size_t>> cuts; // halfway through each of its packets
    std::optional<std::uint32_t> timestamp;
    for (const auto& packet : test::RTPFixture::rawPackets("h264_352x198")) {
        const std::uint32_t stamp = std::uint32_t {packet[4]} << 24 | packet[5] << 16 | packet[6] << 8 | packet[7];
        if (stamp != timestamp) {
            pictures.emplace_back();
            cuts.emplace_back();
        }
        timestamp = stamp;
        cuts.back().push_back(pictures.back().size() + (4 + packet.size()) / 2);
        pictures.back() += test::interleavedPackets({packet});
    }
    std::mutex cameraLock, clientLock;
    std::size_t sent = 0;
    std::vector<Clock::time_point> written, handed; // each picture's last piece sent, and handed over
    ScriptedCamera camera(answering("GET_PARAMETER", [&](const CameraRequest& request, CameraConnection& connection) {
        connection.send(test::cameraReply(request, 200));
        std::lock_guard guard(cameraLock);
        if (sent == pictures.size())
            return;
        // A moment between writes lets each be read on its own once the one before is acknowledged.
        const std::string_view picture = pictures[sent];
        std::size_t from = 0;
        for (const auto cut : cuts[sent]) {
            std::this_thread::sleep_for(2ms);
            connection.send(picture.substr(from, cut - from));
            from = cut;
        }
        std::this_thread::sleep_for(2ms);
        connection.send(picture.substr(from));
        written.push_back(Clock::now());
        ++sent;
    }, {.streamAfterPlay = false}));
    Sinks sinks;
    auto frame = sinks.onFrame();
    // A keep-alive sent within 40 ms of the last picture, as in a stream, puts Linux into holding
    // the acknowledgement; without a prompt one each picture would wait for the next keep-alive.
    RTSPClient client(camera.url(), std::nullopt, {.keepAliveInterval = 36ms});
    client.start(
        [&](const EncodedVideoSample& sample) {
            {
                std::lock_guard guard(clientLock);
                handed.push_back(Clock::now());
            }
            frame(sample);
        },
        {}, sinks.onState());
    ASSERT_TRUE(sinks.waitFor([&] { return sinks.frames.size() == pictures.size(); }, 10s)) << sinks.frameCount();
    client.stop();

    const auto description = RTSP::parseSDP(test::RTPFixture::sdp("h264_352x198"), camera.url());
    ASSERT_TRUE(description.video);
    RTPVideoDepacketiser reference(description.video->codec, description.video->clockRate, description.video->parameterSets);
    std::vector<double> waits;
    std::scoped_lock guard(cameraLock, clientLock);
    ASSERT_EQ(handed.size(), written.size());
    std::size_t picture = 0;
    for (const auto& packet : test::RTPFixture::packets("h264_352x198")) {
        if (auto unit = reference.append(packet)) {
            ASSERT_LT(picture, sinks.frames.size());
            EXPECT_EQ(sinks.frames[picture].data, unit->frame.data) << "picture " << picture;
            EXPECT_EQ(sinks.frames[picture].presentationTime, unit->sample.presentationTime) << "picture " << picture;
            waits.push_back(std::chrono::duration<double, std::milli>(handed[picture] - written[picture]).count());
            ++picture;
        }
    }
    EXPECT_EQ(picture, pictures.size());
    // The median: a picture a busy machine holds up does not decide it; the timer holds every one.
    std::sort(waits.begin(), waits.end());
    EXPECT_LT(waits[waits.size() / 2], 10);
}

TEST(RTSPClient, HandshakeFailuresCarryTheirSentences)
{
    const auto status = [](int code, std::string body = {}) {
        return [=](const CameraRequest& request, CameraConnection& connection) {
            connection.send(test::cameraReply(request, code, "", body));
        };
    };
    const auto audioOnly = "v=0\r\nm=audio 0 RTP/AVP 0\r\na=control:trackID=2\r\n";
    struct Case {
        std::string method;
        std::function<void(const CameraRequest&, CameraConnection&)> answer;
        std::string sentence;
    };
    const Case cases[] = {
        {"DESCRIBE", status(200), "The camera did not describe a stream."},
        {"DESCRIBE", status(200, audioOnly), "The camera offers no H.264 or H.265 video on this address."},
        {"SETUP", status(503), "The camera refused the stream. Its H.264 streaming is probably switched off — turn it on in the camera's own web page."},
        {"SETUP", status(454), "The camera refused the stream (454)."},
        {"PLAY", status(461), "The camera would not start the stream (461)."},
        {"DESCRIBE", [](const CameraRequest&, CameraConnection& connection) { connection.close(); },
         "The camera stopped answering: the connection was closed."},
    };
    for (const auto& c : cases) {
        ScriptedCamera camera(answering(c.method, c.answer));
        Sinks sinks;
        RTSPClient client(camera.url(), std::nullopt);
        start(client, sinks);
        ASSERT_TRUE(sinks.waitForState(State::Kind::failed)) << c.sentence;
        EXPECT_EQ(client.state(), State::failed(c.sentence));
        EXPECT_EQ(sinks.stateList().front(), State::connecting());
        client.stop();
    }
}

TEST(RTSPClient, OddDescribeAnswersStillPlay)
{
    // A 404 with a description is still read; a request the camera slips in first is skipped.
    const std::string prefaces[] = {"", "GET_PARAMETER rtsp://client RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 4\r\n\r\nping"};
    const std::pair<int, std::string> cases[] = {{404, prefaces[0]}, {200, prefaces[1]}};
    for (const auto& [status, preface] : cases) {
        Sinks sinks;
        ScriptedCamera camera(answering("DESCRIBE", [status = status, preface = preface](const CameraRequest& request, CameraConnection& connection) {
            connection.send(preface);
            connection.send(test::cameraReply(request, status, "", test::cameraDescription({})));
        }));
        RTSPClient client(camera.url(), std::nullopt);
        start(client, sinks);
        EXPECT_TRUE(sinks.waitForState(State::Kind::playing)) << status;
        client.stop();
    }
}

TEST(RTSPClient, RefusedAudioLeavesVideoPlaying)
{
    CameraBehaviour behaviour;
    behaviour.audio = true;
    behaviour.audioSetupStatus = 461;
    ScriptedCamera camera(test::standardCamera(behaviour));
    Sinks sinks;
    RTSPClient client(camera.url(), std::nullopt);
    start(client, sinks);
    ASSERT_TRUE(sinks.waitForState(State::Kind::playing));
    EXPECT_FALSE(client.hasAudio());
    EXPECT_TRUE(sinks.waitFor([&] { return !sinks.frames.empty(); }));
    client.stop();
}

TEST(RTSPClient, AddressProblemsFailBeforeAnyConnection)
{
    const std::pair<std::string, std::string> cases[] = {
        {"not-an-address", "That is not a valid RTSP address."},
        {"rtsp:///nohost", "That is not a valid RTSP address."},
        {"rtsp://127.0.0.1:0/x", "That RTSP address has an invalid port."},
        {"rtsp://127.0.0.1:65536/x", "That RTSP address has an invalid port."},
        {"rtsp://127.0.0.1/x\r\nX-Injected: 1", "That RTSP address contains spaces or control characters."},
        {"rtsp://127.0.0.1/x y", "That RTSP address contains spaces or control characters."},
    };
    for (const auto& [url, sentence] : cases) {
        Sinks sinks;
        RTSPClient client(url, std::nullopt);
        start(client, sinks);
        ASSERT_TRUE(sinks.waitForState(State::Kind::failed)) << url;
        EXPECT_EQ(sinks.stateList(), (std::vector<State> {State::connecting(), State::failed(sentence)})) << url;
        client.stop();
    }
}

TEST(RTSPClient, AddressWithoutPortUsesPort554AndReportsUnreachable)
{
    std::vector<std::uint16_t> ports;
    PalomirSocketAPI::setResolver([&](const std::string&, std::uint16_t port, std::int32_t, std::int32_t, bool) {
        ports.push_back(port);
        return std::vector<PalomirSocketAddress> {};
    });
    Sinks sinks;
    RTSPClient client("rtsp://camera.invalid/video1", std::nullopt);
    start(client, sinks);
    ASSERT_TRUE(sinks.waitForState(State::Kind::failed));
    PalomirSocketAPI::setResolver({});
    EXPECT_EQ(ports, std::vector<std::uint16_t> {554});
    EXPECT_EQ(client.state(), State::failed("Could not reach the camera: Could not connect to camera.invalid:554: the address could not be resolved"));
    client.stop();
}

TEST(RTSPClient, SecondStartChangesNothing)
{
    ScriptedCamera camera(test::standardCamera({}));
    Sinks first, second;
    RTSPClient client(camera.url(), std::nullopt);
    start(client, first);
    start(client, second);
    ASSERT_TRUE(first.waitForState(State::Kind::playing));
    client.stop();
    EXPECT_TRUE(second.stateList().empty());
    EXPECT_EQ(camera.connections(), 1);
}

TEST(RTSPClient, StopDuringHandshakeEndsIdleWithoutFailure)
{
    ScriptedCamera camera([](const CameraRequest&, CameraConnection&) {}); // never answers
    Sinks sinks;
    RTSPClient client(camera.url(), std::nullopt);
    start(client, sinks);
    ASSERT_TRUE(camera.waitForRequests(1));
    client.stop();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sinks.stateList(), (std::vector<State> {State::connecting(), State::idle()}));
    EXPECT_EQ(camera.methods(), std::vector<std::string> {"OPTIONS 1"}) << "no TEARDOWN without a session";
}

TEST(RTSPClient, EndOfStreamWhilePlaying)
{
    // An orderly close carries no reason; a reset carries the connection's own words.
    for (const bool reset : {false, true}) {
        Sinks sinks;
        ScriptedCamera camera(answering("PLAY", [reset](const CameraRequest& request, CameraConnection& connection) {
            connection.send(test::cameraReply(request, 200));
            std::this_thread::sleep_for(50ms);
            reset ? connection.reset() : connection.close();
        }));
        RTSPClient client(camera.url(), std::nullopt);
        start(client, sinks);
        ASSERT_TRUE(sinks.waitForState(State::Kind::failed)) << reset;
        const auto state = client.state();
        if (reset)
            EXPECT_TRUE(state.message.starts_with("The camera stopped sending: ") && state.message.size() > 28) << state.description();
        else
            EXPECT_EQ(state, State::failed("The camera stopped sending."));
        client.stop();
        EXPECT_EQ(client.state(), State::idle());
    }
}

TEST(RTSPClient, FloodBeyondTheLimitStopsTheStream)
{
    ScriptedCamera camera(answering("PLAY", [](const CameraRequest& request, CameraConnection& connection) {
        connection.send(test::cameraReply(request, 200));
        // A reply head that never ends: nothing at the front can ever be consumed.
        connection.send("RTSP/1.0 200 OK\r\nX: ");
        connection.send(std::string(RTSPClient::kMaxInboundBytes, 'a'));
    }));
    Sinks sinks;
    RTSPClient client(camera.url(), std::nullopt);
    start(client, sinks);
    ASSERT_TRUE(sinks.waitForState(State::Kind::failed, 10s));
    EXPECT_EQ(client.state(), State::failed("The camera sent more than Palomir could read. The stream was stopped rather than filling memory."));
    client.stop();
}

TEST(RTSPClient, UnusableControlAddressIsRefused)
{
    // One that would break the request line, and one that would send the SETUP to another host.
    for (const std::string control : {"rtsp://cam/x RTSP/1.0\rX-Injected: 1", "rtsp://192.0.2.7/trackID=1"}) {
        CameraBehaviour behaviour;
        behaviour.videoControl = control;
        ScriptedCamera camera(test::standardCamera(behaviour));
        Sinks sinks;
        RTSPClient client(camera.url(), std::nullopt);
        start(client, sinks);
        ASSERT_TRUE(sinks.waitForState(State::Kind::failed)) << control;
        EXPECT_EQ(client.state(), State::failed("The camera described a stream address Palomir cannot use.")) << control;
        EXPECT_EQ(camera.methods(), (std::vector<std::string> {"OPTIONS 1", "DESCRIBE 2"})) << control;
        client.stop();
    }
}

TEST(RTSPClient, ControlOnTheSameHostWrittenInOtherCasePlays)
{
    CameraBehaviour behaviour;
    ScriptedCamera probe(test::standardCamera(behaviour));
    behaviour.videoControl = "RTSP://127.0.0.1:" + std::to_string(probe.port()) + "/stream/trackID=1";
    ScriptedCamera camera(test::standardCamera(behaviour));
    Sinks sinks;
    RTSPClient client(camera.url(), std::nullopt);
    start(client, sinks);
    EXPECT_TRUE(sinks.waitForState(State::Kind::playing));
    client.stop();
}

TEST(RTSPClient, ValuesThatWouldAddHeaderLinesEndTheHandshake)
{
    // A lone LF inside the session id or the Digest realm would be copied into the next request
    // as a line of the camera's own.
    CameraBehaviour session;
    session.session = "4A7F21\nX-Injected: 1;timeout=60";
    CameraBehaviour realm;
    realm.challenges = {"Digest realm=\"cam\nX-Injected: 1\", nonce=\"77\""};
    const std::pair<CameraBehaviour, std::vector<std::string>> cases[] = {
        {session, {"OPTIONS 1", "DESCRIBE 2", "SETUP 3"}},
        {realm, {"OPTIONS 1"}},
    };
    for (const auto& [behaviour, methods] : cases) {
        ScriptedCamera camera(test::standardCamera(behaviour));
        Sinks sinks;
        RTSPClient client(camera.url(), RTSPCredentials {"admin", "secret"});
        start(client, sinks);
        ASSERT_TRUE(sinks.waitForState(State::Kind::failed)) << methods.size();
        EXPECT_EQ(client.state(), State::failed("The camera sent a reply Palomir cannot use."));
        client.stop();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(camera.methods(), methods) << "nothing more is sent, TEARDOWN included";
        for (const auto& request : camera.requests())
            EXPECT_EQ(request.text.find("X-Injected"), std::string::npos) << request.text;
    }
}

TEST(RTSPClient, EveryHandshakeRequestWaitsForItsReplyWithALimit)
{
    // A camera that accepts the connection and never answers, or stops answering at PLAY.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"OPTIONS", {"OPTIONS 1"}},
        {"PLAY", {"OPTIONS 1", "DESCRIBE 2", "SETUP 3", "PLAY 4"}},
    };
    for (const auto& [silentAt, methods] : cases) {
        ScriptedCamera camera(answering(silentAt, [](const CameraRequest&, CameraConnection&) {}));
        Sinks sinks;
        RTSPClient client(camera.url(), std::nullopt, {.replyTimeout = 300ms});
        start(client, sinks);
        ASSERT_TRUE(sinks.waitForState(State::Kind::failed)) << silentAt;
        EXPECT_EQ(sinks.stateList(), (std::vector<State> {State::connecting(), State::failed("The camera did not answer in time.")}));
        EXPECT_EQ(camera.methods(), methods);
        client.stop();
    }
}

TEST(RTSPClient, TheReplyLimitIsPerRequest)
{
    // Each answer comes well within the limit, the whole handshake does not.
    auto standard = test::standardCamera({});
    ScriptedCamera camera([standard](const CameraRequest& request, CameraConnection& connection) {
        std::this_thread::sleep_for(150ms);
        standard(request, connection);
    });
    Sinks sinks;
    RTSPClient client(camera.url(), std::nullopt, {.replyTimeout = 400ms});
    start(client, sinks);
    ASSERT_TRUE(sinks.waitForState(State::Kind::playing));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(client.state(), State::playing()) << "no limit once playing";
    client.stop();
}

TEST(RTSPClient, DescribeStatusIsExamined)
{
    // 503 is a busy camera, asked again a few times; 401 after the log-in went with the request is
    // a refused log-in; 404 without a description is no stream at that address.
    struct Case {
        std::vector<int> describeStatuses; // in order; the last repeats
        std::optional<RTSPCredentials> credentials;
        std::optional<State> end;          // none: plays
        std::size_t describes;
    };
    const Case cases[] = {
        {{503, 503, 200}, std::nullopt, std::nullopt, 3},
        {{503}, std::nullopt, State::failed("The camera did not describe a stream."), 1 + RTSPClient::kBusyRetries},
        {{401}, RTSPCredentials {"admin", "wrong"}, State::failed("The camera rejected the user name or password."), 2},
        {{404}, std::nullopt, State::failed("The camera has no stream at that address."), 1},
    };
    for (const auto& c : cases) {
        auto answered = std::make_shared<std::atomic<std::size_t>>(0);
        ScriptedCamera camera(answering("DESCRIBE", [c, answered](const CameraRequest& request, CameraConnection& connection) {
            const auto index = std::min(answered->fetch_add(1), c.describeStatuses.size() - 1);
            const auto status = c.describeStatuses[index];
            if (status == 200)
                return connection.send(test::cameraReply(request, 200, "", test::cameraDescription({})));
            connection.send(test::cameraReply(request, status, status == 401 ? "WWW-Authenticate: Basic realm=\"x\"\r\n" : ""));
        }));
        Sinks sinks;
        RTSPClient client(camera.url(), c.credentials);
        start(client, sinks);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(sinks.waitForState(c.end ? State::Kind::failed : State::Kind::playing, 5s)) << c.describeStatuses.front();
        EXPECT_EQ(client.state(), c.end.value_or(State::playing()));
        EXPECT_EQ(answered->load(), c.describes) << c.describeStatuses.front();
        if (c.describeStatuses.front() == 503) {
            EXPECT_GE(std::chrono::steady_clock::now() - started, (c.describes - 1) * RTSPClient::kBusyRetryDelay)
                << "retries are paced";
        }
        client.stop();
    }
}

TEST(RTSPClient, TraceLinesNeverShowThePassword)
{
    CameraBehaviour behaviour;
    behaviour.challenges = {"Basic realm=\"cam\""};
    ScriptedCamera camera(test::standardCamera(behaviour));
    const auto url = "rtsp://admin:hunter2@127.0.0.1:" + std::to_string(camera.port()) + "/stream";
    std::string trace;
    {
        test::StandardErrorCapture capture;
        Sinks sinks;
        RTSPClient client(url, RTSPCredentials {"admin", "hunter2"});
        start(client, sinks);
        EXPECT_TRUE(sinks.waitForState(State::Kind::playing));
        client.stop();
        EXPECT_TRUE(RTSPClient::probe(url, RTSPCredentials {"admin", "hunter2"}, 2s));
        trace = capture.text();
    }
    EXPECT_NE(trace.find("[rtsp] OPTIONS rtsp://***@127.0.0.1"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[rtsp probe] rtsp://***@127.0.0.1"), std::string::npos) << trace;
    EXPECT_NE(trace.find("computed auth: true"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("hunter2"), std::string::npos) << trace;
    EXPECT_EQ(camera.requests().front().url, url) << "the request line keeps the address as written";
}

TEST(RTSPClient, ProbeAnswersPlayingFailedAndTimeout)
{
    ScriptedCamera playing(test::standardCamera({}));
    EXPECT_TRUE(RTSPClient::probe(playing.url(), std::nullopt, 2s));
    ScriptedCamera refusing(answering("SETUP", [](const CameraRequest& request, CameraConnection& connection) {
        connection.send(test::cameraReply(request, 454));
    }));
    EXPECT_FALSE(RTSPClient::probe(refusing.url(), std::nullopt, 2s));
    ScriptedCamera silent([](const CameraRequest&, CameraConnection&) {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RTSPClient::probe(silent.url(), std::nullopt, 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_TRUE(ScriptedCamera::waitFor([&] { return playing.requests().back().method == "TEARDOWN"; }))
        << "the probe's client is stopped";
}

} // namespace
} // namespace palomir
