// The programme sound card on the Switcher page in the real main window, over the application's
// ALSA sound input on capture PCMs of the test home's ~/.asoundrc, with the capture-card simulator
// on programme.
#include "Core/AppState.h"
#include "Core/ProgrammeAudioControl.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Fixture/OutputSetups.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/UI/WheelTestSupport.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/Switch.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"
#include "UI/Streaming/AudioCard.h"
#include "UI/Streaming/StreamingView.h"
#include "UI/Switcher/ProgramMeter.h"
#include "UI/Switcher/SwitcherView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kAudioPatience = 10s;
const OutputSetups::SoundDevice kAddedMic {"palomir_added", "Added Mic", 1};

class AudioCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OutputSetups::useSoundDevices(fixture, {OutputSetups::kStereo, OutputSetups::kStageBox});
        OutputSetups::useCaptureCards(fixture);
        ASSERT_TRUE(OutputSetups::showOnCaptureCards(fixture));
    }

    AudioCard& card() { return OutputSetups::audioCard(fixture); }
    const StreamingFacet& streaming() { return fixture.state().streaming(); }
    bool shows(const QWidget& widget) { return widget.isVisibleTo(&card()); }

    // As the operator picks an entry of the "Source" picker.
    void pickSource(const std::string& name)
    {
        QComboBox& picker = card().sourcePicker();
        const int index = picker.findData(QString::fromStdString(name));
        ASSERT_GE(index, 0) << name;
        picker.setCurrentIndex(index);
        emit picker.activated(index);
    }

    static QStringList entries(const QComboBox& picker)
    {
        QStringList texts;
        for (int i = 0; i < picker.count(); ++i)
            texts << picker.itemText(i);
        return texts;
    }

    UIFixture fixture;
};

TEST_F(AudioCardTest, EachSourceShowsItsOwnRows)
{
    // The machine's own capture PCMs may be listed too.
    const QStringList listed = entries(card().sourcePicker());
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(listed[0], "Metering only \u2014 nothing encoded");
    EXPECT_TRUE(listed.contains("Desk Stereo \u00b7 2 ch")) << listed.join(", ").toStdString();
    EXPECT_TRUE(listed.contains("Stage Box \u00b7 16 ch")) << listed.join(", ").toStdString();
    QStringList sixteen;
    for (int channel = 1; channel <= 16; ++channel)
        sixteen << QStringLiteral("Ch %1").arg(channel);
    struct Case {
        const char* name;
        std::string device;
        bool listen;
        int pairChannels;
    };
    const std::vector<Case> cases = {
        {"two channels: Listen, no pair", OutputSetups::kStereo.name, true, 0},
        {"sixteen channels: the pair section", OutputSetups::kStageBox.name, true, 16},
        {"metering only: neither", "", false, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        pickSource(row.device);
        EXPECT_EQ(streaming().programAudioDeviceName.get(), row.device);
        EXPECT_EQ(shows(card().listenRow()), row.listen);
        EXPECT_EQ(shows(card().pairSection()), row.pairChannels > 0);
        if (row.pairChannels > 0) {
            EXPECT_EQ(card().pairText().text(),
                      "16 channels on this device \u2014 pick the pair that becomes the stereo mix.");
            EXPECT_EQ(entries(card().leftPicker()), sixteen);
            EXPECT_EQ(entries(card().rightPicker()), sixteen);
            EXPECT_EQ(card().rightPicker().currentText(), "Ch 2");
            // The raw meter has one bar per input channel once the device runs.
            EXPECT_TRUE(runEventsUntil([&] { return card().rawMeter().isLive(); }, kAudioPatience));
            // A pair picked by hand reaches the state.
            emit card().leftPicker().activated(5);
            EXPECT_EQ(streaming().programAudioLeftChannel.get(), 5);
        }
    }
    // No device, and the card on air carries no sound of its own to the programme: nothing encoded.
    EXPECT_TRUE(runEventsUntil(
        [&] { return OutputSetups::page(fixture).switcher()->meter().caption().text() == "No programme sound"; },
        kAudioPatience));

    // Listening warns.
    pickSource(OutputSetups::kStereo.name);
    QTest::mouseClick(&card().listenSwitch(), Qt::LeftButton);
    EXPECT_TRUE(streaming().monitorProgram.get());
    EXPECT_TRUE(shows(card().listenWarning()));
    EXPECT_EQ(card().listenWarning().text(),
              "Playing through this computer's output. Mute before opening a microphone in the same room.");
}

TEST_F(AudioCardTest, FollowModeKeepsItsOwnChoiceAndAHandChoiceEndsIt)
{
    // Follow mode with no input named like the card on air: the note in place of the sentence.
    ASSERT_TRUE(streaming().followProgrammeAudio.get());
    EXPECT_TRUE(card().followCheck().isChecked());
    EXPECT_TRUE(runEventsUntil([&] { return shows(card().noteText()); }, kAudioPatience));
    EXPECT_EQ(card().noteText().text().toStdString(), ProgrammeAudioControl::kCardNotFoundNote);
    EXPECT_FALSE(shows(card().followText()));

    // The card's sound appears; follow mode takes it and stays on.
    OutputSetups::writeSoundDevices(fixture, {OutputSetups::kStereo, OutputSetups::kCardSound});
    QTest::mouseClick(&card().rescanButton(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return card().sourcePicker().findData(QString::fromStdString(OutputSetups::kCardSound.name)) >= 0; }, kAudioPatience));
    // Off and on again: follow mode looks for the on-air card's sound afresh.
    card().followCheck().click();
    EXPECT_FALSE(streaming().followProgrammeAudio.get());
    card().followCheck().click();
    EXPECT_EQ(streaming().programAudioDeviceName.get(), OutputSetups::kCardSound.name);
    EXPECT_TRUE(streaming().followProgrammeAudio.get());
    EXPECT_TRUE(card().followCheck().isChecked());
    EXPECT_EQ(card().sourcePicker().currentText(), "Simulated Card 1 Input 1 \u00b7 2 ch");
    EXPECT_TRUE(shows(card().followText()));
    EXPECT_FALSE(shows(card().noteText()));

    pickSource(OutputSetups::kStereo.name);
    EXPECT_FALSE(streaming().followProgrammeAudio.get());
    EXPECT_FALSE(card().followCheck().isChecked());
    EXPECT_FALSE(shows(card().followText()));
}

// The card on air with no input of its sound: nothing is encoded, and the page says it once, with
// the meter showing no level. A slot on air is carried by the synthetic driver: the no-device entry
// then names the on-air sound, the meter reads "On air", and no warning shows.
TEST_F(AudioCardTest, NothingEncodedIsSaidOnlyWhileTrueAndOnceOnThePage)
{
    AppState& state = fixture.state();
    ASSERT_TRUE(runEventsUntil([&] { return shows(card().noteText()); }, kAudioPatience));
    const QString note = QString::fromUtf8(ProgrammeAudioControl::kCardNotFoundNote);
    const auto sayingNote = [&] {
        int saying = 0;
        for (const QLabel* label : fixture.mainWindow().findChildren<QLabel*>())
            saying += label->isVisible() && label->text() == note;
        return saying;
    };
    ProgramMeter& meter = OutputSetups::page(fixture).switcher()->meter();
    EXPECT_EQ(sayingNote(), 1);
    EXPECT_EQ(card().sourcePicker().itemText(0), QString::fromUtf8(AudioCard::kMeteringOnly));
    EXPECT_EQ(meter.caption().text(), "No programme sound");
    EXPECT_FALSE(meter.meter().isLive());
    EXPECT_TRUE(runEventsUntil(
        [&] {
            return meter.levels() == std::vector<float> {0, 0};
        },
        kAudioPatience))
        << "the card's own input is not what goes out";

    state.compositor().program = ProgramCompositor::Source::slot(1);
    state.programmeAudioControl().updateProgrammeAudioRouting();
    state.switcher().noteChange();
    ASSERT_TRUE(
        runEventsUntil([&] { return card().sourcePicker().itemText(0) == QString::fromUtf8(AudioCard::kOnAirSound); },
                       kAudioPatience));
    EXPECT_EQ(meter.caption().text(), "On air");
    EXPECT_TRUE(meter.meter().isLive());
    EXPECT_EQ(sayingNote(), 0);
}

TEST_F(AudioCardTest, ARescanKeepsAVanishedChoiceUnwrittenAndListsNewDevices)
{
    pickSource(OutputSetups::kStageBox.name);
    OutputSetups::writeSoundDevices(fixture, {OutputSetups::kStereo, kAddedMic});
    QTest::mouseClick(&card().rescanButton(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return entries(card().sourcePicker()).contains("Added Mic \u00b7 1 ch"); },
                               kAudioPatience));

    const QStringList listed = entries(card().sourcePicker());
    EXPECT_TRUE(listed.contains("Added Mic \u00b7 1 ch")) << listed.join(", ").toStdString();
    EXPECT_FALSE(listed.contains("Stage Box \u00b7 16 ch")) << listed.join(", ").toStdString();
    EXPECT_EQ(card().sourcePicker().currentIndex(), -1);
    EXPECT_EQ(streaming().programAudioDeviceName.get(), OutputSetups::kStageBox.name);
    EXPECT_FALSE(shows(card().pairSection()));
    EXPECT_TRUE(shows(card().listenRow())) << "a device is still named";
}

// The operator scrolls the page with the pointer passing over the "Source" picker: the page
// scrolls, and the programme sound keeps its source and follow mode.
TEST_F(AudioCardTest, TheWheelOverTheUnfocusedSourcePickerScrollsThePage)
{
    QComboBox& picker = card().sourcePicker();
    QScrollArea& area = *fixture.content().pageHost().scrollArea();
    area.ensureWidgetVisible(&picker);
    QScrollBar& bar = *area.verticalScrollBar();
    // Towards the operator: a later source, further down the page.
    ASSERT_LT(picker.currentIndex(), picker.count() - 1);
    ASSERT_LT(bar.value(), bar.maximum());
    const int index = picker.currentIndex();
    const int scrolled = bar.value();
    const std::string source = streaming().programAudioDeviceName.get();
    const bool follows = streaming().followProgrammeAudio.get();

    turnWheelOver(picker, -1);
    EXPECT_EQ(picker.currentIndex(), index);
    EXPECT_EQ(streaming().programAudioDeviceName.get(), source);
    EXPECT_EQ(streaming().followProgrammeAudio.get(), follows);
    EXPECT_GT(bar.value(), scrolled);
}

// A device that refuses to open, scripted: ALSA lists only the capture PCMs that open.
TEST(AudioCardErrorTest, TheEnginesErrorShowsInTheLiveColourUntilAStartSucceeds)
{
    UIFixture fixture;
    constexpr std::uint32_t kRefusing = 7;
    fixture.environment().audioInput().devices = {{kRefusing, "Broken Box", 2}, {8, "Desk", 2}};
    fixture.environment().audioInput().scripts[kRefusing].openStatus = -19;
    OutputSetups::useCaptureCards(fixture);
    ASSERT_TRUE(OutputSetups::showOnCaptureCards(fixture));
    AudioCard& card = OutputSetups::audioCard(fixture);
    EXPECT_FALSE(card.errorText().isVisibleTo(&card));

    for (const auto& [device, error] : {std::pair {"Broken Box", true}, std::pair {"Desk", false}}) {
        SCOPED_TRACE(device);
        const int index = card.sourcePicker().findData(QString::fromUtf8(device));
        ASSERT_GE(index, 0);
        emit card.sourcePicker().activated(index);
        EXPECT_EQ(card.errorText().isVisibleTo(&card), error);
    }
    emit card.sourcePicker().activated(card.sourcePicker().findData(QStringLiteral("Broken Box")));
    EXPECT_EQ(card.errorText().text(), "Could not open that device for input (-19).");
    EXPECT_EQ(card.errorText().palette().color(QPalette::WindowText), Palette::live());
}

} // namespace
} // namespace palomir::test
