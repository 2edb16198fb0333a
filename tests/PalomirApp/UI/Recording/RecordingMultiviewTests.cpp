// What the multiview shows for the channels and the recorder, and how it keeps its tiles.
#include "MultiviewPageFixture.h"

#include "Engines/Capture/ChannelTelemetry.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/PreviewView.h"
#include "UI/Recording/ChannelCard.h"
#include "UI/Recording/PreviewSurface.h"
#include "UI/Recording/RecordingMultiview.h"
#include "UI/Recording/UnlockedChannelCard.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;
using Shows = RecordingMultiview::Shows;

// Counts the layout requests a widget receives while it lives.
class LayoutRequests : public QObject {
public:
    explicit LayoutRequests(QWidget& widget) { widget.installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The comparison adds 1 for a layout request and 0 for other events. The event then goes
        // to the base filter, which lets it through, so counting does not alter how the widget
        // lays itself out.
        count_ += event->type() == QEvent::LayoutRequest;
        return QObject::eventFilter(watched, event);
    }

private:
    int count_ = 0;
};

class RecordingMultiviewTest : public MultiviewPageFixture {
protected:
    void SetUp() override { showPage(); }
    // The message is set before the state, so whatever reacts to the state change already finds
    // the text that belongs to it. Leaving the message out clears the one from an earlier call.
    void recorder(PalomirRecorderState recorderState, std::string message = "")
    {
        capture().recorderMessage.set(std::move(message));
        capture().recorderState.set(recorderState);
        settle();
    }
};

// The cases fix which condition wins. Without sources the recorder's state does not matter.
// Preparing hides the grid only when every channel is a card input, since a USB channel is not
// part of the reconfiguring. A failure takes over only when no snapshot is reported.
TEST_F(RecordingMultiviewTest, WhatShowsForTheChannelsAndTheRecorder)
{
    const auto deckLinkAndUSB = std::map<int, VideoSource> {{0, VideoSource::deckLink(0)}, {1, VideoSource::camera("usb-1")}};
    const auto deckLinkOnly = std::map<int, VideoSource> {{0, VideoSource::deckLink(0)}};
    const struct {
        const char* name;
        std::map<int, VideoSource> sources;
        PalomirRecorderState recorder;
        std::vector<Snapshot> snapshots;
        Shows shows;
        const char* title;
    } cases[] = {
        {"no source, idle", {}, PALOMIR_RECORDER_IDLE, {}, Shows::noInputs, "No inputs are open"},
        {"no source, preparing", {}, PALOMIR_RECORDER_PREPARING, {}, Shows::noInputs, "No inputs are open"},
        {"no source, failed", {}, PALOMIR_RECORDER_FAILED, {}, Shows::noInputs, "No inputs are open"},
        {"preparing, card inputs only", deckLinkOnly, PALOMIR_RECORDER_PREPARING, {}, Shows::reconfiguring,
         "Reconfiguring inputs…"},
        {"preparing with a USB channel", deckLinkAndUSB, PALOMIR_RECORDER_PREPARING, {}, Shows::grid, nullptr},
        {"failed, still reporting", deckLinkOnly, PALOMIR_RECORDER_FAILED, {snapshot(0)}, Shows::grid, nullptr},
        {"failed", deckLinkAndUSB, PALOMIR_RECORDER_FAILED, {}, Shows::failed, "Capture card didn't come back"},
    };
    // All cases run on one page, so each also checks the change from the case before. Sources,
    // snapshots and recorder state are set afresh every time; the last case, for example, relies
    // on publishing an empty list to drop the snapshot of the one before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setSources(c.sources);
        publish(c.snapshots);
        recorder(c.recorder);
        EXPECT_EQ(multiview().shows(), c.shows);
        if (c.title) {
            ASSERT_NE(multiview().messageView(), nullptr);
            EXPECT_EQ(multiview().messageView()->titleLabel()->text(), c.title);
            EXPECT_GE(multiview().messageCard()->height(), RecordingMultiview::kMessageHeight);
        } else {
            // The message card is gone, not merely hidden, once the grid is back, and each
            // assigned source has its tile.
            EXPECT_EQ(multiview().messageCard(), nullptr);
            EXPECT_EQ(multiview().tiles().size(), c.sources.size());
        }
    }
}

TEST_F(RecordingMultiviewTest, CardCSaysWhyAndRetryPreparesAgain)
{
    setSources({{0, VideoSource::deckLink(0)}});
    recorder(PALOMIR_RECORDER_FAILED);
    ASSERT_EQ(multiview().shows(), Shows::failed);
    EXPECT_EQ(multiview().messageView()->messageLabel()->text(),
              "Reopening the capture card failed. Retry, or check that nothing else has it open.");
    // The state is already failed here, so only the message changes; the card has to follow the
    // message as well as the state.
    recorder(PALOMIR_RECORDER_FAILED, "The card is busy.");
    EXPECT_EQ(multiview().messageView()->messageLabel()->text(), "The card is busy.");
    ASSERT_NE(multiview().retryButton(), nullptr);
    EXPECT_EQ(multiview().retryButton()->text(), "Retry");
    QTest::mouseClick(multiview().retryButton(), Qt::LeftButton);
    settle();
    // Any state but failed will do, as how far the new preparation has come by now is not what is
    // tested.
    EXPECT_NE(capture().recorderState.get(), PALOMIR_RECORDER_FAILED) << "prepared again";
}

TEST_F(RecordingMultiviewTest, FullScreenShowsOnlyACardInputAndKeepsItsSelection)
{
    setSources({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}, {2, VideoSource::camera("usb-1")}});
    publish({snapshot(0), snapshot(1)});
    // Channel 1 is selected before it goes full screen, so the check below shows that the change
    // of layout carries the selection over.
    capture().selectedChannelIDs.set({1});
    capture().fullscreenChannel.set(1);
    settle();
    ASSERT_EQ(multiview().shows(), Shows::fullscreen);
    ASSERT_EQ(multiview().tiles().size(), 1u);
    EXPECT_TRUE(channelCard(1).isFullscreen());
    EXPECT_TRUE(channelCard(1).isSelected());
    EXPECT_EQ(channelCard(1).width(), multiview().width()) << "filling the area";

    // Channel 2 is the USB camera. The view falls back to the grid without writing to the setting,
    // so the test has to clear it itself below.
    capture().fullscreenChannel.set(2);
    settle();
    EXPECT_EQ(multiview().shows(), Shows::grid) << "a USB channel is not shown alone";
    EXPECT_EQ(capture().fullscreenChannel.get(), 2) << "and the setting stays";
    capture().fullscreenChannel.set(std::nullopt);
    settle();
    EXPECT_EQ(multiview().tiles().size(), 3u);
}

// The column count is the square root of the channel count, rounded up: 5 gives 2.24 and so 3
// columns, 9 gives exactly 3, and 10 gives 3.16 and so 4. Three channels are left out because
// their layout also depends on the page's width.
TEST_F(RecordingMultiviewTest, ColumnsFollowTheChannelCount)
{
    // Leaves room for the largest case, which assigns ten channels.
    capture().channelCount.set(12);
    for (const auto& [count, columns] : std::vector<std::pair<int, int>> {{1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}, {10, 4}}) {
        SCOPED_TRACE(count);
        std::map<int, VideoSource> sources;
        // Both kinds count.
        for (int channel = 0; channel < count; ++channel)
            sources[channel] = channel % 2 ? VideoSource::camera("usb-" + std::to_string(channel))
                                           : VideoSource::deckLink(static_cast<std::uint32_t>(channel));
        setSources(sources);
        ASSERT_EQ(multiview().tiles().size(), static_cast<std::size_t>(count));
        EXPECT_EQ(multiview().columns(), columns);
        // The tiles are listed row by row, so i - i % columns is the first tile of the row that
        // tile i is in. With three columns, tile 4 is compared with tile 3.
        const auto& tiles = multiview().tiles();
        // The gaps lie only between columns: four columns have three gaps, and what remains is
        // divided evenly, dropping any odd pixels.
        const int expectedWidth = (multiview().width() - (columns - 1) * RecordingMultiview::kSpacing) / columns;
        EXPECT_EQ(tiles.front()->width(), expectedWidth);
        if (count > 1) {
            EXPECT_EQ(tiles[1]->x() - tiles[0]->x() - tiles[0]->width(), RecordingMultiview::kSpacing);
        }
        // A USB tile is taller (its sound picker); the card tiles beside it still share its top.
        for (std::size_t i = 0; i < tiles.size(); ++i)
            EXPECT_EQ(tiles[i]->y(), tiles[i - i % std::size_t(columns)]->y()) << "tile " << i;
    }
}

// Three inputs lie in one row across a wide page, rather than two over one beside an empty half;
// at the smallest window each would be too narrow, and they keep two columns.
TEST_F(RecordingMultiviewTest, ThreeInputsShareOneRowWhereTheyStayWideEnough)
{
    setSources({{0, VideoSource::deckLink(0)}, {1, VideoSource::camera("usb-1")}, {2, VideoSource::deckLink(2)}});
    for (const auto& [pageWidth, columns] : std::vector<std::pair<int, int>> {{kPageWidth, 2}, {1876, 3}}) {
        SCOPED_TRACE(pageWidth);
        page_->resize(pageWidth, UIFixture::kMainWindowSize.height());
        settle();
        const auto& tiles = multiview().tiles();
        ASSERT_EQ(tiles.size(), 3u);
        EXPECT_EQ(multiview().columns(), columns);
        EXPECT_EQ(tiles[1]->y(), tiles[0]->y());
        // The last tile of the first row: the second of two columns, or the third of three.
        const QWidget& last = *tiles[std::size_t(columns - 1)];
        // The allowance is exact. Dividing the width evenly can lose up to columns - 1 pixels, and
        // QRect::right() is one less than the true edge, so with three columns the last tile may
        // end at width - 3.
        EXPECT_GE(last.geometry().right(), multiview().width() - columns) << "the row reaches the right edge";
        if (columns == 3) {
            EXPECT_EQ(tiles[2]->y(), tiles[0]->y());
            EXPECT_GE(tiles[0]->width(), RecordingMultiview::kMinRowTileWidth);
        }
    }
}

TEST_F(RecordingMultiviewTest, HoverAndTilesSurviveTelemetryRefreshes)
{
    setSources({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}});
    publish({snapshot(0), snapshot(1)});
    // The address is kept to prove that the refresh updates this tile. A tile built anew would
    // have lost its hover.
    ChannelCard* tile = &channelCard(0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The enter event is sent straight to the tile, so the test does not depend on where a real
    // pointer is.
    QCoreApplication::sendEvent(tile, &enter);
    ASSERT_TRUE(tile->isHovering());
    Snapshot later = snapshot(0);
    later.framesDropped = 3;
    publish({later, snapshot(1)});
    EXPECT_EQ(&channelCard(0), tile) << "the same tile";
    EXPECT_TRUE(tile->isHovering());
    // Shows that the refresh did reach the tile, so the checks above do not pass merely because
    // nothing happened.
    EXPECT_EQ(tile->dropsText(), "3 dropped");
}

// A status refresh that changes nothing a tile's height follows asks for no new layout of the grid
// or the page; a new detail line does.
TEST_F(RecordingMultiviewTest, ARefreshThatChangesNoHeightLaysNothingOut)
{
    setSources({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}});
    publish({snapshot(0), snapshot(1)});
    ASSERT_NE(multiview().parentWidget(), nullptr);
    // The counters start only after the tiles have been built and given their first snapshots, so
    // the requests from that work are not counted. The parent is watched too because a request
    // from the grid can travel up to the page.
    LayoutRequests layouts(multiview());
    LayoutRequests pageLayouts(*multiview().parentWidget());
    for (std::uint64_t frames = 1; frames <= 5; ++frames) {
        Snapshot moving = snapshot(0);
        // The frame count differs in every round, from 25 to 125, so each snapshot really is a
        // change for the tile to show.
        moving.framesReceived = frames * 25;
        publish({moving, snapshot(1)});
    }
    EXPECT_EQ(layouts.count(), 0);
    EXPECT_EQ(pageLayouts.count(), 0);
    Snapshot told = snapshot(0);
    told.detail = "The input's format changed.";
    publish({told, snapshot(1)});
    // At least one is enough: how many requests a taller tile causes on its way up is left to Qt.
    EXPECT_GE(layouts.count(), 1);
    EXPECT_GE(pageLayouts.count(), 1);
}

// Removing a tile whose pull is due: the surface's timer goes with it, and nothing presents into
// the removed view.
TEST_F(RecordingMultiviewTest, ATileRemovedWhilePullingPresentsNothing)
{
    setSources({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}});
    publish({snapshot(0), snapshot(1)});
    // QPointer becomes null when the view is destroyed, so it can be checked after the tile has
    // gone, where a plain pointer would dangle.
    QPointer<PreviewView> view = &channelCard(1).surface().view();
    ASSERT_TRUE(channelCard(1).surface().isPulling());
    // The removal is timed one pull interval ahead so that it falls close to a pull that is due.
    // The lambda refers to the fixture, which the wait below keeps alive.
    QTimer::singleShot(PulledSurface::kPullInterval, [&] { setSources({{0, VideoSource::deckLink(0)}}); });
    // Four intervals cover the removal and leave time for a leftover pull to fire and show itself.
    QTest::qWait(static_cast<int>(4 * PulledSurface::kPullInterval.count()));
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(multiview().tiles().size(), 1u);
}

} // namespace
} // namespace palomir::test
