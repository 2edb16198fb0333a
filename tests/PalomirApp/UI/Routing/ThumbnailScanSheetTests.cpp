// The thumbnail scan sheet over the fixture's main window: the blocked reasons and the capture
// window from published values, and scans of a scripted router's inputs through the capture-card
// simulator's input on channel 1.
#include "Core/AppState.h"
#include "Core/RouterConnection.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/RoutingSetups.h"
#include "Fixture/UIFixture.h"
#include "System/SettingsStore.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Routing/RoutingView.h"
#include "UI/Routing/ThumbnailScanSheet.h"
#include "UI/Shell/MainWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace palomir {
namespace {

using test::RoutingSetups;
using test::ScriptedRouter;
using test::UIFixture;
using namespace std::chrono_literals;

// Tests the sheet that routes a router's inputs one after another to a recording output and keeps
// a still of each. Two tests set the state by hand or press keys; the others run real scans
// through ScanOverTheSimulator. There serve() has to come before openSheet(), because the button
// that opens the sheet needs a connected router. The routing state's thumbnailScan is set as soon
// as Start or Retry is clicked and is empty when no scan runs, so scanEnds() watches it, with this
// limit as its upper bound.
constexpr auto kScanLimit = 90s;
// Enough for fresh frames beyond the wait before each still.
constexpr double kShortSettle = 0.2;

// Keeps the picker's order, so comparing with a list also checks the order of the entries.
QStringList entries(const QComboBox& picker)
{
    QStringList texts;
    for (int i = 0; i < picker.count(); ++i)
        texts << picker.itemText(i);
    return texts;
}

// The sheet opened from the page's "Populate thumbnails"; the router must be connected.
ThumbnailScanSheet& openSheet(RoutingView& page)
{
    QTest::mouseClick(page.populateButton(), Qt::LeftButton);
    // The function returns a reference, so it cannot use ASSERT, which needs a void return.
    EXPECT_NE(page.scanSheet(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.scanSheet()));
    return *page.scanSheet();
}

TEST(ThumbnailScanSheet, BlockedReasonsInOrderEachDisableStart)
{
    UIFixture fixture;
    fixture.mainWindow();
    AppState& state = fixture.state();
    VideohubState router;
    router.connected = true;
    // Two outputs are labelled REC, so only the first two recording channels have an output.
    // Channel 3, the fourth, has none.
    router.outputs = {"REC 1", "REC 2", "MON 3"};
    state.routing().routerState.set(router);
    const std::vector<RecorderEngine::ChannelSnapshot> open(2);
    // Channels 0 and 3 appear in the picker as "Input 1" and "Input 4".
    const std::map<int, VideoSource> cards {{0, VideoSource::deckLink(0)}, {3, VideoSource::deckLink(1)}};
    ThumbnailScanSheet sheet(state, &fixture.mainWindow());

    // An empty shown text means that no entry is selected, and an empty reason means that the scan
    // may start.
    struct Case {
        const char* name;
        std::map<int, VideoSource> sources;
        bool channelsOpen;
        bool recording;
        int scanChannel;
        QStringList offered;
        QString shown;
        QString reason;
    };
    // One sheet goes through all the rows, so each refresh also has to undo the row before:
    // "ready" must clear the last reason and enable Start again.
    for (const Case& row : std::vector<Case> {
             {"no capture-card channel", {{0, VideoSource::camera("usb-1")}}, true, false, 0, {}, "",
              "No channel is fed by a DeckLink input. Assign one on the Recording page."},
             {"group not open", cards, false, false, 0, {"Input 1", "Input 4"}, "Input 1",
              "No capture channels are open yet."},
             {"a take", cards, true, true, 0, {"Input 1", "Input 4"}, "Input 1",
              "A take is running. The scan borrows a recorder, so it will not start during one."},
             {"channel 4 past the two REC outputs", cards, true, false, 3, {"Input 1", "Input 4"}, "Input 4",
              "Recording channel 4 has no router output mapped to it. Set the wiring in Settings."},
             {"ready", cards, true, false, 0, {"Input 1", "Input 4"}, "Input 1", ""},
             {"a stored channel not offered", cards, true, false, 1, {"Input 1", "Input 4"}, "", ""},
         }) {
        SCOPED_TRACE(row.name);
        state.capture().channelSources.set(row.sources);
        state.capture().channels.set(row.channelsOpen ? open : std::vector<RecorderEngine::ChannelSnapshot> {});
        state.capture().recorderState.set(row.recording ? PALOMIR_RECORDER_RECORDING : PALOMIR_RECORDER_READY);
        state.routerConnection().setRouterScanChannel(row.scanChannel);
        sheet.refresh();
        EXPECT_EQ(entries(*sheet.channelPicker()), row.offered);
        EXPECT_EQ(sheet.channelPicker()->currentText(), row.shown);
        EXPECT_EQ(sheet.blockedLabel()->text(), row.reason);
        // The sheet itself is never shown here, so visibility is asked relative to it; isVisible()
        // would be false in every row.
        EXPECT_EQ(sheet.blockedLabel()->isVisibleTo(&sheet), !row.reason.isEmpty());
        EXPECT_EQ(sheet.startButton()->isEnabled(), row.reason.isEmpty());
    }
    // Channel 2 is offered by no entry and shows none: a refresh writes nothing back.
    EXPECT_EQ(state.routing().routerScanChannel.get(), 1);
}

TEST(ThumbnailScanSheet, CaptureWindowMovesInHalvesFromOneToFiveAndIsStored)
{
    UIFixture fixture;
    ThumbnailScanSheet sheet(fixture.state(), &fixture.mainWindow());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.settleReadout()->text(), "1.0s");
    QStringList shown {sheet.settleReadout()->text()};
    sheet.settleSlider()->setFocus();
    // Eight steps of 0.5 lead from 1.0 to 5.0. The ninth press checks that the slider stays at its
    // end.
    for (int step = 0; step < 9; ++step) {
        QTest::keyClick(sheet.settleSlider(), Qt::Key_Right);
        QCoreApplication::processEvents();
        shown << sheet.settleReadout()->text();
    }
    EXPECT_EQ(shown, QStringList({"1.0s", "1.5s", "2.0s", "2.5s", "3.0s", "3.5s", "4.0s", "4.5s", "5.0s", "5.0s"}));
    EXPECT_DOUBLE_EQ(fixture.state().routing().routerScanSettle.get(), 5.0);
    // The value has to reach the settings store as well as the running state.
    EXPECT_EQ(fixture.environment().settings().number("routerScanSettle"), std::optional(5.0));
}

// Channel 1 on the simulator's first input fed by output "REC 1"; the router's other inputs never
// confirm the routes the test names.
class ScanOverTheSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulated cards come first, because channels can be assigned to them only once they
        // exist.
        test::simulateCaptureCards(fixture_);
        RoutingSetups::useRouterPort(fixture_, router_.port());
        page_ = &RoutingSetups::page(fixture_);
        ASSERT_TRUE(test::assignCaptureCardChannels(fixture_));
        // At 0.2 this is below the 1.0 at which the slider starts, so it is set through the
        // connection and not in the sheet. It keeps whole scans short.
        fixture_.state().routerConnection().setRouterScanSettle(kShortSettle);
    }

    // Gives the router one input per label, with output 0 on input 0, and connects to it. A route
    // to an input in unconfirmed is never confirmed, and the scan counts that input as giving
    // nothing; all other routes are confirmed without delay.
    void serve(std::vector<std::string> inputs, std::set<int> unconfirmed = {})
    {
        auto script = RoutingSetups::studio(int(inputs.size()), {{0, 0}});
        script.inputs = std::move(inputs);
        script.confirm = [unconfirmed](const ScriptedRouter::Route& route) -> std::optional<std::chrono::milliseconds> {
            return unconfirmed.count(route.second) ? std::nullopt : std::optional(0ms);
        };
        // The count is read before the script is moved into the router, since its list of inputs
        // cannot be relied on afterwards.
        count_ = int(script.inputs.size());
        router_.serve(std::move(script));
        ASSERT_TRUE(RoutingSetups::connect(fixture_, count_));
    }

    // The scan ended and the sheet shows its settings again.
    bool scanEnds()
    {
        return test::runEventsUntil(
            [&] {
                // Waits for the sheet as well as for the state, so callers can read the summary
                // and the retry button straight away.
                return !fixture_.state().routing().thumbnailScan.get() && page_->scanSheet()
                    && page_->scanSheet()->settingsBlock()->isVisible();
            },
            kScanLimit);
    }

    UIFixture fixture_;
    RoutingView* page_ = nullptr;
    ScriptedRouter router_;
    int count_ = 0;
};

TEST_F(ScanOverTheSimulator, ProgressShowsWhileEscapeIsIgnoredAndStopReturnsAtOnceKeepingTheSummary)
{
    serve(RoutingSetups::cameraInputs(12));
    // This summary is planted so that the end of the test can show that a stopped scan leaves the
    // last one in place.
    fixture_.state().routing().lastScanSummary.set("Captured 12 of 12 inputs.");
    // The pointer turns null when the sheet is deleted, which is how the test sees it close.
    QPointer<ThumbnailScanSheet> sheet = &openSheet(*page_);
    QTest::mouseClick(sheet->startButton(), Qt::LeftButton);
    // The sheet follows each progress the scan publishes; checked once two inputs are done.
    const auto shows = [&](const RouterFacet::ThumbnailScan& scan) {
        // With input 2 current and 2 inputs done, the line reads "Input 3 · CAM 3 — 2 of 12". The
        // bar counts in thousandths: 2 * 1000 / 12 is 166.7, rounded to 167.
        return sheet->progressLine()->text()
                   == QString::fromUtf8("Input %1 \u00b7 CAM %1 \u2014 %2 of 12").arg(scan.input + 1).arg(scan.done)
            && sheet->countsLine()->text()
                   == QString::fromUtf8("%1 captured \u00b7 %2 with no signal").arg(scan.captured).arg(scan.noSignal)
            && sheet->progressBar()->value() == int(std::lround(scan.done * 1000.0 / 12));
    };
    // State and sheet are compared inside the wait, because the sheet may be one notice behind the
    // state at any single moment.
    ASSERT_TRUE(test::runEventsUntil([&] {
        const auto& scan = fixture_.state().routing().thumbnailScan.get();
        return scan && scan->done >= 2 && shows(*scan);
    }));
    EXPECT_TRUE(sheet->progressBlock()->isVisible());
    EXPECT_FALSE(sheet->settingsBlock()->isVisible());

    QTest::keyClick(sheet, Qt::Key_Escape);
    // Gives a close that Escape might have queued the chance to happen before the check.
    QCoreApplication::processEvents();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());

    QTest::mouseClick(sheet->stopButton(), Qt::LeftButton);
    // No events are processed between the click and these checks, so Stop has to end the scan and
    // switch the sheet back within the click itself.
    EXPECT_FALSE(fixture_.state().routing().thumbnailScan.get());
    EXPECT_TRUE(sheet->settingsBlock()->isVisible());
    EXPECT_FALSE(sheet->progressBlock()->isVisible());
    EXPECT_EQ(sheet->summaryLabel()->text(), "Captured 12 of 12 inputs.");
    EXPECT_FALSE(sheet->retryButton()->isVisible());

    // Closed by Escape once "Close" shows.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(test::runEventsUntil([&] { return sheet.isNull(); }));
}

TEST_F(ScanOverTheSimulator, MissesAreSummedUpAndRetriedExactly)
{
    // Inputs 2 and 6 are "CAM 3" and "CAM 7", which leaves 14 of the 16 to be captured.
    serve(RoutingSetups::cameraInputs(16), {2, 6});
    ThumbnailScanSheet& sheet = openSheet(*page_);
    QTest::mouseClick(sheet.startButton(), Qt::LeftButton);
    ASSERT_TRUE(fixture_.state().routing().thumbnailScan.get());
    ASSERT_TRUE(scanEnds());
    EXPECT_EQ(sheet.summaryLabel()->text(), "Captured 14 of 16. 2 gave nothing: CAM 3, CAM 7.");
    ASSERT_TRUE(sheet.retryButton()->isVisible());
    EXPECT_EQ(sheet.retryButton()->text(), "Retry 2 with no output");
    EXPECT_TRUE(sheet.isVisible());

    // Counted before the retry, so the wait below can tell its routes from those of the first
    // scan.
    const std::size_t before = router_.routes().size();
    QTest::mouseClick(sheet.retryButton(), Qt::LeftButton);
    ASSERT_TRUE(fixture_.state().routing().thumbnailScan.get());
    // The retry takes over only the two misses and does not start again with all 16.
    EXPECT_EQ(fixture_.state().routing().thumbnailScan.get()->total, 2);
    ASSERT_TRUE(scanEnds());
    // Exactly the two misses, around the put-backs to input 1.
    ASSERT_TRUE(router_.waitForRoutes([&](const auto& routes) { return routes.size() >= before + 2; }));
    std::vector<ScriptedRouter::Route> scanned;
    // Routes to input 0 are left out, because they also put the output back to where it was.
    for (const auto& route : router_.routes())
        if (route.second != 0)
            scanned.push_back(route);
    // Without two entries, stepping back two from the end would leave the list.
    ASSERT_GE(scanned.size(), 2u);
    EXPECT_EQ(std::vector<ScriptedRouter::Route>(scanned.end() - 2, scanned.end()),
              (std::vector<ScriptedRouter::Route> {{0, 2}, {0, 6}}));
    // The first scan adds 15 routes, one for each of the 16 inputs except input 0, and the retry
    // adds 2.
    EXPECT_EQ(scanned.size(), 15u + 2u);
    // The router still confirms neither route, and the new summary covers only the retry: 0 of 2.
    EXPECT_EQ(sheet.summaryLabel()->text(), "Captured 0 of 2. 2 gave nothing: CAM 3, CAM 7.");
}

TEST_F(ScanOverTheSimulator, RouterLabelsStayLiteralInTheProgressAndTheSummary)
{
    // Input 1 is never confirmed, so the label with the ampersand also appears in the summary.
    serve({"<b>CAM</b>", "Wide & Tight", "CAM 3"}, {1});
    ThumbnailScanSheet& sheet = openSheet(*page_);
    QStringList lines;
    // Each progress line is soon replaced by the next, so the lines are collected as the state
    // changes. With the sheet as context object, the connection ends when the sheet does.
    QObject::connect(&fixture_.state().routing(), &StateFacet::changed, &sheet, [&] {
        if (sheet.progressBlock()->isVisibleTo(&sheet))
            lines << sheet.progressLine()->text();
    });
    QTest::mouseClick(sheet.startButton(), Qt::LeftButton);
    ASSERT_TRUE(scanEnds());
    // The last number counts finished inputs, so the line for input 1 still says 0 of 3.
    EXPECT_TRUE(lines.contains(QString::fromUtf8("Input 1 \u00b7 <b>CAM</b> \u2014 0 of 3")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("Input 2 \u00b7 Wide & Tight \u2014 1 of 3")));
    EXPECT_EQ(sheet.progressLine()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet.summaryLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet.summaryLabel()->text(), "Captured 2 of 3. 1 gave nothing: Wide & Tight.");
}

} // namespace
} // namespace palomir
