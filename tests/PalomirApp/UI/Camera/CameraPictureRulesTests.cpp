// The camera pictures' pure rules: the status overlay and when a polled status replaces the one
// shown, when a camera change reaches another feed, and how captions give way to their room.
#include "UI/Camera/CameraFeedCoordinator.h"
#include "UI/Camera/ChannelSurface.h"
#include "UI/Camera/FeedOverlay.h"
#include "UI/Camera/FittedText.h"
#include "UI/Design/Font.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <limits>

namespace palomir {
namespace {

using Kind = FeedOverlay::Kind;
using Tier = CameraFeedHub::Tier;

// A detail left out becomes an empty string, which is how the tables below reach the fallback
// wording, such as "No picture" for a failure that came without a sentence.
CameraFeedStatus feedStatus(PalomirCameraFeedState state, std::uint64_t frames, std::string detail = "")
{
    return {state, frames, std::move(detail)};
}

TEST(FeedOverlay, SummaryAndFramesChooseTheOverlay)
{
    // The frame count picks the kind: with none decoded the summary is a waiting placeholder, and
    // from the first frame on it is a badge. Connecting with 40 frames gives a badge that still
    // reads "Connecting", because only a failure puts its detail into words. Streaming loses its
    // summary at the first frame: 0 gives "Waiting for picture", 1 gives nothing.
    const struct {
        CameraFeedStatus status;
        FeedOverlay overlay;
    } cases[] = {
        {feedStatus(PALOMIR_CAMERA_FEED_IDLE, 0), {}},
        {feedStatus(PALOMIR_CAMERA_FEED_IDLE, 12), {}},
        {feedStatus(PALOMIR_CAMERA_FEED_CONNECTING, 0), {Kind::waiting, "Connecting"}},
        {feedStatus(PALOMIR_CAMERA_FEED_CONNECTING, 40, "No picture for 3 s — reconnecting."),
         {Kind::badge, "Connecting"}},
        {feedStatus(PALOMIR_CAMERA_FEED_STREAMING, 0), {Kind::waiting, "Waiting for picture"}},
        {feedStatus(PALOMIR_CAMERA_FEED_STREAMING, 1), {}},
        {feedStatus(PALOMIR_CAMERA_FEED_NEEDS_LOGIN, 0), {Kind::waiting, "Needs a password"}},
        {feedStatus(PALOMIR_CAMERA_FEED_NEEDS_LOGIN, 5), {Kind::badge, "Needs a password"}},
        {feedStatus(PALOMIR_CAMERA_FEED_FAILED, 0, "The camera refused the connection."),
         {Kind::waiting, "The camera refused the connection."}},
        {feedStatus(PALOMIR_CAMERA_FEED_FAILED, 9, "The camera refused the connection."),
         {Kind::badge, "The camera refused the connection."}},
        {feedStatus(PALOMIR_CAMERA_FEED_FAILED, 0), {Kind::waiting, "No picture"}},
        {feedStatus(PALOMIR_CAMERA_FEED_FAILED, 9), {Kind::badge, "No picture"}},
    };
    for (const auto& [status, overlay] : cases) {
        SCOPED_TRACE(::testing::Message() << status.state << " " << status.framesDecoded << " " << status.detail);
        // The expected {} stands for a default overlay, so its kind and text are what "nothing to
        // draw" has to look like.
        EXPECT_EQ(FeedOverlay::of(status).kind, overlay.kind);
        EXPECT_EQ(FeedOverlay::of(status).text, overlay.text);
    }
}

TEST(FeedOverlay, OnlyAChangedSummaryOrFrameCountReplacesTheStatusShown)
{
    // Rows are judged by the text the two statuses lead to, not by their fields. A failure with no
    // detail already reads "No picture", so a detail of those same words changes nothing, while
    // "x" against "y" changes the sentence and must replace it.
    const struct {
        CameraFeedStatus shown;
        CameraFeedStatus read;
        bool replaces;
    } cases[] = {
        {feedStatus(PALOMIR_CAMERA_FEED_IDLE, 0), feedStatus(PALOMIR_CAMERA_FEED_IDLE, 0), false},
        // Same summary, same count: a changed detail or state redraws nothing.
        {feedStatus(PALOMIR_CAMERA_FEED_STREAMING, 8), feedStatus(PALOMIR_CAMERA_FEED_IDLE, 8), false},
        {feedStatus(PALOMIR_CAMERA_FEED_NEEDS_LOGIN, 0, "a"), feedStatus(PALOMIR_CAMERA_FEED_NEEDS_LOGIN, 0, "b"),
         false},
        {feedStatus(PALOMIR_CAMERA_FEED_FAILED, 0), feedStatus(PALOMIR_CAMERA_FEED_FAILED, 0, "No picture"), false},
        // A summary that comes or goes, or changes.
        {feedStatus(PALOMIR_CAMERA_FEED_IDLE, 0), feedStatus(PALOMIR_CAMERA_FEED_CONNECTING, 0), true},
        {feedStatus(PALOMIR_CAMERA_FEED_CONNECTING, 0), feedStatus(PALOMIR_CAMERA_FEED_NEEDS_LOGIN, 0), true},
        {feedStatus(PALOMIR_CAMERA_FEED_FAILED, 3, "x"), feedStatus(PALOMIR_CAMERA_FEED_FAILED, 3, "y"), true},
        // The frame count, with or without a summary.
        {feedStatus(PALOMIR_CAMERA_FEED_STREAMING, 8), feedStatus(PALOMIR_CAMERA_FEED_STREAMING, 9), true},
        {feedStatus(PALOMIR_CAMERA_FEED_FAILED, 3, "x"), feedStatus(PALOMIR_CAMERA_FEED_FAILED, 4, "x"), true},
    };
    for (const auto& [shown, read, replaces] : cases) {
        SCOPED_TRACE(::testing::Message()
                     << shown.state << "/" << shown.framesDecoded << " → " << read.state << "/" << read.framesDecoded);
        EXPECT_EQ(FeedOverlay::replaces(shown, read), replaces);
    }
}

TEST(CameraFeedCoordinator, OnlyTheIdentifierHostResolvedPortAndTierReachAnotherFeed)
{
    // The port stays unset, so the protocol supplies it. VISCA resolves it to 52381, which is why
    // storing 52381 outright keeps the feed and storing 80 does not.
    Camera bound;
    bound.id = UUID::random();
    bound.name = "Stage";
    bound.host = "10.0.0.5";
    bound.protocolKind = CameraProtocol::viscaIP;
    // Each variant is a copy of the bound camera, identifier included, so a row differs only in
    // what its lambda touches. A camera built afresh with its own identifier would count as
    // another feed whatever else matched.
    auto changed = [&](auto change) {
        Camera camera = bound;
        change(camera);
        return camera;
    };
    // The protocol row keeps host and identifier, yet its unset port now resolves to 80 instead of
    // 52381, and that alone makes it another feed. The name, user name and stream address may
    // change without reaching one.
    const struct {
        const char* change;
        Camera camera;
        Tier tier;
        bool same;
    } cases[] = {
        {"nothing", bound, Tier::thumbnail, true},
        {"name", changed([](Camera& c) { c.name = "Pulpit"; }), Tier::thumbnail, true},
        {"user name", changed([](Camera& c) { c.username = "admin"; }), Tier::thumbnail, true},
        {"stream address", changed([](Camera& c) { c.streamURL = "rtsp://10.0.0.5/1"; }), Tier::thumbnail, true},
        {"VISCA's own port set", changed([](Camera& c) { c.port = 52381; }), Tier::thumbnail, true},
        {"another port", changed([](Camera& c) { c.port = 80; }), Tier::thumbnail, false},
        {"protocol AW (port 80)", changed([](Camera& c) { c.protocolKind = CameraProtocol::panasonicAW; }),
         Tier::thumbnail, false},
        {"host", changed([](Camera& c) { c.host = "10.0.0.6"; }), Tier::thumbnail, false},
        {"identifier", changed([](Camera& c) { c.id = UUID::random(); }), Tier::thumbnail, false},
        {"tier", bound, Tier::full, false},
    };
    // The bound side stays at the thumbnail tier throughout, so the last row, with an unchanged
    // camera, differs by its tier alone.
    for (const auto& [change, camera, tier, same] : cases)
        EXPECT_EQ(CameraFeedCoordinator::sameFeed(bound, Tier::thumbnail, camera, tier), same) << change;

    // Any protocol but VISCA counts an unset port as 80.
    Camera aw = changed([](Camera& c) { c.protocolKind = CameraProtocol::sonyCGI; });
    // Both sides are at the full tier and share the identifier, which leaves the unset port
    // against a stored 80 as the one difference.
    EXPECT_TRUE(CameraFeedCoordinator::sameFeed(aw, Tier::full, changed([](Camera& c) {
                                                    c.protocolKind = CameraProtocol::sonyCGI;
                                                    c.port = 80;
                                                }),
                                                Tier::full));
}

TEST(ChannelSurface, StoredChannelNumbersReadCaptureChannelsFromZero)
{
    // Stored numbers count from one, so 3 reads capture channel 2, and −1 stands for no channel.
    // The range has to be checked before subtracting: the largest int plus one would come back
    // into range as the largest int, and the smallest 64-bit value less one would overflow.
    const std::pair<std::int64_t, int> cases[] = {
        {1, 0},
        {3, 2},
        {8, 7},
        {0, -1},
        {-4, -1},
        {std::int64_t(std::numeric_limits<int>::max()) + 1, -1},
        {std::numeric_limits<std::int64_t>::min(), -1},
    };
    for (const auto& [stored, capture] : cases)
        EXPECT_EQ(ChannelSurface::captureChannel(stored), capture) << stored;
}

TEST(FittedText, ShrinksTowardsSeventyPercentButNotBelowTheSmallestSizeBeforeEliding)
{
    // A QFont sized in points reports a pixel size of −1, so the point size is read when no pixel
    // size is set.
    auto sizeOf = [](const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(); };
    const QString text = "Settings › Cameras › this camera";
    // A title of 16 gives way to 12 (not to 70 %, 11.2); a caption, already at 12, not at all.
    const struct {
        QFont font;
        qreal floor;
    } cases[] = {{Font::cardTitle(), Font::kSmallestSize}, {Font::caption(), Font::kSmallestSize}};
    for (const auto& c : cases) {
        const qreal size = sizeOf(c.font);
        SCOPED_TRACE(size);
        // The widths tried below are derived from this measurement, so the expectations hold
        // whichever font the computer supplies.
        const qreal natural = QFontMetricsF(c.font).horizontalAdvance(text);

        // Two units of slack keep this case from resting on an exact fit.
        const auto roomy = FittedText::fit(text, c.font, natural + 2, 1);
        EXPECT_EQ(roomy.lines, QStringList {text});
        EXPECT_EQ(sizeOf(roomy.font), size);

        // Width is taken to scale with size: a title going from 16 to 12 needs about 0.75 of its
        // natural width. Halfway, at 0.875, it is too wide at full size but fits whole before
        // reaching the floor.
        const qreal floorWidth = natural * c.floor / size;
        // A caption is already at its floor, so there is no size between the two to shrink to.
        if (c.floor < size) {
            const auto shrunk = FittedText::fit(text, c.font, (natural + floorWidth) / 2, 1);
            EXPECT_EQ(shrunk.lines, QStringList {text}) << "shrinks, whole";
            EXPECT_LT(sizeOf(shrunk.font), size);
            EXPECT_LE(shrunk.width(), (natural + floorWidth) / 2);
        }

        // At 0.4 of the natural width neither font fits whole even at its floor (0.75 for the
        // title, 1 for the caption), so both must be cut.
        const auto cut = FittedText::fit(text, c.font, natural * 0.4, 1);
        ASSERT_EQ(cut.lines.size(), 1);
        EXPECT_TRUE(cut.lines.front().endsWith(QChar(0x2026))) << cut.lines.front().toStdString();
        EXPECT_EQ(sizeOf(cut.font), c.floor) << "elided only at the floor";
        EXPECT_LE(cut.width(), natural * 0.4);
    }
    const QFont caption = Font::caption();
    const qreal size = sizeOf(caption);

    // A text that may not shrink wraps onto its lines and is cut on the last; an identifier with
    // no blank is broken where it must.
    const auto wrapped =
        FittedText::fit("usb-0000:00:14.0-1.2:1.0-video-index0-capture-device", caption, 80, 2, FittedText::kNoShrink);
    EXPECT_EQ(sizeOf(wrapped.font), size);
    // The count is asserted because the next lines index both entries.
    ASSERT_EQ(wrapped.lines.size(), 2);
    EXPECT_TRUE(wrapped.lines.at(0).startsWith("usb-"));
    EXPECT_TRUE(wrapped.lines.at(1).endsWith(QChar(0x2026)));
    EXPECT_LE(wrapped.width(), 80);

    // Any number of lines: the words wrap and nothing is cut.
    const auto any = FittedText::fit("That NDI source could not be opened. Check the sender is still running.", caption,
                                     120, FittedText::kAnyLines);
    EXPECT_GE(any.lines.size(), 3);
    // Joining the lines first lets one search find an ellipsis on whichever line it might stand.
    EXPECT_FALSE(any.lines.join(' ').contains(QChar(0x2026)));
}

} // namespace
} // namespace palomir
