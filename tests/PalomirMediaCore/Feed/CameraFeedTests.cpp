// The camera feed against real HTTP peers on loopback: ffmpeg's MJPEG server, and our own small
// server for stills, sign-ins, stalls and odd replies.
#include "Feed/PalomirCameraFeed.h"
#include "PixelBuffer/PixelBuffer.h"

#include "FeedFixtures.h"
#include "PalomirMediaCore.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

extern char** environ;

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHTTPServer;
using Request = LoopbackHTTPServer::Request;

// Polls every 10 ms. The condition is tested before the deadline, so one that already holds
// returns without sleeping, and one that comes true during the last sleep still counts.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Compares the whole line, so the header's name, its case and its value must all match exactly.
bool hasHeader(const Request& request, const std::string& line)
{
    return std::find(request.headerLines.begin(), request.headerLines.end(), line) != request.headerLines.end();
}

// Matches by prefix so that a path is counted whatever its query: "/cgi-bin/mjpeg" also counts
// "/cgi-bin/mjpeg?resolution=640x360&quality=1&framerate=1".
int countTarget(const LoopbackHTTPServer& server, const std::string& prefix)
{
    const auto requests = server.requests();
    return int(std::count_if(requests.begin(), requests.end(),
                             [&](const Request& r) { return r.target.starts_with(prefix); }));
}

// A complete reply holding one 32x18 picture. Given to a stream request it is not a multipart
// stream, which is how several tests push the feed over to stills.
std::string jpegReply(const std::string& contentType = "image/jpeg")
{
    static const std::string jpeg = test::asText(test::flatJpeg(32, 18, 10, 20, 30));
    return LoopbackHTTPServer::reply("200 OK", jpeg, "Content-Type: " + contentType + "\r\n");
}

TEST(CameraFeed, RequestsAreShapedByVendorSizeAndRate)
{
    // A size of 0 by 0 becomes 640x360. The rate is held between 1 and 30 and loses its fraction:
    // 0.5 gives 1, 60 gives 30 and 29.97 gives 29. Stills carry the width alone, and vendor 1 has
    // fixed paths without any settings.
    const struct {
        std::uint32_t width, height;
        double rate;
        std::int32_t vendor;
        const char* stream;
        const char* still;
    } cases[] = {
        {0, 0, 0.5, 0, "/cgi-bin/mjpeg?resolution=640x360&quality=1&framerate=1", "/cgi-bin/camera?resolution=640&quality=1"},
        {1280, 720, 60, 2, "/cgi-bin/mjpeg?resolution=1280x720&quality=1&framerate=30", "/cgi-bin/camera?resolution=1280&quality=1"},
        {320, 180, 29.97, 0, "/cgi-bin/mjpeg?resolution=320x180&quality=1&framerate=29", "/cgi-bin/camera?resolution=320&quality=1"},
        {320, 180, 10, 1, "/mjpeg", "/oneshotimage1"},
    };
    for (const auto& c : cases) {
        // The feed is not started, so the paths are known from construction and nothing connects
        // to port 80.
        PalomirCameraFeed feed("127.0.0.1", 80, {}, {}, c.width, c.height, c.rate, c.vendor);
        EXPECT_EQ(feed.streamPath(), c.stream);
        EXPECT_EQ(feed.stillPath(), c.still);
    }
}

TEST(CameraFeed, CameraWithoutAStreamIsPolledForStillsForGood)
{
    LoopbackHTTPServer server([](const Request&) { return jpegReply(); });
    PalomirCameraFeed feed("127.0.0.1", std::uint16_t(server.port()), {}, {}, 0, 0, 10, 1);
    feed.start();
    ASSERT_TRUE(waitFor([&] { return feed.framesDecoded() >= 3; }));
    EXPECT_EQ(feed.state(), PalomirCameraFeed::Streaming);
    PixelBufferRef picture = feed.copyLatestFrame();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 32u);
    // The stream was asked for once, got a plain picture, and was not tried again while the stills
    // were polled.
    EXPECT_EQ(countTarget(server, "/mjpeg"), 1);
    for (const auto& request : server.requests()) {
        EXPECT_TRUE(hasHeader(request, "User-Agent: Palomir"));
        EXPECT_TRUE(hasHeader(request, "Referer: http://127.0.0.1:" + std::to_string(server.port()) + "/index.html"));
    }

    feed.stop();
    EXPECT_EQ(feed.state(), PalomirCameraFeed::Idle);
    // Stopping also drops the last picture, so a stopped feed does not go on showing an old one.
    EXPECT_FALSE(feed.copyLatestFrame());
    // Taken before the restart, so that the wait below is met only by a still asked for beyond
    // this number.
    const int stills = countTarget(server, "/oneshotimage1");
    feed.start();
    ASSERT_TRUE(waitFor([&] { return countTarget(server, "/oneshotimage1") > stills; }));
    // Still 1 after stop and start: the same feed object remembers that this camera has no stream.
    EXPECT_EQ(countTarget(server, "/mjpeg"), 1);
}

TEST(CameraFeed, UnauthorisedStreamNeedsASignInAndIsAskedForAgainAfterBackOff)
{
    LoopbackHTTPServer server([](const Request&) {
        return LoopbackHTTPServer::reply("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"cam\"\r\n");
    });
    PalomirCameraFeed feed("127.0.0.1", std::uint16_t(server.port()), {}, {}, 0, 0, 10, 0);
    // Read before the start, so the measured time covers both back-offs in full. The check for 700
    // ms leaves a little slack below 0.75 s.
    const auto started = std::chrono::steady_clock::now();
    feed.start();
    ASSERT_TRUE(waitFor([&] { return feed.state() == PalomirCameraFeed::NeedsLogin; }));
    EXPECT_EQ(feed.lastError(), "The camera requires a username and password.");
    // Back-off of 0.25 s then 0.5 s: the third request comes after about 0.75 s, not sooner.
    ASSERT_TRUE(waitFor([&] { return countTarget(server, "/cgi-bin/mjpeg") >= 3; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 700ms);
    EXPECT_EQ(feed.state(), PalomirCameraFeed::NeedsLogin);
}

TEST(CameraFeed, SignInAnswersTheChallenge)
{
    LoopbackHTTPServer server([](const Request& request) {
        // Requests without the expected credentials get the challenge, so a decoded picture proves
        // that the feed answered it.
        if (!hasHeader(request, "Authorization: Basic dXNlcjpwdw=="))
            return LoopbackHTTPServer::reply("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"cam\"\r\n");
        return jpegReply();
    });
    PalomirCameraFeed feed("127.0.0.1", std::uint16_t(server.port()), "user", "pw", 0, 0, 10, 0);
    feed.start();
    ASSERT_TRUE(waitFor([&] { return feed.framesDecoded() >= 1; }));
    EXPECT_EQ(feed.state(), PalomirCameraFeed::Streaming);
}

TEST(CameraFeed, StillRefusedOrUnauthorisedIsReportedAndPollingGoesOn)
{
    // An empty body counts as a failure even with status 200, hence the second case's error that
    // names a 200.
    const struct {
        std::string reply;
        PalomirCameraFeed::State state;
        const char* error;
    } cases[] = {
        {LoopbackHTTPServer::reply("404 Not Found", "no"), PalomirCameraFeed::Failed,
         "The camera answered 404 to /cgi-bin/camera."},
        {LoopbackHTTPServer::reply("200 OK", ""), PalomirCameraFeed::Failed, "The camera answered 200 to /cgi-bin/camera."},
        {LoopbackHTTPServer::reply("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"cam\"\r\n"),
         PalomirCameraFeed::NeedsLogin, "The camera requires a username and password."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // The stream request gets a single picture, which moves the feed to stills, and there the
        // reply under test is served.
        LoopbackHTTPServer server([&](const Request& request) {
            return request.target.starts_with("/cgi-bin/mjpeg") ? jpegReply() : c.reply;
        });
        PalomirCameraFeed feed("127.0.0.1", std::uint16_t(server.port()), {}, {}, 0, 0, 20, 0);
        feed.start();
        // A second still request shows that polling went on after the first bad reply, and that
        // this reply has had its effect on the state checked next.
        ASSERT_TRUE(waitFor([&] { return countTarget(server, "/cgi-bin/camera") >= 2; }));
        EXPECT_EQ(feed.state(), c.state);
        EXPECT_EQ(feed.lastError(), c.error);
    }
}

TEST(CameraFeed, TransportFailuresAreReportedInTheHTTPLayersWords)
{
    // Nothing listens on this port, so the connection itself fails and there is no HTTP status to
    // report.
    PalomirCameraFeed feed("127.0.0.1", test::closedPort(), {}, {}, 0, 0, 10, 0);
    feed.start();
    ASSERT_TRUE(waitFor([&] { return feed.state() == PalomirCameraFeed::Failed; }));
    EXPECT_EQ(feed.lastError(), "Could not connect to the server.");
}

TEST(CameraFeed, FiveFeedsNeverHaveMoreThanFourStillsInFlight)
{
    // Counted by the server: requests it has received and not yet answered. The count closes before
    // the feeds stop, since a stopping feed abandons its still while the server is still serving it.
    std::atomic<int> inFlight {0};
    std::atomic<int> most {0};
    std::atomic<bool> counting {true};
    // Declared after the counters its handler refers to and before the feeds. Destruction runs in
    // reverse, so the feeds go first, then the server, and the counters outlive both.
    LoopbackHTTPServer server([&](const Request& request) {
        if (request.target.starts_with("/cgi-bin/mjpeg"))
            return LoopbackHTTPServer::reply("200 OK", "not a stream", "Content-Type: text/plain\r\n");
        const int now = ++inFlight;
        int seen = most.load();
        // Raises the maximum without a lock. A failed exchange loads the current value into seen:
        // with now at 3 and seen at 2, another thread storing 4 makes seen 4 and ends the loop
        // without lowering the maximum.
        while (counting && now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Holding each still for 150 ms, far longer than the 33 ms between pictures at 30 a
        // second, makes the feeds' requests pile up against the limit.
        std::this_thread::sleep_for(150ms);
        // Counted down before the reply goes out. The other way round, a feed could send its next
        // request while its finished one was still counted, and a fifth would appear.
        --inFlight;
        return jpegReply();
    });
    std::vector<std::unique_ptr<PalomirCameraFeed>> feeds;
    for (int i = 0; i < 5; ++i) {
        feeds.push_back(std::make_unique<PalomirCameraFeed>("127.0.0.1", std::uint16_t(server.port()),
                                                            std::nullopt, std::nullopt, 0, 0, 30, 0));
        feeds.back()->start();
    }
    // At four at a time and 150 ms each, 40 stills take at least 1.5 s, so the limit is well above
    // the default.
    ASSERT_TRUE(waitFor([&] { return countTarget(server, "/cgi-bin/camera") >= 40; }, 8000ms));
    counting = false;
    for (auto& feed : feeds)
        feed->stop();
    // Five feeds asking at once: several stills overlap, never a fifth.
    EXPECT_LE(most.load(), PalomirCameraFeed::kMaxStillsInFlight);
    // Without this lower bound, feeds that merely took turns would pass and the limit would go
    // untested.
    EXPECT_GE(most.load(), 2);
}

TEST(CameraFeed, QuietStreamIsReopenedWithTheStallSentence)
{
    const std::string jpeg = test::asText(test::flatJpeg(32, 18, 10, 20, 30));
    LoopbackHTTPServer server([&](const Request&) {
        // One picture, then silence on an open response.
        return "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n"
               "--b\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg + "\r\n";
    });
    PalomirCameraFeed feed("127.0.0.1", std::uint16_t(server.port()), {}, {}, 0, 0, 10, 0);
    feed.start();
    ASSERT_TRUE(waitFor([&] { return feed.framesDecoded() == 1; }));
    EXPECT_EQ(feed.state(), PalomirCameraFeed::Streaming);
    // The stall alone lasts 3 s, which is the default limit of waitFor. 4.5 s leaves room for the
    // reconnection as well.
    ASSERT_TRUE(waitFor([&] { return countTarget(server, "/cgi-bin/mjpeg") == 2; }, 4500ms));
    EXPECT_EQ(feed.lastError(), "No picture for 3 s — reconnecting.");
    // The server sends its one picture again on the new response, and the feed's count carries on
    // from 1 across the reconnection.
    ASSERT_TRUE(waitFor([&] { return feed.framesDecoded() == 2; }));
}

using test::FfmpegMjpegServer;

TEST(CameraFeed, StreamsFromAnMjpegServerAtTheRequestedRate)
{
    // What is decoded is measured against what the server sent in the same span, so a machine too
    // busy for ffmpeg to keep 25 a second changes the numbers, not the check: every picture when the
    // feed asks for the camera's own rate, else the asked rate over the span's own length (or every
    // picture, should fewer come), since the feed thins by its clock, not by a share of the pictures.
    constexpr auto kSpan = 5s;
    // At 25 a second a lag of 0.1 s is 2.5 pictures. Lag at the start and at the end pull in
    // opposite directions, so 4 covers the difference.
    constexpr double kEdgePictures = 4; // progress reports lag up to 0.1 s at either end of the span
    const struct {
        int sent, asked;
    } cases[] = {{25, 25}, {25, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " from " + std::to_string(c.sent));
        FfmpegMjpegServer server(c.sent);
        ASSERT_TRUE(server.running());
        ASSERT_TRUE(waitFor([&] { return server.listening(); }, 5000ms));
        PalomirCameraFeedHandle* feed = palomircam_create("127.0.0.1", server.port(), nullptr, nullptr, 0, 0,
                                                          c.asked, 0);
        palomircam_start(feed);
        // Waits for a running stream first, so that connecting and starting up are not part of the
        // measured span.
        ASSERT_TRUE(waitFor([&] { return palomircam_frames_decoded(feed) >= 5; }, 5000ms))
            << palomircam_last_error(feed);
        EXPECT_EQ(palomircam_state(feed), PALOMIR_CAMERA_FEED_STREAMING);
        // Decoded is read before sent here and again after the span, so the small gap between the
        // two readings is much the same at both ends.
        const auto decodedBefore = palomircam_frames_decoded(feed);
        const auto sentBefore = server.picturesSent();
        const auto spanStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kSpan);
        const double decoded = double(palomircam_frames_decoded(feed) - decodedBefore);
        const double sent = double(server.picturesSent() - sentBefore);
        const std::chrono::duration<double> span = std::chrono::steady_clock::now() - spanStart;
        // With nothing sent, nothing would be due, and a feed that decoded nothing would pass.
        ASSERT_GT(sent, 0);
        // For 125 pictures sent in 5 s, asking for 25 makes all 125 due, while asking for 10 makes
        // min(125, 50) = 50 due.
        const double due = c.asked >= c.sent ? sent : std::min(sent, c.asked * span.count());
        EXPECT_NEAR(decoded, due, kEdgePictures) << decoded << " decoded of " << sent << " sent in " << span.count() << " s";

        // The caller owns the copied frame and releases it separately from the feed.
        PalomirPixelBuffer* picture = palomircam_copy_frame(feed);
        ASSERT_NE(picture, nullptr);
        // The feed was created with 0 by 0 and so asks for 640x360, yet the picture has the size
        // that the server really sends.
        EXPECT_EQ(palomirpb_width(picture), 320u);
        EXPECT_EQ(palomirpb_height(picture), 180u);
        EXPECT_EQ(palomirpb_pixel_format(picture), PALOMIR_PIXEL_FORMAT_BGRA);
        palomirpb_release(picture);
        palomircam_release(feed);
    }
}

} // namespace
} // namespace palomir
