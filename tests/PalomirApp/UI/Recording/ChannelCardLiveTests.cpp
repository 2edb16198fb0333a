// The capture-card tiles on the page over simulated inputs, end to end.
#include "RecordingPageFixture.h"

#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/UI/PaintCount.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "TestSupport/UI/SpokenDescription.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PreviewBody.h"
#include "UI/Design/PreviewView.h"
#include "UI/Recording/ChannelCard.h"
#include "UI/Recording/HoverActionButton.h"
#include "UI/Recording/PreviewSurface.h"
#include "UI/Recording/RecordingMultiview.h"
#include "UI/Recording/RoundTileButton.h"
#include "UI/Recording/TileOverlay.h"
#include "UI/Recording/UnlockedChannelCard.h"
#include "UI/Shared/ChannelRow.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QTest>

#include <filesystem>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;

class ChannelCardLiveTest : public RecordingPageTest {
protected:
    IsoRecordingControl& iso() { return state().isoRecording(); }
    RecordingMultiview& multiview() { return *page().multiview(); }
    ChannelCard* card(int channel) { return multiview().channelCard(channel); }
    void hover(QWidget& widget)
    {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&widget, &enter);
    }
    void stopEverything()
    {
        if (iso().isRecording())
            iso().stopRecording();
        EXPECT_TRUE(settle([&] { return !iso().isRecording() && !capture().recordingStartedAtHostSeconds.get(); }));
    }
};

// A new capture picture repaints its view's body alone: the tags and outline over it are drawn in
// the picture's own paint and its corners on the tile's panel, so neither the overlay, the view nor
// the tile repaints with it. Status refreshes come meanwhile (here at every look, as a loaded machine
// spreads the pictures over many): the strip repaints only when what it shows changes, so they
// repaint neither it nor the outline along it. The meter smooths on its own.
TEST_F(ChannelCardLiveTest, ANewPictureRepaintsOnlyItsViewsBody)
{
    plugInputs(1);
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare({{0, VideoSource::deckLink(0)}}, 1));
    showPage();
    ASSERT_TRUE(settle([&] { return card(0) && card(0)->surface().view().framesShown() > 0; }));
    settle([] { return false; }, 300ms); // the page's first paints
    const PreviewView& view = card(0)->surface().view();

    const PaintCount paints;
    const auto shownBefore = view.framesShown();
    ASSERT_TRUE(settle([&] {
        card(0)->refresh();
        return view.framesShown() >= shownBefore + 10;
    }));
    auto spared = [&](const QWidget& widget) {
        return dynamic_cast<const PreviewBody*>(&widget) || &widget == card(0) || qobject_cast<const AudioMeter*>(&widget);
    };
    EXPECT_EQ(paints.paintedMoreThan(1, *card(0), spared), "");
    const auto children = view.findChildren<QWidget*>();
    const auto body = std::find_if(children.begin(), children.end(),
                                   [](QWidget* child) { return dynamic_cast<PreviewBody*>(child) != nullptr; });
    ASSERT_NE(body, children.end());
    EXPECT_GE(paints.of(**body), 5) << "the pictures are painted";
}

// A tile's picture is painted in the turn it comes back in: a pull tick's pictures come back
// together, so they wait for no shared refresh (one more wake-up of the main thread a tick).
TEST_F(ChannelCardLiveTest, APictureIsPaintedInTheTurnItComesBackIn)
{
    plugInputs(1);
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare({{0, VideoSource::deckLink(0)}}, 1));
    showPage();
    ASSERT_TRUE(settle([&] { return card(0) && card(0)->surface().view().framesShown() > 0; }));
    const PreviewView& view = card(0)->surface().view();
    for (int picture = 0; picture < 3; ++picture) {
        const auto before = view.framesShown();
        ASSERT_TRUE(settle([&] { return view.framesShown() > before; }));
        const auto arrived = view.framesShown();
        QCoreApplication::sendPostedEvents(); // no timer runs here
        EXPECT_GE(view.framesPainted(), arrived) << picture;
    }
}

TEST_F(ChannelCardLiveTest, TheRecordButtonRecordsItsChannelAloneAndFullScreenIsLeftEveryWay)
{
    plugInputs(2);
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}}, 2));
    showPage();
    ASSERT_TRUE(settle([&] { return card(0) && card(1) && card(0)->snapshot(); }));
    hover(*card(0));
    ASSERT_TRUE(card(0)->recordButton().isVisibleTo(card(0)));
    EXPECT_EQ(card(0)->recordButton().toolTip(), "Record this channel");
    EXPECT_EQ(card(0)->recordButton().accessibleName(), "Record channel 1");
    QTest::mouseClick(&card(0)->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return card(0)->isRecording() && card(0)->meter().isVisibleTo(card(0)); }));
    EXPECT_FALSE(iso().channelIsRecording(1)) << "the other channel is left alone";
    ChannelCard& recording = *card(0);
    EXPECT_EQ(recording.recordButton().symbol(), Symbol::StopFill);
    EXPECT_EQ(recording.recordButton().toolTip(), "Stop this channel");
    EXPECT_TRUE(recording.overlay().isRecording()) << "the Rec tag";
    EXPECT_EQ(recording.overlay().outlineWidth(), 2);
    EXPECT_TRUE(recording.glowColour().isValid());
    EXPECT_TRUE(recording.surface().view().isRecording());
    EXPECT_EQ(recording.surface().view().borderWidth(), 2) << "the preview's red border";
    EXPECT_TRUE(recording.meter().isLive());
    EXPECT_TRUE(settle([&] { return recording.surface().view().framesShown() > 0; }));

    // The tile's button, the capsule and Esc each leave full screen.
    for (const char* way : {"button", "capsule", "Esc"}) {
        SCOPED_TRACE(way);
        hover(*card(0));
        QTest::mouseClick(&card(0)->fullscreenButton(), Qt::LeftButton);
        ASSERT_TRUE(settle([&] { return multiview().shows() == RecordingMultiview::Shows::fullscreen; }));
        ChannelCard& alone = *card(0);
        ASSERT_TRUE(alone.isFullscreen());
        EXPECT_EQ(multiview().tiles().size(), 1u);
        ASSERT_NE(alone.exitButton(), nullptr);
        EXPECT_EQ(alone.fullscreenButton().toolTip(), "Exit full screen");
        if (std::string(way) == "button") {
            hover(alone);
            QTest::mouseClick(&alone.fullscreenButton(), Qt::LeftButton);
        } else if (std::string(way) == "capsule") {
            QTest::mouseClick(alone.exitButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(&page(), Qt::Key_Escape);
        }
        ASSERT_TRUE(settle([&] { return multiview().shows() == RecordingMultiview::Shows::grid; }));
        EXPECT_FALSE(capture().fullscreenChannel.get());
    }
    stopEverything();
}

// The middle input accepts no input, so the group holds channels 0 and 2 as its 0 and 1: channel
// 1 has no place there, and place 1 is channel 2's.
TEST_F(ChannelCardLiveTest, AChannelWithoutARecorderPlaceShowsAndRecordsNoOtherInput)
{
    plugInputs(3, {1});
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare(
        {{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}, {2, VideoSource::deckLink(2)}}, 3));
    ASSERT_TRUE(settle([&] { return state().channelTelemetry().channels().size() == 2; }));
    showPage();
    ASSERT_TRUE(settle([&] { return card(1) && card(2) && card(2)->surface().view().framesShown() > 5; }));
    ChannelCard& orphan = *card(1);
    EXPECT_EQ(orphan.recorderIndex(), std::nullopt);
    EXPECT_FALSE(orphan.snapshot());
    EXPECT_EQ(orphan.formatText(), "Reconfiguring…");
    EXPECT_EQ(orphan.surface().view().framesShown(), 0u) << "no picture of the next input";
    EXPECT_FALSE(orphan.recordButton().isEnabled());

    ChannelCard& own = *card(2);
    hover(own);
    QTest::mouseClick(&own.recordButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return iso().channelIsRecording(2); }));
    EXPECT_FALSE(iso().channelIsRecording(0));
    EXPECT_EQ(orphan.surface().view().framesShown(), 0u);
    stopEverything();
}

// The Routing page's source rows stay usable during a take. A card input set to "Not used" there
// records on into its file, since the group is not reopened under a take: its tile stays, saying
// what follows, until that file ends; then the tile goes and the group lets the input go.
TEST_F(ChannelCardLiveTest, AChannelSetToNotUsedDuringATakeKeepsItsTileUntilItsFileEnds)
{
    plugInputs(2);
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}}, 2));
    showPage();
    ASSERT_TRUE(settle([&] { return card(0) && card(1) && card(0)->snapshot(); }));
    iso().startRecording();
    ASSERT_TRUE(settle([&] { return card(0)->isRecording() && card(1)->isRecording(); }));
    const std::filesystem::path file = card(0)->snapshot()->filePath;
    ASSERT_FALSE(file.empty());
    const ChannelCard::ChannelID place = *card(0)->recorderIndex();
    auto written = [&] {
        for (const auto& snapshot : state().channelTelemetry().channels())
            if (snapshot.id == place)
                return snapshot.framesWritten;
        return std::uint64_t {0};
    };
    EXPECT_TRUE(card(0)->afterTakeText().isEmpty());

    ChannelRow row(state(), 0);
    row.refresh(state().channelSourcesControl().availableSources());
    row.picker()->setCurrentIndex(0);
    emit row.picker()->activated(0);
    ASSERT_FALSE(capture().channelSources.get().count(0));

    const std::uint64_t before = written();
    ASSERT_TRUE(settle([&] { return written() > before + 10; })) << "the file grows on";
    ASSERT_NE(card(0), nullptr) << "so its tile stays";
    ChannelCard& kept = *card(0);
    EXPECT_TRUE(kept.isRecording());
    EXPECT_EQ(kept.afterTakeText(), "After this take: Not used");
    EXPECT_TRUE(settle([&] { return kept.surface().view().framesShown() > 0; }));
    EXPECT_EQ(multiview().tiles().size(), 2u);

    // Its own button stops it: the file ends whole and the tile goes; the other channel records on.
    hover(kept);
    ASSERT_TRUE(kept.recordButton().isEnabled());
    QTest::mouseClick(&kept.recordButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return card(0) == nullptr; }));
    EXPECT_EQ(multiview().tiles().size(), 1u);
    // The stop has completed (the file is finished) once the recorder records again, channel 2 alone.
    ASSERT_TRUE(settle([&] { return capture().recorderState.get() == PALOMIR_RECORDER_RECORDING; }));
    EXPECT_TRUE(iso().channelIsRecording(1));
    const auto video = Ffprobe::stream(Ffprobe::read(file), "video");
    ASSERT_FALSE(video.is_null()) << file;
    EXPECT_GT(std::stoull(video["nb_read_packets"].get<std::string>()), before + 10);
    EXPECT_TRUE(Ffprobe::decodes(file));

    // The take's end applies the change: the group is prepared again with input 2 alone.
    stopEverything();
    ASSERT_TRUE(settle([&] {
        return state().recorder().channels().size() == 1 && capture().recorderState.get() == PALOMIR_RECORDER_READY;
    })) << capture().recorderMessage.get();
    ASSERT_NE(card(1), nullptr);
    EXPECT_TRUE(settle([&] { return card(1)->snapshot().has_value(); }));
}

// A card input and a USB camera recording when both stop sending: within 2 s each tile says "No
// signal" over its picture in the warning colour (and to a screen reader), neither ticks its
// picture as coming, and neither "Rec" tag stays its plain red. The card's pictures back, its tile
// is clear and locked again.
TEST_F(ChannelCardLiveTest, ATileWhosePicturesStopSaysNoSignalAndNeverTicksIt)
{
    plugInputs(1);
    connectUSB("usb-1", "Desk Cam");
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare({{0, VideoSource::deckLink(0)}, {1, VideoSource::camera("usb-1")}}, 1));
    showPage();
    UnlockedChannelCard* usb = nullptr;
    ASSERT_TRUE(settle([&] {
        usb = multiview().unlockedCard(1);
        return card(0) && card(0)->snapshot() && usb && usb->isRunning() && !card(0)->isNoSignal()
            && !usb->isNoSignal();
    }));
    iso().startRecording();
    ASSERT_TRUE(settle([&] { return card(0)->isRecording() && usb->isRecording(); }));
    EXPECT_EQ(card(0)->health().colour, Palette::ok());
    EXPECT_EQ(usb->indicator().colour, Palette::ok());
    EXPECT_EQ(card(0)->overlay().recordingTagColour(), Palette::live());

    SimControl::set(0, {{"signal", false}});
    env_.capture().disconnect("usb-1");
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(settle([&] { return card(0)->isNoSignal() && usb->isNoSignal(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - lost, 2s);
    for (QWidget* tile : std::initializer_list<QWidget*> {card(0), usb}) {
        TileOverlay& overlay = tile == card(0) ? card(0)->overlay() : usb->overlay();
        EXPECT_EQ(overlay.badgeText(), "No signal");
        EXPECT_TRUE(containsColour(grabbed(*tile).copy(overlay.badgeRect()), Palette::warn(), 8));
        EXPECT_EQ(overlay.recordingTagColour(), Palette::warn());
        // The mark first, then the status line as the strip shows it.
        EXPECT_TRUE(test::saysFirst(*tile, "No signal")) << test::spokenDescription(*tile).toStdString();
    }
    EXPECT_NE(card(0)->health().colour, Palette::ok());
    EXPECT_NE(card(0)->health().help, "Locked");
    EXPECT_NE(usb->indicator().colour, Palette::ok());

    SimControl::set(0, {{"signal", true}});
    EXPECT_TRUE(settle([&] { return !card(0)->isNoSignal(); }, 10s));
    EXPECT_TRUE(card(0)->overlay().badgeText().isEmpty());
    EXPECT_EQ(card(0)->health().help, "Locked");
    EXPECT_TRUE(usb->isNoSignal());
    stopEverything();
}

} // namespace
} // namespace palomir::test
