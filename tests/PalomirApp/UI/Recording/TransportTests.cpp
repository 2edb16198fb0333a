// The transport card: its buttons, what they act on, the spinner, the look and the live incidents.
#include "RecordingPageFixture.h"

#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/Design/DisabledLayer.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/Spinner.h"
#include "UI/Recording/RecordButton.h"
#include "UI/Recording/TransportCard.h"
#include "UI/Shared/IncidentLine.h"

#include <QAction>
#include <QTest>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;

// Adds shortcuts to the card, the recording control and the channel selection. Tests change the
// published state or click, then wait with settle(), because the card catches up with the state
// only when it redraws.
class TransportTest : public RecordingPageTest {
protected:
    TransportCard& card() { return *page().transport(); }
    IsoRecordingControl& iso() { return state().isoRecording(); }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The condition is never true, so settle() runs for its full 50 ms and gives the card time to
    // take in the new selection.
    void select(std::set<int> channels)
    {
        capture().selectedChannelIDs.set(std::move(channels));
        settle([] { return false; }, 50ms);
    }
    // The button and its shortcut action are enabled separately, so both have to be live for the
    // command to count as available.
    bool recordSelectedLive()
    {
        return card().recordSelectedButton()->isEnabled() && card().recordSelectedAction()->isEnabled();
    }
    bool stopSelectedLive()
    {
        return card().stopSelectedButton()->isEnabled() && card().stopSelectedAction()->isEnabled();
    }
    // Two DeckLink inputs on channels 0 and 1 and the USB test pattern on channel 2, prepared.
    void twoCardInputsAndUSB()
    {
        plugInputs(2);
        connectUSB("usb-1", "Desk Cam");
        // An ASSERT inside a helper only leaves that helper. The wrapper makes its failure end
        // this function too, and the tests wrap their call to this one for the same reason.
        ASSERT_NO_FATAL_FAILURE(assignAndPrepare(
            {{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}, {2, VideoSource::camera("usb-1")}}, 2));
        // Three channels are assigned but two are expected, because only the DeckLink channels are
        // counted here, not the USB one.
        ASSERT_TRUE(settle([&] { return state().channelTelemetry().channels().size() == 2; }));
    }
    void stopEverything()
    {
        if (iso().isRecording())
            iso().stopRecording();
        settle([&] { return !capture().recordingStartedAtHostSeconds.get(); });
    }
};

TEST_F(TransportTest, DeckLinkChannelsAloneWaitForTheRecorderAndTheSpinnerShowsOnlyWhilePreparing)
{
    plugInputs(2);
    showPage();
    // The page is up, but no channel has a source yet.
    EXPECT_FALSE(card().recordButton()->isEnabled());
    // Collects the recorder state and the spinner together at each change, because the preparing
    // phase may be over before a later check could see it.
    std::vector<std::pair<PalomirRecorderState, bool>> seen;
    QObject::connect(&capture(), &StateFacet::changed, &card(),
                     [&] { seen.emplace_back(capture().recorderState.get(), card().spinner()->isVisibleTo(&card())); });
    state().deckLinkWatch().rescan();
    ASSERT_TRUE(settle([&] { return capture().devices.get().size() == 2; }));
    assign({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}});
    EXPECT_FALSE(card().recordButton()->isEnabled()) << "not before the recorder is ready";
    // Both are awaited together, as the button may follow the recorder's ready state only at the
    // next redraw.
    ASSERT_TRUE(settle(
        [&] { return capture().recorderState.get() == PALOMIR_RECORDER_READY && card().recordButton()->isEnabled(); }));
    EXPECT_EQ(card().recordButton()->text(), "Record all");
    // The comparison works both ways: the spinner must show while preparing and must be hidden in
    // every other state seen.
    for (const auto& [recorder, spinning] : seen)
        EXPECT_EQ(spinning, recorder == PALOMIR_RECORDER_PREPARING) << recorder;
    EXPECT_FALSE(card().spinner()->isVisibleTo(&card()));
    // A prepare can pass between two redraws; the published state alone decides. The status pull
    // would put the recorder's own state back before a busy page redraws, so it is held, and the
    // redraw is asked for at once.
    state().isoRecording().stopStatusTimer();
    capture().recorderState.set(PALOMIR_RECORDER_PREPARING);
    card().refresh();
    EXPECT_TRUE(card().spinner()->isVisibleTo(&card()));
}

TEST_F(TransportTest, OneUSBChannelAloneRecordsWithTheRecorderIdleAndAnythingRecordingReadsStopAll)
{
    connectUSB("usb-1", "Desk Cam");
    assign({{0, VideoSource::camera("usb-1")}});
    showPage();
    // The recorder serves the DeckLink channels. A USB channel doesn't wait for it, so the button
    // is live although the recorder is idle.
    EXPECT_EQ(capture().recorderState.get(), PALOMIR_RECORDER_IDLE);
    EXPECT_TRUE(card().recordButton()->isEnabled());
    click(card().recordButton());
    ASSERT_TRUE(settle([&] { return card().recordButton()->text() == "Stop all"; }));
    EXPECT_TRUE(card().recordButton()->isRecordingLook());
    // The same button now stops, because its meaning follows whether anything is recording.
    click(card().recordButton());
    ASSERT_TRUE(settle([&] { return card().recordButton()->text() == "Record all" && !iso().isRecording(); }));
}

TEST_F(TransportTest, SelectedButtonsActOnlyOnTheSelectedChannelsOfEachFamily)
{
    ASSERT_NO_FATAL_FAILURE(twoCardInputsAndUSB());
    showPage();
    page().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page())) << "the shortcuts act in the active window";

    // Nothing selected: both buttons and their shortcuts are dead.
    select({});
    EXPECT_FALSE(card().recordSelectedButton()->isEnabled());
    EXPECT_FALSE(card().stopSelectedButton()->isEnabled());
    QTest::keyClick(&page(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    // Triggering a disabled QAction does nothing, so this checks the action's own state beside the
    // key press.
    card().recordSelectedAction()->trigger();
    // Waits the full 100 ms so that a recording started by mistake has time to show up.
    settle([] { return false; }, 100ms);
    EXPECT_FALSE(iso().isRecording());

    // The idle DeckLink channels selected: they start, the USB channel does not.
    select({0, 1});
    ASSERT_TRUE(recordSelectedLive());
    // Neither selected channel is recording yet, so there is nothing to stop.
    EXPECT_FALSE(stopSelectedLive());
    click(card().recordSelectedButton());
    ASSERT_TRUE(settle([&] { return iso().channelIsRecording(0) && iso().channelIsRecording(1); }));
    EXPECT_FALSE(iso().channelIsRecording(2));

    // One recording and one idle selected: both buttons.
    select({1, 2});
    // Channel 1 is recording and keeps "stop" live, while channel 2 is idle and keeps "record"
    // live.
    ASSERT_TRUE(settle([&] { return recordSelectedLive() && stopSelectedLive(); }));
    QTest::keyClick(&page(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(settle([&] { return iso().channelIsRecording(2); })) << "Ctrl+Shift+R records the idle one";

    // Stop selected stops the selection only; the take goes on with channel 0.
    click(card().stopSelectedButton());
    // After the shortcut both channels 1 and 2 are recording, so one click has to stop a DeckLink
    // and a USB channel together.
    ASSERT_TRUE(settle([&] { return !iso().channelIsRecording(1) && !iso().channelIsRecording(2); }));
    EXPECT_TRUE(iso().channelIsRecording(0));
    // The start time belongs to the whole take, so it stays set while any channel still records.
    EXPECT_TRUE(capture().recordingStartedAtHostSeconds.get());

    // The last one: the take ends.
    select({0});
    ASSERT_TRUE(settle([&] { return stopSelectedLive(); }));
    // Stops through the action instead of the button, so both routes are covered.
    card().stopSelectedAction()->trigger();
    ASSERT_TRUE(settle([&] { return !capture().recordingStartedAtHostSeconds.get() && !iso().isRecording(); }));
}

// The middle input accepts no input, so the recorder group holds channels 0 and 2 as its 0 and 1.
TEST_F(TransportTest, ASelectionAfterAMissingInputActsOnItsOwnChannel)
{
    plugInputs(3, {1});
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare(
        {{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}, {2, VideoSource::deckLink(2)}}, 3));
    // Three inputs are assigned but only two reach the recorder group; the refused one gets no
    // telemetry.
    ASSERT_TRUE(settle([&] { return state().channelTelemetry().channels().size() == 2; }));
    showPage();

    select({1});
    EXPECT_FALSE(card().recordSelectedButton()->isEnabled()) << "channel 1 has no recorder channel";
    EXPECT_FALSE(card().stopSelectedButton()->isEnabled());

    select({2});
    // Channel 2 sits at position 1 in the group. Using the channel number as the position would
    // point past the group's two entries.
    ASSERT_TRUE(recordSelectedLive());
    click(card().recordSelectedButton());
    ASSERT_TRUE(settle([&] { return iso().channelIsRecording(2); }));
    // Channel 0 is the group's other member and would be the one recording if the positions were
    // mixed up.
    EXPECT_FALSE(iso().channelIsRecording(0));
    ASSERT_TRUE(settle([&] { return stopSelectedLive(); }));
    click(card().stopSelectedButton());
    ASSERT_TRUE(settle([&] { return !iso().isRecording() && !capture().recordingStartedAtHostSeconds.get(); }));
}

// Samples real pixels of the button in its idle, recording and disabled looks. The parent is
// painted solid black so that the dimmed button is blended over a known colour.
TEST(RecordButtonLook, GradientIdleLiveRecordingAndDimmedDisabled)
{
    QWidget mount;
    QPalette black = mount.palette();
    black.setColor(QPalette::Window, Qt::black);
    mount.setPalette(black);
    mount.setAutoFillBackground(true);
    auto* button = new RecordButton(&mount);
    button->resize(button->sizeHint());
    // The parent is cut to the button's size, so the grabbed image holds no surroundings that
    // could add or hide a colour.
    mount.resize(button->size());
    // A point near the left edge at half height, chosen to hit the fill and not the centred
    // content.
    const QPoint fill(4, button->height() / 2);

    const QImage idle = grabbed(mount);
    // The idle fill is a gradient, so its start colour is searched for with a wider tolerance than
    // the flat recording colour gets below.
    EXPECT_TRUE(containsColour(idle, QColor::fromRgb(Palette::Rgb::accentGradientStart), 12));
    EXPECT_FALSE(containsColour(idle, Palette::live(), 8));
    button->setRecording(true);
    EXPECT_EQ(button->text(), "Stop all");
    EXPECT_LE(colourDistance(grabbed(mount).pixelColor(fill), Palette::live()), 1);
    button->setRecording(false);
    button->setEnabled(false);
    // The expected colour is the idle pixel from the same point, mixed with black at the disabled
    // opacity. Another point would give a different result because the gradient changes across the
    // button.
    EXPECT_LE(colourDistance(grabbed(mount).pixelColor(fill),
                             blended(idle.pixelColor(fill), Qt::black, DisabledLayer::opacity)),
              2);
}

TEST_F(TransportTest, LiveIncidentsShowOnlyDuringATakeBlockingFirstAndNeverOk)
{
    ASSERT_TRUE(RecordingSetups::studio(ui_));
    showPage();
    EXPECT_TRUE(card().incidentLines().empty());
    // Starts a take and lowers the free space it is given, which produces one blocking and one
    // advisory finding.
    ASSERT_TRUE(RecordingSetups::troubledTake(ui_, *freeBytes_));
    ASSERT_TRUE(settle([&] { return card().incidentLines().size() == 2; }));
    const auto lines = card().incidentLines();
    // The order is by severity, so the blocking line has to come first.
    EXPECT_EQ(lines[0]->finding().severity, RecordingPreflight::Severity::blocking);
    EXPECT_EQ(lines[1]->finding().severity, RecordingPreflight::Severity::advisory);
    EXPECT_EQ(lines[1]->finding().title, "Under 5 GB left on the disk");
    for (const auto* line : lines)
        EXPECT_TRUE(line->isVisibleTo(&card()));

    // The take is still running, so this click stops it.
    click(card().recordButton());
    ASSERT_TRUE(settle([&] { return !iso().isRecording() && card().recordButton()->text() == "Record all"; }));
    EXPECT_TRUE(card().incidentLines().empty()) << "idle, whatever the preflight still holds";
}

TEST(IncidentLineTest, SymbolAndTitleTakeTheSeverityColourAndLongTextWraps)
{
    for (const auto& [severity, colour] : std::vector<std::pair<RecordingPreflight::Severity, QColor>> {
             {RecordingPreflight::Severity::ok, Palette::ok()},
             {RecordingPreflight::Severity::advisory, Palette::warn()},
             {RecordingPreflight::Severity::blocking, Palette::live()}}) {
        IncidentLine line({"id", severity, "Title", "Advice."});
        // The height is worked out for the same width, so that all of the wrapped text lies inside
        // the grabbed image.
        line.resize(400, line.heightForWidth(400));
        EXPECT_TRUE(containsColour(grabbed(line), colour, 10)) << int(severity);
        // Title and advice are joined with a space, so a screen reader gets both as one text.
        EXPECT_EQ(line.accessibleName(), "Title Advice.");
    }
    // The advice is three unbroken runs of 40 letters, so it can break only at its two spaces. At
    // 240 pixels that takes more lines than at 2000, and the height must grow with them.
    IncidentLine long_({"id", RecordingPreflight::Severity::advisory, "A long title that wraps",
                        std::string(40, 'a') + " " + std::string(40, 'b') + " " + std::string(40, 'c')});
    EXPECT_GT(long_.heightForWidth(240), long_.heightForWidth(2000));
}

} // namespace
} // namespace palomir::test
