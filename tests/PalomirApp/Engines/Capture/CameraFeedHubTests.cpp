// The camera feed hub over a recorded function table, then once over real feeds on loopback.
#include "Engines/Capture/CameraFeedHub.h"
#include "TestSupport/FakeSonyCamera.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Tier = CameraFeedHub::Tier;

// One record per create call. The first eight fields copy the arguments the hub passed; the rest
// are what the other table functions write or read back. Tests also set state, frames and error by
// hand to play the part of a live feed.
struct CreatedFeed {
    std::string host;
    std::uint16_t port;
    // Empty means the hub passed a null pointer, which stays distinct from an empty string.
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::uint32_t width;
    std::uint32_t height;
    double rate;
    std::int32_t vendor;
    bool started = false;
    bool released = false;
    PalomirCameraFeedState state = PALOMIR_CAMERA_FEED_IDLE;
    std::uint64_t frames = 0;
    // The table's lastError hands out a pointer into this string, so it holds only until the
    // string is next changed.
    std::string error;
};

// Records every call; a handle is the address of its record.
class FeedRecorder {
public:
    // Only create captures this, because it appends to feeds; the other functions find their
    // record through the handle alone. The recorder must therefore outlive every hub built from
    // this table.
    CameraFeedFunctions functions()
    {
        CameraFeedFunctions table;
        table.create = [this](const char* host, std::uint16_t port, const char* user, const char* password,
                              std::uint32_t width, std::uint32_t height, double rate,
                              std::int32_t vendor) -> PalomirCameraFeedHandle* {
            // A refused host leaves no record, so the size of feeds counts only the feeds that
            // were really opened.
            if (!host || !*host)
                return nullptr;
            auto text = [](const char* t) { return t ? std::optional<std::string>(t) : std::nullopt; };
            // Aggregate initialisation fills the first eight fields in declaration order and
            // leaves the others at their defaults. Reordering the fields of CreatedFeed means
            // reordering this list too.
            feeds.push_back({host, port, text(user), text(password), width, height, rate, vendor});
            return handle(feeds.back());
        };
        table.start = [](PalomirCameraFeedHandle* h) { record(h).started = true; };
        table.release = [](PalomirCameraFeedHandle* h) {
            // Reading a released record is fine here because records are never erased; that is
            // what lets a second release be noticed.
            EXPECT_FALSE(record(h).released) << "released twice";
            record(h).released = true;
        };
        table.state = [](PalomirCameraFeedHandle* h) { return record(h).state; };
        table.framesDecoded = [](PalomirCameraFeedHandle* h) { return record(h).frames; };
        table.lastError = [](PalomirCameraFeedHandle* h) { return record(h).error.c_str(); };
        // The recorder has no pictures to give, so a copied picture is checked only in the
        // loopback test over a real feed.
        table.copyFrame = [](PalomirCameraFeedHandle*) -> PalomirPixelBuffer* { return nullptr; };
        return table;
    }

    std::size_t running() const
    {
        std::size_t count = 0;
        for (const auto& feed : feeds)
            count += feed.started && !feed.released;
        return count;
    }

    // Entries stay in order of creation and are never removed, so a reopened feed appears as a new
    // entry after the released one, and tests can tell the two apart by index.
    std::deque<CreatedFeed> feeds; // a deque keeps the records' addresses

private:
    static PalomirCameraFeedHandle* handle(CreatedFeed& feed)
    {
        return reinterpret_cast<PalomirCameraFeedHandle*>(&feed);
    }
    // The inverse of handle(); it is valid only for pointers that create returned from this
    // recorder.
    static CreatedFeed& record(PalomirCameraFeedHandle* h) { return *reinterpret_cast<CreatedFeed*>(h); }
};

// Each call makes a new random id, so two cameras with the same host are still separate to the
// hub. A test that means the same camera must reuse the returned object.
Camera camera(std::string host = "10.0.0.5", CameraProtocol protocol = CameraProtocol::panasonicAW,
              std::optional<std::int64_t> port = std::nullopt)
{
    Camera made;
    made.id = UUID::random();
    made.host = std::move(host);
    made.protocolKind = protocol;
    made.port = port;
    return made;
}

class CameraFeedHubTest : public ::testing::Test {
protected:
    // Declared before the hub so that it is built first and destroyed last: the hub's function
    // table points back into it.
    FeedRecorder recorder;
    std::map<UUID, CameraCredentials::Credential> logins;
    // The lookup reads logins when the hub asks, not when the hub is built, so a test can add a
    // login after the fixture is set up.
    CameraFeedHub hub {recorder.functions(), [this](const UUID& id) -> std::optional<CameraCredentials::Credential> {
                           auto found = logins.find(id);
                           if (found == logins.end())
                               return std::nullopt;
                           return found->second;
                       }};
};

TEST_F(CameraFeedHubTest, TilesShareOneFeedReleasedWithTheLastViewer)
{
    auto a = camera();
    auto first = hub.retain(a, Tier::thumbnail);
    auto second = hub.retain(a, Tier::thumbnail);
    ASSERT_EQ(recorder.feeds.size(), 1u);
    EXPECT_EQ(hub.entries().at(a.id).viewers.at(Tier::thumbnail), 2);
    // The reference stays good after the release below, since the record is only marked and not
    // removed.
    const auto& feed = recorder.feeds.front();
    EXPECT_TRUE(feed.started);
    EXPECT_EQ(feed.width, 640u);
    EXPECT_EQ(feed.height, 360u);
    // With a single feed held, the rate sits at the thumbnail ceiling of 2.
    EXPECT_EQ(feed.rate, 2);
    // No login is stored for this camera, so create must receive null pointers rather than empty
    // strings.
    EXPECT_FALSE(feed.user);
    EXPECT_FALSE(feed.password);

    hub.release(a, Tier::thumbnail, first);
    EXPECT_FALSE(feed.released);
    hub.release(a, Tier::thumbnail, second);
    EXPECT_TRUE(feed.released);
    EXPECT_TRUE(hub.entries().empty());
}

// The recorded feeds should run 640x360, 1280x720, 640x360: each change of tier closes the current
// feed and opens another in its place.
TEST_F(CameraFeedHubTest, FullViewerReopensTheFeedAndItsReleaseReturnsToThumbnail)
{
    auto a = camera();
    logins[a.id] = {"admin", "secret"};
    auto tile = hub.retain(a, Tier::thumbnail);
    auto large = hub.retain(a, Tier::full);
    // The token belongs to the camera's registration and not to the underlying feed, so the tile's
    // token survives the reopening.
    EXPECT_EQ(tile, large);
    ASSERT_EQ(recorder.feeds.size(), 2u);
    EXPECT_TRUE(recorder.feeds[0].released);
    EXPECT_EQ(recorder.feeds[1].width, 1280u);
    EXPECT_EQ(recorder.feeds[1].height, 720u);
    EXPECT_EQ(recorder.feeds[1].rate, 25);
    EXPECT_EQ(recorder.feeds[1].user, "admin");
    EXPECT_EQ(recorder.feeds[1].password, "secret");

    // A second large view changes only the count.
    auto other = hub.retain(a, Tier::full);
    EXPECT_EQ(recorder.feeds.size(), 2u);
    EXPECT_EQ(hub.entries().at(a.id).viewers.at(Tier::full), 2);

    hub.release(a, Tier::full, large);
    // Only the last full viewer leaving brings the feed down to thumbnail; the tile still holds
    // it, so it is reopened and not dropped.
    hub.release(a, Tier::full, other);
    ASSERT_EQ(recorder.feeds.size(), 3u);
    EXPECT_TRUE(recorder.feeds[1].released);
    EXPECT_EQ(recorder.feeds[2].width, 640u);
    EXPECT_EQ(recorder.feeds[2].height, 360u);
    EXPECT_EQ(hub.entries().at(a.id).tier, Tier::thumbnail);
    EXPECT_EQ(recorder.running(), 1u);
    hub.release(a, Tier::thumbnail, tile);
    EXPECT_EQ(recorder.running(), 0u);
}

// The expected rate is 12 divided by the feeds held including the new one, kept between 0.5 and 2.
// With 3 held, 12/4 = 3 is capped to 2; with 6 held, 12/7 is about 1.71; with 30 held, 12/31 is
// about 0.39 and is raised to 0.5.
TEST_F(CameraFeedHubTest, ThumbnailRateShrinksWithTheFeedsHeld)
{
    struct Case {
        std::size_t held;
        double rate;
    };
    for (auto [held, rate] : {Case {0, 2}, Case {3, 2}, Case {4, 12.0 / 5}, Case {6, 12.0 / 7}, Case {30, 0.5}}) {
        // Each case needs a fresh hub so that its count starts at zero, but the recorder is shared
        // and keeps the records of earlier cases. That is why the checks below index from the end.
        CameraFeedHub local(recorder.functions(), [](const UUID&) { return std::nullopt; });
        for (std::size_t i = 0; i < held; ++i)
            local.retain(camera(), Tier::thumbnail);
        local.retain(camera(), Tier::thumbnail);
        // The case with 4 held lists the uncapped 12/5 = 2.4, and the min brings it down to the
        // ceiling of 2.
        EXPECT_DOUBLE_EQ(recorder.feeds.back().rate, std::min(rate, 2.0)) << held << " feeds held";
        // Feeds opened earlier keep the rate they were opened with.
        EXPECT_EQ(recorder.feeds[recorder.feeds.size() - 1 - held].rate, 2) << held;
    }
}

TEST_F(CameraFeedHubTest, PortAndPathFamilyFollowTheCamera)
{
    struct Case {
        CameraProtocol protocol;
        std::optional<std::int64_t> port;
        std::uint16_t expectedPort;
        std::int32_t vendor;
    };
    // Without a port, viscaIP falls back to 52381 and the other protocols here to 80; the last
    // case shows that an explicit port wins over the default. The vendor is 1 for sonyCGI and 0
    // for the rest.
    for (auto c :
         {Case {CameraProtocol::sonyCGI, std::nullopt, 80, 1}, Case {CameraProtocol::viscaIP, std::nullopt, 52381, 0},
          Case {CameraProtocol::panasonicAW, std::nullopt, 80, 0}, Case {CameraProtocol::onvif, std::nullopt, 80, 0},
          Case {CameraProtocol::viscaIP, 8080, 8080, 0}}) {
        // Every case has a camera with a new id, so each retain opens its own feed and back() is
        // the one under test.
        hub.retain(camera("cam.local", c.protocol, c.port), Tier::thumbnail);
        EXPECT_EQ(recorder.feeds.back().host, "cam.local");
        EXPECT_EQ(recorder.feeds.back().port, c.expectedPort) << int(CameraProtocol::Kind(c.protocol));
        EXPECT_EQ(recorder.feeds.back().vendor, c.vendor) << int(CameraProtocol::Kind(c.protocol));
    }
}

TEST_F(CameraFeedHubTest, UnknownIdsAndCamerasWithoutHostDoNothing)
{
    auto a = camera();
    hub.forget(a.id);
    // No token was handed out for this camera, so the made-up 1 must be ignored and must not
    // create an entry.
    hub.release(a, Tier::thumbnail, 1);
    EXPECT_TRUE(recorder.feeds.empty());
    EXPECT_EQ(hub.status(a.id), CameraFeedStatus {});
    EXPECT_FALSE(hub.status(a.id).summary());
    EXPECT_FALSE(hub.latestPicture(a.id));

    auto noHost = camera("");
    auto token = hub.retain(noHost, Tier::thumbnail);
    EXPECT_EQ(token, CameraFeedHub::kNoFeed);
    EXPECT_TRUE(hub.entries().empty());
    // The token for no feed must never read as current, or a view would take a failed retain for a
    // live one.
    EXPECT_FALSE(hub.isCurrent(noHost.id, token));
}

// A view's registration outliving its forgotten feed must not read as live, nor its release touch
// the feed that replaced it.
TEST_F(CameraFeedHubTest, ForgottenRegistrationIsNoLongerCurrentAndItsReleaseIsIgnored)
{
    auto a = camera();
    auto old = hub.retain(a, Tier::thumbnail);
    EXPECT_TRUE(hub.isCurrent(a.id, old));
    hub.forget(a.id);
    EXPECT_TRUE(recorder.feeds[0].released);
    EXPECT_FALSE(hub.isCurrent(a.id, old));

    // Only the host changes; the id is the same, so the new registration takes the place of the
    // forgotten one under the same key.
    a.host = "10.0.0.6"; // the address changed: the new feed uses it
    auto fresh = hub.retain(a, Tier::thumbnail);
    ASSERT_EQ(recorder.feeds.size(), 2u);
    EXPECT_EQ(recorder.feeds[1].host, "10.0.0.6");
    EXPECT_TRUE(hub.isCurrent(a.id, fresh));
    EXPECT_FALSE(hub.isCurrent(a.id, old));

    // Camera and tier both match the live registration, so the token is all that tells this stale
    // release apart. If it were counted, the fresh viewer would lose its feed.
    hub.release(a, Tier::thumbnail, old);
    EXPECT_EQ(hub.entries().at(a.id).viewers.at(Tier::thumbnail), 1);
    EXPECT_FALSE(recorder.feeds[1].released);
    hub.release(a, Tier::thumbnail, fresh);
    EXPECT_TRUE(recorder.feeds[1].released);
}

TEST_F(CameraFeedHubTest, ShutDownReleasesEveryFeed)
{
    hub.retain(camera(), Tier::thumbnail);
    hub.retain(camera(), Tier::full);
    // The viewers' tokens are never released here: shutting down must close the feeds while they
    // are still held.
    hub.shutDown();
    EXPECT_TRUE(hub.entries().empty());
    EXPECT_EQ(recorder.running(), 0u);
}

TEST_F(CameraFeedHubTest, StatusReadsTheFeedAndSummaryCaptionsIt)
{
    auto a = camera();
    hub.retain(a, Tier::thumbnail);
    auto& feed = recorder.feeds.back();
    feed.state = PALOMIR_CAMERA_FEED_FAILED;
    feed.frames = 7;
    feed.error = "The camera refused the connection.";
    // The record was changed after the feed was opened, so this passes only if status asks the
    // feed again instead of keeping what it saw at the start.
    EXPECT_EQ(hub.status(a.id), (CameraFeedStatus {PALOMIR_CAMERA_FEED_FAILED, 7, feed.error}));

    struct Case {
        CameraFeedStatus status;
        std::optional<std::string> summary;
    };
    // The frame count decides the caption only while streaming: 0 frames is still waiting, 3 needs
    // no caption. A failure shows its detail when there is one and a general text otherwise. An
    // unknown state such as 99 gives no caption even with a detail.
    for (const auto& c : std::vector<Case> {
             {{PALOMIR_CAMERA_FEED_IDLE, 0, ""}, std::nullopt},
             {{PALOMIR_CAMERA_FEED_CONNECTING, 0, ""}, "Connecting"},
             {{PALOMIR_CAMERA_FEED_STREAMING, 0, ""}, "Waiting for picture"},
             {{PALOMIR_CAMERA_FEED_STREAMING, 3, ""}, std::nullopt},
             {{PALOMIR_CAMERA_FEED_NEEDS_LOGIN, 0, ""}, "Needs a password"},
             {{PALOMIR_CAMERA_FEED_FAILED, 0, ""}, "No picture"},
             {{PALOMIR_CAMERA_FEED_FAILED, 0, "Timed out."}, "Timed out."},
             {{99, 0, "x"}, std::nullopt},
         })
        EXPECT_EQ(c.status.summary(), c.summary) << c.status.state << " " << c.status.framesDecoded;
}

// Real feeds: ffmpeg serving MJPEG on loopback, and a camera that demands a sign-in.
// The host text and port go into the feed's address, its Sony Referer and its trace: anything but
// a plain host and a port in 1…65535 is refused, by the hub and by the media core alike.
TEST(CameraFeedHubLoopback, UnusableAddressesOpenNoFeedAndSendNothing)
{
    test::LoopbackHTTPServer server;
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    CameraFeedHub hub(CameraFeedFunctions::mediaCore(), [](const UUID&) { return std::nullopt; });
    // The first host carries a path and query, the second a sign-in before the address; the last
    // two have a plain host with a port outside the range.
    const std::vector<std::pair<std::string, std::int64_t>> refused {
        {at + "/x?", 1}, {"user:password@127.0.0.1", server.port()}, {"127.0.0.1", 70000}, {"127.0.0.1", -1}};
    for (const auto& [host, port] : refused) {
        SCOPED_TRACE(host + " port " + std::to_string(port));
        EXPECT_EQ(hub.retain(camera(host, CameraProtocol::sonyCGI, port), Tier::thumbnail), CameraFeedHub::kNoFeed);
        // The media core takes a 16-bit port, so the out-of-range cases can be tried only on the
        // hub. The cast would turn 70000 into 4464 and -1 into 65535, both of which look usable.
        if (port >= 1 && port <= 65535) {
            EXPECT_EQ(palomircam_create(host.c_str(), std::uint16_t(port), nullptr, nullptr, 0, 0, 2, 1), nullptr);
        }
    }
    EXPECT_TRUE(hub.entries().empty());

    // The same server hears a usable address at once, with the Referer built from it alone.
    auto usable = camera("127.0.0.1", CameraProtocol::sonyCGI, server.port());
    EXPECT_NE(hub.retain(usable, Tier::thumbnail), CameraFeedHub::kNoFeed);
    ASSERT_TRUE(test::waitFor([&] { return !server.requests().empty(); }, 10s));
    hub.shutDown();
    // The list was not cleared after the refused cases, so a stray request from one of them would
    // be checked here as well.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("Referer"), "http://" + at + "/index.html");
        EXPECT_FALSE(request.header("Authorization"));
    }
}

TEST(CameraFeedHubLoopback, StatusFollowsARealCameraAndASignInRefusal)
{
    test::FfmpegMjpegServer server(10);
    ASSERT_TRUE(server.running());
    // A running process may not have opened its port yet, so the feed is started only once the
    // server is listening.
    ASSERT_TRUE(test::waitFor([&] { return server.listening(); }, 10s));
    CameraFeedHub hub(CameraFeedFunctions::mediaCore(), [](const UUID&) { return std::nullopt; });
    auto a = camera("127.0.0.1", CameraProtocol::panasonicAW, server.port());
    hub.retain(a, Tier::full);

    std::vector<std::optional<std::string>> seen;
    ASSERT_TRUE(test::waitFor(
        [&] {
            auto summary = hub.status(a.id).summary();
            // Only changes are stored, so polling many times in one state adds a single entry. A
            // short-lived caption can fall between two polls and be missed.
            if (seen.empty() || seen.back() != summary)
                seen.push_back(summary);
            // An idle feed has no caption either, so the frame count is needed to tell a working
            // picture from a feed that has not begun.
            return hub.status(a.id).framesDecoded > 0 && !summary;
        },
        15s));
    EXPECT_TRUE(hub.latestPicture(a.id));
    // Captions seen in order: never backwards, ending with none once pictures arrive.
    std::vector<std::optional<std::string>> order {"Connecting", "Waiting for picture", std::nullopt};
    auto position = order.begin();
    for (const auto& summary : seen) {
        // Each search starts at the previous match, so a missed caption is allowed but a step back
        // is not: "Waiting for picture" followed by "Connecting" runs to the end and fails.
        position = std::find(position, order.end(), summary);
        ASSERT_NE(position, order.end()) << (summary ? *summary : "(none)");
    }
    EXPECT_EQ(seen.back(), std::nullopt);

    test::FakeSonyCamera locked(test::FakeSonyCamera::Login {"admin", "secret", true});
    auto b = camera("127.0.0.1", CameraProtocol::panasonicAW, locked.port());
    // The hub's login lookup returns nothing, so this feed has no credentials to offer and must
    // end up asking for a password.
    hub.retain(b, Tier::thumbnail);
    ASSERT_TRUE(test::waitFor([&] { return hub.status(b.id).state == PALOMIR_CAMERA_FEED_NEEDS_LOGIN; }, 15s))
        << hub.status(b.id).state << " " << hub.status(b.id).detail;
    EXPECT_EQ(hub.status(b.id).summary(), "Needs a password");
}

} // namespace
} // namespace palomir
