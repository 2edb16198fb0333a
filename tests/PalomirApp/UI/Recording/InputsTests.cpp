// The "Input Channels" card with the capture-card simulator and USB test patterns.
#include "RecordingPageFixture.h"

#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "UI/Design/ElidedComboBox.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Recording/DesktopVideoNotice.h"
#include "UI/Recording/InputChannelsCard.h"
#include "UI/Recording/InputNotices.h"
#include "UI/Recording/RecordingMultiview.h"
#include "UI/Recording/RecordingView.h"
#include "UI/Recording/UnlockedChannelCard.h"
#include "UI/Shared/ChannelRow.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;
using Sources = std::map<int, VideoSource>;

// Works on plain maps, with no page or state behind them. Keys are zero-based channels, so key 4
// is row 5. A source may sit under one key only: picking it for a channel takes it away from the
// channel that had it. A pick of nullopt erases the channel's key instead of storing an empty
// source, and on a channel without a key it changes nothing.
TEST(ChannelAssignment, ASourceFeedsOneChannelAndNotUsedRemovesTheKey)
{
    const Sources five {{4, VideoSource::ndi("Studio")}, {0, VideoSource::deckLink(0)}};
    struct Case {
        const char* name;
        Sources before;
        int channel;
        std::optional<VideoSource> picked;
        Sources after;
    };
    // Traced from the shared start {0: card input 0, 4: NDI Studio}: picking NDI Studio for
    // channel 1 drops key 4 and adds key 1, so two keys remain. Picking card input 1 there
    // displaces nothing, so three remain. Kind is part of a source's identity, which is why RTSP
    // "Studio" leaves NDI "Studio" on key 4.
    for (const Case& c : std::vector<Case> {
             {"taken from row 5",
              five,
              1,
              VideoSource::ndi("Studio"),
              {{0, VideoSource::deckLink(0)}, {1, VideoSource::ndi("Studio")}}},
             {"not used", five, 4, std::nullopt, {{0, VideoSource::deckLink(0)}}},
             {"not used on an empty row", five, 6, std::nullopt, five},
             {"another card input",
              five,
              1,
              VideoSource::deckLink(1),
              {{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}, {4, VideoSource::ndi("Studio")}}},
             {"the same card input",
              five,
              1,
              VideoSource::deckLink(0),
              {{1, VideoSource::deckLink(0)}, {4, VideoSource::ndi("Studio")}}},
             {"RTSP of the NDI name's text",
              five,
              1,
              VideoSource::rtsp("Studio"),
              {{0, VideoSource::deckLink(0)}, {1, VideoSource::rtsp("Studio")}, {4, VideoSource::ndi("Studio")}}},
             {"picked again", five, 4, VideoSource::ndi("Studio"), five}}) {
        // All cases share one expectation, so the name is what tells a failing case from the
        // others.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChannelRow::assigned(c.before, c.channel, c.picked), c.after);
    }
}

class InputsTest : public RecordingPageTest {
protected:
    // Dereferences the page's card unchecked; the tests call showPage() before using it.
    InputChannelsCard& card() { return *page().inputChannels(); }
    // The picker entry showing `label`.
    int entry(ChannelRow& row, const QString& label) { return row.picker()->findText(label); }
};

// Follows one assignment map through display, refresh and picks. Channel 5 holds a source that is
// stored but cannot be picked, and its entry must survive each step, including picks made on
// another row.
TEST_F(InputsTest, RowsPickSourcesAndAStoredSourceNoLongerOfferedIsNeverWrittenBack)
{
    plugInputs(2);
    connectUSB("usb-1", "Desk Cam");
    scanCards();
    // The scan's result arrives through the event loop, so the two plugged inputs are awaited
    // before the page is built on them.
    ASSERT_TRUE(settle([&] { return capture().devices.get().size() == 2; }));
    capture().channelCount.set(6);
    // The connected camera can be offered in a picker, while no NDI source named "Gone" is set up.
    // Six channels are needed for key 5 to have a row.
    assign({{4, VideoSource::camera("usb-1")}, {5, VideoSource::ndi("Gone")}});
    showPage();
    ASSERT_EQ(card().rows().size(), 6u);
    EXPECT_EQ(card().rows()[0]->findChild<QLabel*>()->text(), "Input 1");
    ChannelRow& second = *card().rows()[1];
    ChannelRow& fifth = *card().rows()[4];
    ChannelRow& sixth = *card().rows()[5];
    EXPECT_EQ(second.picker()->itemText(0), "Not used");
    EXPECT_EQ(second.picker()->currentIndex(), 0);
    EXPECT_EQ(fifth.picker()->currentText(), "Desk Cam (camera)");
    // Index 0 would read as "Not used", which is untrue while a source is stored; -1 keeps the two
    // cases apart.
    EXPECT_EQ(sixth.picker()->currentIndex(), -1) << "a source no longer offered shows no selection";
    // Its stored name shows as the placeholder; short of room, its end gives way to an ellipsis.
    const auto* unavailable = qobject_cast<const ElidedComboBox*>(sixth.picker());
    ASSERT_TRUE(unavailable);
    // A narrow fixed width forces the cut. With room to spare the text could fit whole and would
    // not end in an ellipsis.
    sixth.picker()->setFixedWidth(120);
    const QString shown = unavailable->shownText();
    EXPECT_TRUE(shown.startsWith("Gone") && shown.endsWith(QChar(0x2026))) << shown.toStdString();

    // A refresh writes nothing, even for the row whose source is not offered.
    const auto generation = capture().changeGeneration();
    card().refresh();
    EXPECT_EQ(capture().changeGeneration(), generation);
    EXPECT_EQ(capture().channelSources.get().at(5), VideoSource::ndi("Gone"));

    // Row 2 takes row 5's source; row 5 shows "Not used".
    const int deskCam = entry(second, "Desk Cam (camera)");
    // findText gives -1 for a missing entry, and 0 is "Not used", so only a higher index is a real
    // source.
    ASSERT_GT(deskCam, 0);
    second.picker()->setCurrentIndex(deskCam);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // to stand for the click.
    emit second.picker()->activated(deskCam);
    EXPECT_EQ(capture().channelSources.get(),
              (Sources {{1, VideoSource::camera("usb-1")}, {5, VideoSource::ndi("Gone")}}));
    ASSERT_TRUE(settle([&] { return fifth.picker()->currentIndex() == 0; }));

    // "Not used" removes the key, and the applied sources follow on every pick.
    second.picker()->setCurrentIndex(0);
    emit second.picker()->activated(0);
    EXPECT_EQ(capture().channelSources.get(), (Sources {{5, VideoSource::ndi("Gone")}}));
    // Checked without settling: channel 1 must already be gone from the applied channels. Channel
    // 5 may be listed or not, as its source is not on offer.
    EXPECT_TRUE(state().isoRecording().unlockedChannels().empty()
                || state().isoRecording().unlockedChannels() == std::vector<int> {5});
}

TEST_F(InputsTest, WhileRecordingRowsAndRescanAreDisabledAndWarningsStaySorted)
{
    // Replaces the card probe before the scan that reads it. The fitted card is from another
    // maker, yet the loaded driver alone decides that no notice is due.
    env_.deckLinkProbes().cards = [] {
        return std::vector<CaptureHardware::Card> {{CaptureHardware::Vendor::aja, 0x1, false, std::nullopt}};
    };
    scanCards();
    ASSERT_TRUE(state().deckLinkWatch().driverPresent());
    EXPECT_EQ(InputNotices::desktopVideoText(state()), std::nullopt)
        << "the driver is present, whatever card is fitted";
    // Beta is connected first and sits on the lower channel, so neither connection order nor
    // channel order could produce the Alpha-first list expected at the end.
    connectUSB("usb-b", "Beta Cam");
    connectUSB("usb-a", "Alpha Cam");
    connectUSB("usb-1", "Desk Cam");
    env_.capture().setBusy("usb-b", true);
    env_.capture().setBusy("usb-a", true);
    assign({{0, VideoSource::camera("usb-b")}, {1, VideoSource::camera("usb-a")}, {2, VideoSource::camera("usb-1")}});
    showPage();
    // Said once, on the channel's own tile: the panel does not repeat it.
    ASSERT_TRUE(settle([&] {
        // A tile pointer is null until its tile exists, so both are tested before their text is
        // read, and the wait simply goes round again.
        auto* beta = page().multiview()->unlockedCard(0);
        auto* alpha = page().multiview()->unlockedCard(1);
        return beta && alpha && beta->faultText() == "Beta Cam is in use by another application."
            && alpha->faultText() == "Alpha Cam is in use by another application.";
    }));
    EXPECT_TRUE(card().warnings().empty());
    EXPECT_FALSE(card().notice()->isVisibleTo(&card())) << "the driver is present";
    EXPECT_TRUE(card().rescanButton()->isEnabled());

    // Channel 2 has the one camera that is not marked busy.
    state().isoRecording().startUnlockedChannels({2});
    // The wait covers both the recording flag and the button, so the rows can be checked right
    // after it without settling again.
    ASSERT_TRUE(settle([&] { return state().isoRecording().isRecording() && !card().rescanButton()->isEnabled(); }));
    for (ChannelRow* row : card().rows())
        EXPECT_FALSE(row->isEnabled());
    state().isoRecording().stopRecording();
    ASSERT_TRUE(settle([&] { return card().rescanButton()->isEnabled() && card().rows()[0]->isEnabled(); }));

    // No channels, so no tiles: the panel says each camera's warning, once for a camera on two
    // channels, sorted.
    assign({{0, VideoSource::camera("usb-b")},
            {1, VideoSource::camera("usb-a")},
            {2, VideoSource::camera("usb-1")},
            {3, VideoSource::camera("usb-b")}});
    // The assignments stay stored while rows and tiles go. Four entries give two warnings: usb-b
    // counts once for channels 0 and 3, usb-a once, and usb-1 is not busy.
    capture().channelCount.set(0);
    ASSERT_TRUE(settle([&] { return card().rows().empty() && card().warnings().size() == 2; }));
    EXPECT_EQ(card().warnings(),
              (std::vector<QString> {"Alpha Cam is in use by another application.",
                                     "Beta Cam is in use by another application."}));
}

// The page is shown with one input plugged; the rest is added behind its back, so only the click
// can bring it in.
TEST_F(InputsTest, RescanListsTheCardsAndTheUSBDevicesAgain)
{
    plugInputs(1);
    showPage();
    SyntheticCaptureBackend::VideoDevice late;
    late.info = {"usb-late", "Late Cam", "Acme", "UVC 1", false};
    env_.capture().connect(late);
    plugInputs(2);
    QTest::mouseClick(card().rescanButton(), Qt::LeftButton);
    // Read straight after the click with no settling, as the USB list is renewed within the click
    // itself, while the card scan finishes later.
    const auto& devices = state().cameraInputs().devices();
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](const auto& device) { return device.id == "usb-late"; }))
        << "the USB devices are listed again at once";
    EXPECT_EQ(capture().devices.get(), state().deckLinkWatch().devices()) << "the watch's devices at that moment";
    // Three is 1 + 2: the second plugInputs adds to the first. The USB camera is not counted among
    // these devices.
    ASSERT_TRUE(settle([&] { return capture().devices.get().size() == 3; })) << "the scan's result follows";
}

} // namespace
} // namespace palomir::test
