// The tiles of channels captured on their own: a USB test pattern, an NDI source with no sender.
#include "RecordingPageFixture.h"

#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Program/ProgramAudio.h"
#include "Fixture/RecordingMultiviewSetups.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Recording/RecordingMultiview.h"
#include "UI/Recording/RoundTileButton.h"
#include "UI/Recording/UnlockedChannelCard.h"
#include "UI/Recording/UnlockedSurface.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QTest>

namespace palomir::test {
namespace {

// Each test assigns sources to channels, shows the page, and reads the tile's texts, pin row,
// meter and record button together with what the tile writes through to the channel status, stored
// settings and capture selection. Most tests start from usbAndSilentNDI(), which has to run before
// card() is used, because the tiles come from the shown page's multiview. Pictures, sound and
// faults arrive some time after the action that causes them, so the tests wait for them with
// settle(). One test instead builds a tile outside the page, for a channel with no source.
class UnlockedChannelCardTest : public RecordingPageTest {
protected:
    void SetUp() override
    {
        RecordingPageTest::SetUp();
        // Two inputs plus "Auto" give the three picker entries that the pin test counts.
        env_.audioInput().devices = {{1, "Lapel", 1}, {2, "Mixing Desk", 2}};
    }
    UnlockedChannelCard* card(int channel) { return page().multiview()->unlockedCard(channel); }
    void hover(UnlockedChannelCard& tile)
    {
        // The enter event is sent straight to the picture area, so the result does not hang on
        // where the real cursor is. sendEvent() returns after delivery, and callers can check the
        // button on the next line.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&tile.pictureArea(), &enter);
    }
    // Reads the settings store rather than the channel status, so a test can tell a pin that was
    // stored from one held only in memory. The stored form is a list of [camera id, input name]
    // pairs.
    std::optional<nlohmann::json> storedPins() { return env_.settings().json("cameraAudioPins"); }
    void choose(UnlockedChannelCard& tile, const QString& entry)
    {
        const int index = tile.pinPicker().findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        tile.pinPicker().setCurrentIndex(index);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the
        // signal is sent by hand to stand for the click.
        emit tile.pinPicker().activated(index);
    }
    // The sounding USB pattern on channel 0 and an NDI source that sends nothing on channel 1.
    void usbAndSilentNDI()
    {
        RecordingMultiviewSetups::connectSoundingUSB(ui_, "usb-1", "Desk Cam");
        // The device list is refreshed here, before the tiles appear, so a test that wants other
        // inputs has to change them before it calls this helper.
        state().programAudio().refreshDevices();
        assign({{0, VideoSource::camera("usb-1")}, {1, VideoSource::ndi("Nobody Sends")}});
        showPage();
        // Only channel 0 is waited on for a picture; channel 1 has no sender and would never be
        // running.
        ASSERT_TRUE(settle([&] { return card(0) && card(1) && card(0)->isRunning(); }));
    }
};

TEST_F(UnlockedChannelCardTest, WhatEachKindShows)
{
    // A failed ASSERT inside the helper only leaves the helper. This wrapper ends the test as
    // well, before a null card(0) could be dereferenced.
    ASSERT_NO_FATAL_FAILURE(usbAndSilentNDI());
    UnlockedChannelCard& usb = *card(0);
    EXPECT_EQ(usb.indicatorHelp(), "Sending a picture");
    EXPECT_EQ(usb.sourceLabel(), "Desk Cam (camera)");
    EXPECT_FALSE(usb.formatText().isEmpty());
    // An absent format becomes an empty string here and would match an empty tile, which is why
    // the line above first requires some text.
    EXPECT_EQ(usb.formatText().toStdString(), state().channelStatus().channelFormat(0).value_or(""));
    EXPECT_TRUE(usb.showsPinRow());
    EXPECT_TRUE(usb.pinPicker().isVisibleTo(&usb));
    // Running means only that the picture has come, so the meter and its levels need a wait of
    // their own.
    EXPECT_TRUE(settle([&] { return usb.meter().isVisibleTo(&usb) && !usb.audioLevels().empty(); }))
        << "a meter once sound comes";

    UnlockedChannelCard& ndi = *card(1);
    EXPECT_EQ(ndi.indicatorHelp(), "No picture yet");
    EXPECT_EQ(ndi.sourceLabel(), "Nobody Sends (NDI)");
    EXPECT_TRUE(ndi.formatText().isEmpty());
    EXPECT_FALSE(ndi.showsPinRow());
    EXPECT_FALSE(ndi.pinPicker().isVisibleTo(&ndi));
    EXPECT_FALSE(ndi.meter().isVisibleTo(&ndi));
}

TEST_F(UnlockedChannelCardTest, ThePinPickerStoresAndForgetsTheInputAndKeepsAVanishedOne)
{
    ASSERT_NO_FATAL_FAILURE(usbAndSilentNDI());
    UnlockedChannelCard& usb = *card(0);
    ASSERT_EQ(usb.pinPicker().count(), 3);
    EXPECT_EQ(usb.pinPicker().currentText(), "Auto");

    choose(usb, "Mixing Desk");
    EXPECT_EQ(state().channelStatus().cameraAudioPin(0), "Mixing Desk");
    EXPECT_EQ(storedPins(), nlohmann::json::parse(R"([["usb-1","Mixing Desk"]])"));

    // Going back to "Auto" removes the camera's pair and leaves an empty list in the settings, not
    // an "Auto" entry.
    choose(usb, "Auto");
    EXPECT_EQ(state().channelStatus().cameraAudioPin(0), std::nullopt);
    EXPECT_EQ(storedPins(), nlohmann::json::array());

    // The picker cannot offer a name that no input has, so the pin is set on the channel status
    // directly. The refresh must then leave it alone: marking no entry is right, while falling
    // back to "Auto" and storing that would lose the user's choice.
    state().channelStatus().setCameraAudioPin(0, "Gone Mic");
    page().multiview()->refresh();
    EXPECT_EQ(usb.pinPicker().currentIndex(), -1) << "no entry is marked";
    EXPECT_EQ(state().channelStatus().cameraAudioPin(0), "Gone Mic");
    EXPECT_EQ(storedPins(), nlohmann::json::parse(R"([["usb-1","Gone Mic"]])"));
}

TEST_F(UnlockedChannelCardTest, WithNoAudioInputListedThePickerStillOffersAuto)
{
    env_.audioInput().devices.clear();
    ASSERT_NO_FATAL_FAILURE(usbAndSilentNDI());
    ASSERT_EQ(card(0)->pinPicker().count(), 1);
    EXPECT_EQ(card(0)->pinPicker().currentText(), "Auto");
}

TEST_F(UnlockedChannelCardTest, AFaultWrapsAndGrowsTheTile)
{
    ASSERT_NO_FATAL_FAILURE(usbAndSilentNDI());
    UnlockedChannelCard& usb = *card(0);
    // Both heights are taken before the fault appears, so the differences below are the fault
    // text's share alone.
    const int narrow = usb.heightForWidth(240);
    const int wide = usb.heightForWidth(4000);
    // An audio input the camera cannot attach is reported on the channel.
    state().channelStatus().setCameraAudioPin(0, "Lost Mic");
    ASSERT_TRUE(settle([&] { return !usb.faultText().isEmpty(); }));
    const int narrowGrowth = usb.heightForWidth(240) - narrow;
    const int wideGrowth = usb.heightForWidth(4000) - wide;
    EXPECT_GT(wideGrowth, 0);
    EXPECT_GT(narrowGrowth, wideGrowth) << "more lines at a narrow width";
    // Checks the height the tile really has in the grid, not only the one it asks for.
    EXPECT_EQ(usb.height(), usb.heightForWidth(usb.width())) << "the grid gives the tile its height";
}

TEST_F(UnlockedChannelCardTest, AChannelWithoutASourceShowsOnlyItsNumberAndButton)
{
    showPage();
    // Channels count from 0 and labels from 1, so channel 5 is named "Record input 6" below.
    UnlockedChannelCard tile(state(), 5);
    tile.resize(480, tile.heightForWidth(480));
    tile.show();
    EXPECT_EQ(tile.sourceLabel(), "Camera (camera)");
    EXPECT_EQ(tile.indicatorHelp(), "No picture yet");
    EXPECT_TRUE(tile.formatText().isEmpty());
    EXPECT_TRUE(tile.faultText().isEmpty());
    EXPECT_FALSE(tile.meter().isVisibleTo(&tile));
    EXPECT_FALSE(tile.showsPinRow());
    hover(tile);
    EXPECT_TRUE(tile.recordButton().isVisibleTo(&tile));
    EXPECT_EQ(tile.recordButton().accessibleName(), "Record input 6");
    // The picture and the meter are read only while the tile is shown.
    EXPECT_TRUE(tile.isMetering());
    EXPECT_TRUE(tile.surface().isPulling());
    // No wait follows: hiding has to stop the meter and the picture at once.
    tile.hide();
    EXPECT_FALSE(tile.isMetering());
    EXPECT_FALSE(tile.surface().isPulling());
}

TEST_F(UnlockedChannelCardTest, TheRecordButtonRecordsAndStopsThisChannelAloneAndLeavesTheSelection)
{
    connectUSB("usb-1", "Desk Cam");
    // The second running camera is there to show that recording channel 0 does not start channel
    // 1.
    connectUSB("usb-2", "Wide Cam");
    assign({{0, VideoSource::camera("usb-1")}, {1, VideoSource::camera("usb-2")}});
    showPage();
    ASSERT_TRUE(settle([&] { return card(0) && card(1) && card(0)->isRunning() && card(1)->isRunning(); }));
    UnlockedChannelCard& first = *card(0);
    EXPECT_FALSE(first.recordButton().isVisibleTo(&first));
    hover(first);
    ASSERT_TRUE(first.recordButton().isVisibleTo(&first));
    EXPECT_EQ(first.recordButton().toolTip(), "Record this input");
    QTest::mouseClick(&first.recordButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return state().isoRecording().channelIsRecording(0) && first.isRecording(); }));
    EXPECT_FALSE(state().isoRecording().channelIsRecording(1));
    EXPECT_TRUE(capture().selectedChannelIDs.get().empty()) << "the button leaves the selection";
    EXPECT_EQ(first.recordButton().symbol(), Symbol::StopFill);
    EXPECT_EQ(first.recordButton().accessibleName(), "Stop recording input 1");
    QTest::mouseClick(&first.recordButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !state().isoRecording().isRecording(); }));
    EXPECT_TRUE(capture().selectedChannelIDs.get().empty());

    // The same tile clicked on its picture does become selected, so the empty selections above are
    // due to the button and not to a tile that cannot be selected.
    QTest::mouseClick(&first.pictureArea(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(settle([&] { return capture().selectedChannelIDs.get() == std::set<int> {0} && first.isSelected(); }));
}

} // namespace
} // namespace palomir::test
