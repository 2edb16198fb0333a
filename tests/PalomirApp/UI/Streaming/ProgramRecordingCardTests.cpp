// The programme recording card and the header's record button on the Switcher page in the real
// main window, recording the capture-card simulator's programme into a temporary folder.
#include "Core/AppState.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/RecordingFormats.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Fixture/AnsweringFileChooser.h"
#include "Fixture/OutputSetups.h"
#include "Fixture/SwitcherSetups.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/ElidedLabel.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/StatusPill.h"
#include "UI/Shared/CustomPresetRow.h"
#include "UI/Shared/QualityPicker.h"
#include "UI/Shared/SavePresetDialog.h"
#include "UI/Shared/SavedPresetList.h"
#include "UI/Streaming/ProgramRecordButton.h"
#include "UI/Streaming/ProgramRecordingCard.h"
#include "UI/Streaming/StreamingView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;

// The limit for waits on the recorder itself, such as a take starting or frames being written.
// Redraws of the card are given only five seconds.
constexpr auto kRecordingPatience = 20s;

// Shares one page between the card, which holds the settings, and the header's button, which
// starts and stops the take. Settings are changed through the card's widgets or through the
// recording formats, and read back from the streaming state. The state changes at once and the
// card follows with its next redraw, so checks on the state come directly while most checks on the
// card wait.
class ProgramRecordingCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stereo device is only made available here. A test that needs programme sound from it
        // has to select it by name.
        OutputSetups::useSoundDevices(fixture, {OutputSetups::kStereo});
        OutputSetups::useCaptureCards(fixture);
        ASSERT_TRUE(OutputSetups::showOnCaptureCards(fixture));
    }

    ProgramRecordingCard& card() { return OutputSetups::recordingCard(fixture); }
    ProgramRecordButton& button() { return OutputSetups::recordButton(fixture); }
    // Const on purpose: tests read settings here and write them through the formats or the audio
    // control.
    const StreamingFacet& streaming() { return fixture.state().streaming(); }
    RecordingFormats& formats() { return fixture.state().recordingFormats(); }
    bool shows(const QWidget& widget) { return widget.isVisibleTo(&card()); }
    // The card after the state's next coalesced change has reached it.
    bool redrawn(const std::function<bool()>& done) { return runEventsUntil(done, 5s); }

    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so it is emitted by hand. An unknown text gives index -1 and fails. That assertion
    // leaves only this helper, and the test goes on.
    void pickFormat(const QString& text)
    {
        QComboBox& picker = card().formatPicker();
        const int index = picker.findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        picker.setCurrentIndex(index);
        emit picker.activated(index);
    }

    // The click returns with the dialog still open, so the name can be filled in and confirmed
    // from the same function. The name is taken as it is, even if a preset already has it.
    void savePreset(const QString& name)
    {
        QTest::mouseClick(&card().saveButton(), Qt::LeftButton);
        ASSERT_TRUE(card().saveDialog().isVisible());
        card().saveDialog().nameField()->setText(name);
        QTest::mouseClick(card().saveDialog().saveButton(), Qt::LeftButton);
    }

    UIFixture fixture;
};

TEST_F(ProgramRecordingCardTest, TheFormatsOrderAndAProResEntryHidingThePickerButKeepingTheOverride)
{
    // Each entry is paired with the codec number it carries. The numbers do not follow the
    // positions: HEVC is at index 1 and carries 5, so an index must not be used as a codec.
    QStringList texts;
    for (int i = 0; i < card().formatPicker().count(); ++i)
        texts << QStringLiteral("%1=%2").arg(card().formatPicker().itemText(i)).arg(card().formatPicker().itemData(i).toUInt());
    EXPECT_EQ(texts, (QStringList {"H.264=4", "HEVC=5", "ProRes 422 Proxy=6", "ProRes 422 LT=2", "ProRes 422=0",
                                   "ProRes 422 HQ=1", "ProRes 4444=3", "ProRes 4444 XQ=7"}));
    // Set while a codec with a bitrate is chosen, so the picker is on screen and shows the 30
    // before it gets hidden.
    formats().setProgramBitRateOverrideMbps(30);
    ASSERT_TRUE(redrawn([&] { return card().qualityPicker().field()->text() == "30"; }));
    EXPECT_TRUE(shows(card().qualityPicker()));

    pickFormat("ProRes 4444");
    EXPECT_EQ(streaming().programCodec.get(), RecordingCodec::proRes4444);
    EXPECT_TRUE(redrawn([&] { return !shows(card().qualityPicker()); }));
    // Hiding the picker must not clear the value behind it. The same 30 is back in the field once
    // HEVC is chosen.
    EXPECT_EQ(streaming().programBitRateOverrideMbps.get(), 30.0);
    pickFormat("HEVC");
    EXPECT_TRUE(redrawn([&] { return shows(card().qualityPicker()); }));
    EXPECT_EQ(card().qualityPicker().field()->text(), "30");
}

// The level a preset brings changes under the picker on screen; its override must stay.
TEST_F(ProgramRecordingCardTest, SavedPresetsAppearAreRecalledWithTheirOverrideAndDeletedByTheirId)
{
    EXPECT_FALSE(shows(card().savedPresets()));
    // Codec, level and override all differ from the H.264, social and no override set further
    // down, so the recall has to bring back each of the three.
    pickFormat("HEVC");
    formats().setProgramQuality(RecordingQuality::broadcast);
    formats().setProgramBitRateOverrideMbps(42);
    savePreset("Late & live");
    // The same name again makes a second preset, not a replacement. From here on only the ids tell
    // the two apart.
    savePreset("Late & live");
    ASSERT_TRUE(redrawn([&] { return card().savedPresets().rows().size() == 2u; }));
    EXPECT_TRUE(shows(card().savedPresets()));
    const auto& rows = card().savedPresets().rows();
    // In a button's text a single ampersand marks the shortcut letter and is not drawn, so it is
    // doubled for display.
    EXPECT_EQ(rows[0]->recallButton()->text(), "Late && live");
    EXPECT_EQ(rows[0]->recallButton()->toolTip(), "Recall this saved codec and bitrate.");
    EXPECT_EQ(rows[0]->trashButton()->toolTip(), "Delete this saved preset");
    // Focus moves down the rows: from the last trash button to "Save as preset…".
    QWidget* next = rows[1]->trashButton()->nextInFocusChain();
    // Qt's focus chain also holds widgets that Tab does not stop at. They are passed over to reach
    // the next real stop.
    while (next && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, &card().saveButton()) << (next ? next->metaObject()->className() : "none") << " "
                                          << (next ? next->accessibleName().toStdString() : "");
    // A copy taken before the deletion, to compare the id that is left against.
    const auto saved = streaming().customProgramRecordingPresets.get();

    pickFormat("H.264");
    formats().setProgramQuality(RecordingQuality::social);
    // No value means no override, which is not the same as an override of 0.
    formats().setProgramBitRateOverrideMbps(std::nullopt);
    ASSERT_TRUE(redrawn([&] { return card().formatPicker().currentText() == "H.264"; }));
    ASSERT_TRUE(shows(card().qualityPicker()));
    // The recall writes all three settings to the state during the click. The checks that follow
    // need no wait, unlike those on the card.
    QTest::mouseClick(rows[0]->recallButton(), Qt::LeftButton);
    EXPECT_EQ(streaming().programCodec.get(), RecordingCodec::hevc);
    EXPECT_EQ(streaming().programQuality.get(), RecordingQuality::broadcast);
    EXPECT_EQ(streaming().programBitRateOverrideMbps.get(), 42.0);
    EXPECT_TRUE(redrawn([&] { return card().formatPicker().currentText() == "HEVC"; }));
    // Checked a second time because the first check came before the redraw, when the level picker
    // had not yet been moved to the preset's level.
    EXPECT_EQ(streaming().programBitRateOverrideMbps.get(), 42.0) << "the picker's redraw keeps the override";
    EXPECT_EQ(card().qualityPicker().field()->text(), "42");
    EXPECT_EQ(card().qualityPicker().levelPicker()->currentData().toInt(), int(RecordingQuality::broadcast));

    // Deleting asks nothing and takes only that id.
    QTest::mouseClick(rows[1]->trashButton(), Qt::LeftButton);
    // Both presets have the same name, codec and bitrate, so a deletion by content could take the
    // wrong one or both. What must remain is the id of the first row.
    ASSERT_EQ(streaming().customProgramRecordingPresets.get().size(), 1u);
    EXPECT_EQ(streaming().customProgramRecordingPresets.get()[0].id, saved[0].id);
    EXPECT_TRUE(runEventsUntil([&] { return card().savedPresets().rows().size() == 1u; }, 5s));
    // The stored list has to shrink too, or the preset would return at the next start. A missing
    // entry becomes a null JSON value of size 0, which fails the check without an exception.
    EXPECT_EQ(fixture.environment().settings().json(RecordingFormats::kProgramPresetsKey).value_or(nlohmann::json()).size(), 1u);
}

TEST_F(ProgramRecordingCardTest, RecordingLocksEverySettingAndStoppingFreesThemAtOnce)
{
    const auto folder = fixture.environment().home() / "programme";
    std::filesystem::create_directories(folder);
    // A folder of the programme's own is also what brings up the button for returning to the takes
    // folder, one of the settings checked below.
    formats().setProgramDestination(folder);
    // A device, so the programme has sound to record and its setting is free once stopped.
    fixture.state().programmeAudioControl().setProgramAudioDeviceName(OutputSetups::kStereo.name);
    // Both must be ready before the take starts. Otherwise the check box could be disabled for
    // lack of sound and the lock would not be shown.
    ASSERT_TRUE(redrawn([&] { return shows(card().takesFolderButton()) && card().audioCheck().isEnabled(); }));
    EXPECT_FALSE(shows(card().framesPill()));
    ASSERT_TRUE(button().recordButton().isEnabled());
    QTest::mouseClick(&button().recordButton(), Qt::LeftButton);
    ProgramRecorder& recorder = fixture.state().programRecorder();
    // The click only asks for the recording, so its start is waited for, and the recorder's error
    // is printed if it never comes.
    ASSERT_TRUE(runEventsUntil([&] { return recorder.isRecording(); }, kRecordingPatience))
        << recorder.error().value_or("");

    // One list serves both passes: each of these must be disabled during the take and enabled
    // after it. A new setting on the card belongs here as well.
    const std::vector<QWidget*> settings {&card().formatPicker(), &card().qualityPicker(), &card().savedPresets(),
                                          &card().saveButton(),   &card().audioCheck(),    &card().chooseButton(),
                                          &card().takesFolderButton()};
    for (QWidget* setting : settings)
        EXPECT_FALSE(setting->isEnabled()) << setting->metaObject()->className();
    EXPECT_EQ(card().formatPicker().toolTip(), "Stop the programme recording to change this.");
    EXPECT_EQ(card().audioCheck().toolTip(), "Stop the programme recording to change this.");
    ASSERT_TRUE(shows(card().framesPill()));
    EXPECT_EQ(card().framesPill().state(), StatusPill::State::live);
    ASSERT_TRUE(runEventsUntil([&] { return recorder.framesWritten() >= 3; }, kRecordingPatience));
    // A busy machine may leave frames undrawn, and the pill says so.
    const auto counts = [&] {
        // Built from the recorder's counts at each call. With 120 written and none dropped it
        // reads "120 frames", with 2 dropped "120 frames, 2 dropped".
        const QString written = QStringLiteral("%1 frames").arg(recorder.framesWritten());
        return recorder.framesDropped() > 0 ? written + QStringLiteral(", %1 dropped").arg(recorder.framesDropped())
                                            : written;
    };
    EXPECT_TRUE(runEventsUntil([&] { return card().framesPill().label() == counts(); }, 5s));
    // Kept as fixed text, so the next wait ends only when the pill itself has changed.
    const QString counted = card().framesPill().label();
    EXPECT_TRUE(runEventsUntil([&] { return card().framesPill().label() != counted; }, kRecordingPatience))
        << "the pill counts up";

    // The header: the take's file, its end in view, and "Stop recording". The pictures are counted
    // from the take's start, while its file may still be opening on a busy machine.
    ASSERT_TRUE(runEventsUntil([&] { return recorder.currentFile().has_value(); }, kRecordingPatience));
    const QString file = QString::fromStdString(recorder.currentFile().value_or(""));
    EXPECT_TRUE(file.startsWith("Programme ") && file.endsWith(".mov")) << file.toStdString();
    // The full text is the whole name, whatever part of it fits on screen.
    EXPECT_EQ(button().fileName().fullText(), file);
    EXPECT_TRUE(button().fileName().isVisible());
    EXPECT_LE(button().fileName().width(), ProgramRecordButton::kFileNameWidth);
    // With the ellipsis taken out, what is drawn must be an end of the file name. This holds both
    // for a cut name and for one that fits whole.
    EXPECT_TRUE(file.endsWith(button().fileName().text().remove(QChar(0x2026))));
    EXPECT_FALSE(button().recordButton().isVisible());

    // Nothing runs events after this click, so the settings, the pill and the record button must
    // all have changed within it.
    QTest::mouseClick(&button().stopButton(), Qt::LeftButton);
    EXPECT_FALSE(recorder.isRecording());
    for (QWidget* setting : settings)
        EXPECT_TRUE(setting->isEnabled()) << setting->metaObject()->className();
    EXPECT_EQ(card().formatPicker().toolTip(), "");
    EXPECT_FALSE(shows(card().framesPill()));
    EXPECT_TRUE(button().recordButton().isVisible());
    EXPECT_TRUE(fixture.state().programmeFrameLoop().isRunning()) << "the frame loop is left running";
}

// A long name is cut at its head, so its take stamp and extension stay readable.
TEST(ProgramRecordButtonFileNameTest, ALongNameKeepsItsEndWithinItsWidth)
{
    ElidedLabel label(Font::caption(), Palette::faint(), nullptr, Qt::ElideLeft);
    // The label is in no layout and never shown, so its width is given by hand. The text is cut to
    // that width, and without it there would be nothing to measure against.
    label.setMaximumWidth(ProgramRecordButton::kFileNameWidth);
    label.resize(ProgramRecordButton::kFileNameWidth, label.sizeHint().height());
    label.setFullText(QStringLiteral("Programme 2026-12-14 18-45-12-2.mov"));
    // Guards the two checks below: a name that fits would have no ellipsis. The size hint is that
    // of the uncut name, so it can exceed the maximum width.
    ASSERT_GT(label.sizeHint().width(), ProgramRecordButton::kFileNameWidth) << "the name must be too long";
    EXPECT_TRUE(label.text().startsWith(QChar(0x2026))) << label.text().toStdString();
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("12-2.mov"))) << label.text().toStdString();
}

TEST_F(ProgramRecordingCardTest, ProgrammeSoundIsDisabledWithoutEncodableAudioAndKeepsItsValue)
{
    // The setting has to be on to begin with, since the test is about it staying on while its
    // check box is disabled.
    ASSERT_TRUE(streaming().recordProgramAudio.get());
    // Neither a device nor follow mode: nothing to encode.
    fixture.state().programmeAudioControl().setFollowProgrammeAudio(false);
    ASSERT_TRUE(fixture.state().programmeAudioControl().programHasNoEncodableAudio());
    // Why is the programme sound card's note, beside this card: not said twice.
    ASSERT_TRUE(redrawn([&] { return !card().audioCheck().isEnabled(); }));
    // Disabled is not the same as off. The box stays ticked and the stored value stays true, so
    // the choice still holds when sound returns.
    EXPECT_TRUE(card().audioCheck().isChecked());
    EXPECT_TRUE(streaming().recordProgramAudio.get());
    EXPECT_EQ(card().audioCheck().toolTip(), "The programme has no sound that could be recorded.");

    // Follow mode is still off here: a device alone is enough to make the programme's sound
    // recordable. The box comes back ticked without another click.
    fixture.state().programmeAudioControl().setProgramAudioDeviceName(OutputSetups::kStereo.name);
    EXPECT_TRUE(redrawn([&] { return card().audioCheck().isEnabled(); }));
    EXPECT_TRUE(card().audioCheck().isChecked());
}

TEST_F(ProgramRecordingCardTest, TheFolderRowShowsTheFolderInForceAndAChoiceIsStoredACancelNot)
{
    // With no programme folder set, the takes go to the capture destination. The row shows only
    // the last part of that path.
    const std::filesystem::path iso = fixture.state().capture().destination.get();
    EXPECT_EQ(card().folderName().fullText().toStdString(), iso.filename().string());
    EXPECT_FALSE(shows(card().takesFolderButton()));

    const auto chosen = fixture.environment().home() / "Programme takes";
    std::filesystem::create_directories(chosen);
    // Has to exist before the click, as it is what answers the card's request for a folder.
    AnsweringFileChooser chooser(QString::fromStdString(chosen.string()));
    QTest::mouseClick(&card().chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return chooser.answered() == 1; }, 5s));
    // Asserted, not just expected, because the next lines read the first request.
    ASSERT_EQ(chooser.requests().size(), 1u);
    EXPECT_EQ(chooser.requests()[0].mode, FileChooser::Mode::directory);
    EXPECT_EQ(chooser.requests()[0].confirm, "Choose");
    EXPECT_EQ(streaming().programDestination.get(), chosen);
    // The choice goes both to the running state and to the stored settings.
    EXPECT_EQ(fixture.environment().settings().string(RecordingFormats::kProgramDestinationKey), chosen.string());
    EXPECT_TRUE(redrawn([&] { return card().folderName().fullText() == "Programme takes"; }));
    EXPECT_TRUE(shows(card().takesFolderButton()));

    // No answer stands for a cancel. The wait for the second answer matters: the folder is also
    // unchanged before the cancel arrives, so checking earlier would prove nothing.
    chooser.setAnswer(std::nullopt);
    QTest::mouseClick(&card().chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return chooser.answered() == 2; }, 5s));
    EXPECT_EQ(streaming().programDestination.get(), chosen);

    QTest::mouseClick(&card().takesFolderButton(), Qt::LeftButton);
    // Going back clears the programme's folder and does not copy the capture path into it, so the
    // row falls back to the capture destination again.
    EXPECT_EQ(streaming().programDestination.get(), std::nullopt);
    EXPECT_TRUE(redrawn([&] { return card().folderName().fullText().toStdString() == iso.filename().string(); }));
    EXPECT_FALSE(shows(card().takesFolderButton()));
}

TEST(ProgramRecordButtonTest, RecordProgrammeIsDisabledWithNoActiveChannel)
{
    UIFixture fixture;
    // No capture cards are set up in this test, so the page comes up without an active channel.
    StreamingView& page = SwitcherSetups::show(fixture);
    // Looked up below the place the page keeps for it. The search gives null if the button is not
    // there, hence the assertion before its first use.
    auto* button = page.recordPlace().findChild<ProgramRecordButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->recordButton().isVisible());
    EXPECT_FALSE(button->recordButton().isEnabled());
    EXPECT_TRUE(button->recordButton().toolTip().isEmpty());
}

} // namespace
} // namespace palomir::test
