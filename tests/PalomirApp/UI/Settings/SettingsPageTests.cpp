/*
 * Tests the Settings page as a whole: what a visit starts and stops, how its cards share two
 * columns, and how the channel count card acts on the capture state. Tests prepare the state or
 * its stored settings, show the page through the fixture, then click or call leave() and appear()
 * as a page change would. Results that arrive through the event loop are polled with settle(),
 * while direct effects of a click are read at once. The layout tests compare card rectangles taken
 * before and after a change.
 */
#include "SettingsPageFixture.h"

#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/NDISources.h"
#include "Fixture/RecordingSetups.h"
#include "PalomirApp/Core/NDIStandinSender.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SegmentedControl.h"
#include "UI/Settings/CameraCard.h"
#include "UI/Settings/ChannelCountCard.h"
#include "UI/Shared/DiscoverySheet.h"

#include <QApplication>
#include <QLayout>
#include <QTest>

#include <algorithm>
#include <map>

namespace palomir {
namespace {

using test::SettingsPageFixture;

class SettingsPage : public SettingsPageFixture {
protected:
    NDISources& ndi() { return ui_.environment().environment().ndiSources; }
};

TEST_F(SettingsPage, AppearStartsNDIDiscoveryAfterALiveStreamPausedItAndLeavePausesIt)
{
    ASSERT_TRUE(palomirndi_available()) << "stand-in runtime not on the search list";
    ui_.environment().ndiRuntime = true;
    state();
    ndi().start();
    // Starting and then pausing leaves discovery without a finder, so the one found after
    // showPage() must come from the page's own start.
    ndi().pauseForLive(); // a live stream went on air
    ASSERT_FALSE(ndi().hasFinder());

    showPage();
    EXPECT_TRUE(ndi().pickerActive);
    EXPECT_TRUE(settle([&] { return ndi().hasFinder(); })) << "discovery runs while the page shows";
    page().leave();
    EXPECT_FALSE(ndi().pickerActive);
    EXPECT_FALSE(ndi().hasFinder()) << "leaving pauses discovery";
    page().appear();
    EXPECT_TRUE(settle([&] { return ndi().hasFinder(); })) << "and the next visit starts it again";
}

TEST_F(SettingsPage, EveryVisitRepairsOnlyThePlaceholderNDIHosts)
{
    ASSERT_TRUE(palomirndi_available());
    ui_.environment().ndiRuntime = true;
    auto sender = test::ndiStandinSender("Studio (Cam 7)", "127.0.0.7:5961");
    const auto ndiCamera = [](const char* name, const char* host) {
        Camera camera;
        camera.id = UUID::random();
        camera.name = name;
        camera.host = host;
        camera.video = CameraVideo::ndi();
        camera.streamURL = "Studio (Cam 7)";
        return camera;
    };
    const Camera placeholder = ndiCamera("Placeholder", "192.168.0.10");
    const Camera real = ndiCamera("Real", "10.0.0.9");
    ui_.seedCameras({placeholder, real});

    showPage();
    ASSERT_TRUE(settle([&] { return camera(placeholder.id)->host == "127.0.0.7"; }));
    EXPECT_EQ(camera(real.id)->host, "10.0.0.9");

    page().leave();
    // Stored with the placeholder again (an edit would start a picture re-probe of its own).
    state().setCameras({placeholder, *camera(real.id)});
    page().appear();
    EXPECT_TRUE(settle([&] { return camera(placeholder.id)->host == "127.0.0.7"; })) << "the second visit repairs too";
    EXPECT_EQ(camera(real.id)->host, "10.0.0.9");
}

TEST_F(SettingsPage, DiscoverOpensTheSheetWithoutStartingASecondRunAndDoneClosesItForGood)
{
    // Makes the state look as if a discovery were under way, with 3 as a mark: a click that
    // started another run would not leave that count standing.
    state().cameras().isDiscovering.set(true);
    state().cameras().autoAddedCount.set(3);
    showPage();
    EXPECT_FALSE(page().showingDiscovery());
    QTest::mouseClick(card().discoverButton(), Qt::LeftButton);
    EXPECT_TRUE(page().showingDiscovery());
    ASSERT_NE(page().discoverySheet(), nullptr);
    EXPECT_TRUE(page().discoverySheet()->isVisible());
    EXPECT_EQ(state().cameras().autoAddedCount.get(), 3) << "the running discovery goes on; none restarts";

    QTest::mouseClick(page().discoverySheet()->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !page().showingDiscovery() && !page().discoverySheet(); }));
    page().leave();
    // Builds a new page rather than showing the old one again, so a sheet that came back would
    // have to come from the state.
    showPage();
    QTest::qWait(50);
    EXPECT_FALSE(page().showingDiscovery());
    // Sheets are windows of their own, so the application's top-level widgets are searched too;
    // one left over from the first page would not show through the new page.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<DiscoverySheet*>(window) && window->isVisible()) << "closed sheets stay closed";
}

TEST_F(SettingsPage, TheColumnsSitSideBySideAndShareTheWidth)
{
    ui_.seedCameras(3);
    for (const int width : {1280, 640}) {
        SCOPED_TRACE(width);
        showPage(width);
        // Lets pending layout events run before the geometry is read.
        QTest::qWait(0);
        // The first settings card heads the right column, beside the camera card.
        const QRect left = card().geometry();
        const QRect right = page().channelCard()->geometry();
        EXPECT_EQ(left.top(), right.top());
        // QRect::right() is the last pixel inside the rectangle, one less than left plus width. A
        // card from 0 with width 100 ends at 99, so a neighbour at 112 gives 112 - 99 - 1 = 12
        // pixels of gap.
        EXPECT_EQ(right.left() - left.right() - 1, SettingsView::kCardSpacing);
        // An odd width cannot be halved evenly, so one pixel of difference is allowed.
        EXPECT_LE(std::abs(left.width() - right.width()), 1);
        page().leave();
    }
}

// The page's shown cards in their order, with where each lies now.
std::vector<std::pair<QWidget*, QRect>> cardPlaces(SettingsView& page)
{
    std::vector<std::pair<QWidget*, QRect>> places;
    // itemAt() returns null past the last item, which ends the loop. Each item is expected to hold
    // a widget.
    for (int index = 0; QLayoutItem* item = page.layout()->itemAt(index); ++index)
        if (item->widget()->isVisible())
            places.emplace_back(item->widget(), item->widget()->geometry());
    return places;
}

// Whether each card lies at the top of the shorter column the cards before it left (the left one
// of equals), as a page is dealt when it is shown.
bool dealtToTheShorterColumn(const std::vector<std::pair<QWidget*, QRect>>& places)
{
    std::map<int, int> bottoms; // by column's left edge
    for (const auto& [card, place] : places)
        bottoms.emplace(place.left(), 0);
    for (const auto& [card, place] : places) {
        const auto shortest = std::min_element(bottoms.begin(), bottoms.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
        if (place.left() != shortest->first)
            return false;
        shortest->second = place.bottom();
    }
    return true;
}

// A camera's details opening make the first card taller while the operator works in it: the cards
// beside it stay put and those below it only move down, none crossing to the other column; the
// next visit deals the columns afresh.
TEST_F(SettingsPage, ACardThatGrowsMovesNoCardAcrossTheColumns)
{
    ui_.seedCameras(1);
    showPage(1280);
    ASSERT_TRUE(settle([&] { return card().grid()->tile(cameras().at(0).id) != nullptr; }));
    QTest::qWait(50);
    const auto before = cardPlaces(page());
    const int cameraHeight = card().height();
    openTile();
    // Waits for clear growth of more than 100 pixels, so a small shift in layout is not taken for
    // the opened editor.
    ASSERT_TRUE(settle([&] { return card().height() > cameraHeight + 100; }));
    QTest::qWait(50);
    const auto after = cardPlaces(page());
    ASSERT_EQ(after.size(), before.size());
    // Starts at 1 because index 0 is the camera card itself, which grows. The equal sizes checked
    // above let both lists be read by the same index.
    for (std::size_t index = 1; index < after.size(); ++index) {
        SCOPED_TRACE(after[index].first->metaObject()->className());
        const QRect was = before[index].second;
        const QRect now = after[index].second;
        EXPECT_EQ(now.left(), was.left()) << "no card crosses to the other column";
        if (was.left() == card().x())
            EXPECT_GT(now.top(), was.top()) << "a card below the grown one moves down";
        else
            EXPECT_EQ(now, was) << "a card beside the grown one stays put";
    }

    // Hiding and showing stands for the next visit. The editor is still open, so the fresh deal
    // has to reckon with the taller card.
    page().hide();
    page().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page()));
    QTest::qWait(50);
    EXPECT_TRUE(dealtToTheShorterColumn(cardPlaces(page())));
}

class ChannelCard : public SettingsPageFixture {
protected:
    SegmentedControl& picker() { return *page().channelCard()->picker(); }
};

// Segments count from 0, so a count of 5 is index 4. Clicking segment 3 sets 4 channels and
// removes the sources of channels 4 to 7, leaving 0 to 3. Going back to 8 does not bring them
// back.
TEST_F(ChannelCard, TheChosenSegmentIsTheCountAndAChoiceDropsTheSourcesBeyondIt)
{
    ui_.seedSettings({{"channelCount", 5}});
    showPage();
    EXPECT_EQ(picker().currentIndex(), 4);
    // The count is changed behind the picker's back to show that it follows the state and not just
    // its own clicks.
    state().channelSourcesControl().setChannelCount(8);
    ASSERT_TRUE(settle([&] { return picker().currentIndex() == 7; }));

    std::map<int, VideoSource> sources;
    for (int channel = 0; channel < 8; ++channel)
        sources[channel] = VideoSource::rtsp("rtsp://127.0.0.1:9/" + std::to_string(channel));
    state().channelSourcesControl().setChannelSources(sources);
    QTest::mouseClick(&picker(), Qt::LeftButton, {}, picker().segmentRect(3).center());
    EXPECT_EQ(state().capture().channelCount.get(), 4);
    std::vector<int> left;
    for (const auto& [channel, source] : state().capture().channelSources.get())
        left.push_back(channel);
    EXPECT_EQ(left, (std::vector<int> {0, 1, 2, 3}));
    QTest::mouseClick(&picker(), Qt::LeftButton, {}, picker().segmentRect(7).center());
    EXPECT_EQ(state().capture().channelCount.get(), 8);
    EXPECT_EQ(state().capture().channelSources.get().size(), 4u) << "channels 5 to 8 stay without sources";
    EXPECT_EQ(picker().currentIndex(), 7);
}

// Checks the picker before, during and after a recording. It starts enabled with no tooltip, so
// the text seen later comes from the recording.
TEST_F(ChannelCard, WhileARecordingRunsThePickerIsDisabledAndSaysWhy)
{
    showPage();
    test::RecordingSetups::connectUSB(ui_, "usb-1", "Desk Cam");
    state().channelSourcesControl().setChannelSources({{0, VideoSource::camera("usb-1")}});
    EXPECT_TRUE(picker().isEnabled());
    EXPECT_TRUE(picker().toolTip().isEmpty());
    state().isoRecording().startUnlockedChannels({0});
    // Waits for both the recording and the disabled picker, since the picker may follow the state
    // a moment later.
    ASSERT_TRUE(settle([&] { return state().isoRecording().isRecording() && !picker().isEnabled(); }));
    EXPECT_EQ(picker().toolTip(), "The number of channels cannot change while a recording runs");
    // Segment 1 would mean two channels; the count staying at 8 shows that the click had no
    // effect.
    QTest::mouseClick(&picker(), Qt::LeftButton, {}, picker().segmentRect(1).center());
    EXPECT_EQ(state().capture().channelCount.get(), 8);
    state().isoRecording().stopRecording();
    EXPECT_TRUE(settle([&] { return !state().isoRecording().isRecording() && picker().isEnabled(); }));
}

} // namespace
} // namespace palomir
