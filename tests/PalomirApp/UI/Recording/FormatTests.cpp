// The "Format" and "Destination" cards on the real state and settings store.
#include "RecordingPageFixture.h"

#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Core/RecordingFormats.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Program/ProgramAudio.h"
#include "Fixture/AnsweringFileChooser.h"
#include "Fixture/FormatSetups.h"
#include "Support/TakeStamp.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/TakeFiles.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SegmentedControl.h"
#include "UI/Recording/ChannelAudioSources.h"
#include "UI/Recording/DestinationCard.h"
#include "UI/Recording/FormatCard.h"
#include "UI/Recording/RecordButton.h"
#include "UI/Recording/TransportCard.h"
#include "UI/Shared/CustomPresetRow.h"
#include "UI/Shared/QualityPicker.h"
#include "UI/Shared/SavePresetDialog.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/PageHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <filesystem>
#include <set>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;

class FormatTest : public RecordingPageTest {
protected:
    FormatCard& card() { return *page().format(); }
    DestinationCard& destination() { return *page().destination(); }
    RecordingFormats& formats() { return state().recordingFormats(); }

    // The card after the state's next coalesced change has reached it.
    bool redrawn(const std::function<bool()>& done) { return settle(done, 5s); }

    void pickPreset(RecordingPreset preset)
    {
        QTest::mouseClick(card().presetPicker(), Qt::LeftButton, {},
                          card().presetPicker()->segmentRect(int(preset.value())).center());
    }

    void pickCodec(const QString& text)
    {
        const int index = card().codecPicker()->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        card().codecPicker()->setCurrentIndex(index);
        emit card().codecPicker()->activated(index);
    }

    struct Format {
        RecordingCodec codec;
        RecordingQuality quality;
        std::optional<double> overrideMbps;
        friend bool operator==(const Format&, const Format&) = default;
    };
    Format format()
    {
        return {capture().codec.get(), capture().recordingQuality.get(), capture().recordingBitRateOverrideMbps.get()};
    }
    void setFormat(RecordingPreset preset, const Format& format)
    {
        formats().setRecordingPreset(preset);
        formats().setCodec(format.codec);
        formats().setRecordingQuality(format.quality);
        formats().setRecordingBitRateOverrideMbps(format.overrideMbps);
    }
    bool customShown() { return card().customControls()->isVisibleTo(&card()); }
    bool pickerShown() { return customShown() && card().qualityPicker()->isVisibleTo(&card()); }
};

TEST_F(FormatTest, PresetsSetTheirFormatAndCustomKeepsTheOneInForce)
{
    showPage();
    struct Case {
        const char* name;
        RecordingPreset from;
        Format before;
        RecordingPreset picked;
        Format after;
        QString description;
    };
    for (const Case& c : std::vector<Case> {
             {"Social from Custom", RecordingPreset::custom, {RecordingCodec::hevc, RecordingQuality::maximum, 40.0},
              RecordingPreset::streamingAndSocial, {RecordingCodec::h264, RecordingQuality::social, std::nullopt},
              "Streaming and Social Media"},
             {"Custom from Archive", RecordingPreset::archive,
              {RecordingCodec::h264, RecordingQuality::archive, std::nullopt}, RecordingPreset::custom,
              {RecordingCodec::h264, RecordingQuality::archive, std::nullopt},
              "Custom — Choose the codec and bitrate yourself."},
             {"Full Res from Custom", RecordingPreset::custom, {RecordingCodec::h264, RecordingQuality::social, 12.0},
              RecordingPreset::fullResolution, {RecordingCodec::proRes422, RecordingQuality::delivery, std::nullopt},
              "Full Resolution — ProRes 422 at full quality."},
         }) {
        SCOPED_TRACE(c.name);
        setFormat(c.from, c.before);
        ASSERT_TRUE(redrawn([&] { return card().presetPicker()->currentIndex() == int(c.from.value()); }));
        pickPreset(c.picked);
        EXPECT_EQ(capture().recordingPreset.get(), c.picked);
        EXPECT_EQ(format(), c.after);
        const bool custom = c.picked == RecordingPreset::custom;
        ASSERT_TRUE(redrawn([&] { return customShown() == custom; }));
        EXPECT_EQ(card().addCustomButton()->isVisibleTo(&card()), !custom);
        EXPECT_EQ(card().description()->text(), c.description);
        EXPECT_EQ(card().presetPicker()->toolTip(), QString::fromUtf8(c.picked.title().data()));
        if (custom) {
            EXPECT_EQ(card().codecPicker()->currentText(), "H.264");
            EXPECT_TRUE(pickerShown());
        }
    }

    // "Add custom preset…" is the Custom segment's twin.
    setFormat(RecordingPreset::archive, {RecordingCodec::h264, RecordingQuality::archive, std::nullopt});
    ASSERT_TRUE(redrawn([&] { return card().addCustomButton()->isVisibleTo(&card()); }));
    QTest::mouseClick(card().addCustomButton(), Qt::LeftButton);
    EXPECT_EQ(capture().recordingPreset.get(), RecordingPreset::custom);
    EXPECT_EQ(format(), (Format {RecordingCodec::h264, RecordingQuality::archive, std::nullopt}));
}

TEST_F(FormatTest, TheQualityPickerShowsForHevcAndH264Only)
{
    formats().setRecordingPreset(RecordingPreset::custom);
    showPage();
    ASSERT_TRUE(customShown());
    QStringList texts;
    for (int i = 0; i < card().codecPicker()->count(); ++i)
        texts << card().codecPicker()->itemText(i);
    EXPECT_EQ(texts, (QStringList {"ProRes 4444 XQ", "ProRes 4444", "ProRes 422 HQ", "ProRes 422", "ProRes 422 LT",
                                   "ProRes 422 Proxy", "H.264", "HEVC"}));
    for (const auto& [text, codec] : FormatCard::codecEntries()) {
        SCOPED_TRACE(text.toStdString());
        pickCodec(text);
        EXPECT_EQ(capture().codec.get(), codec);
        const bool usesBitRate = codec == RecordingCodec::h264 || codec == RecordingCodec::hevc;
        EXPECT_TRUE(redrawn([&] { return pickerShown() == usesBitRate; }));
    }
}

// A recalled preset comes back whole: the picker on screen does not drop its bit rate.
TEST_F(FormatTest, RecallingAPresetGivesBackItsCodecLevelAndBitRate)
{
    setFormat(RecordingPreset::custom, {RecordingCodec::hevc, RecordingQuality::maximum, 40.0});
    FormatSetups::savePreset(ui_, "Wedding 4K");
    setFormat(RecordingPreset::custom, {RecordingCodec::h264, RecordingQuality::delivery, std::nullopt});
    showPage();
    ASSERT_TRUE(pickerShown());
    ASSERT_EQ(card().savedRows().size(), 1u);
    QTest::mouseClick(card().savedRows()[0]->recallButton(), Qt::LeftButton);
    const Format saved {RecordingCodec::hevc, RecordingQuality::maximum, 40.0};
    EXPECT_EQ(format(), saved);
    ASSERT_TRUE(redrawn([&] { return card().qualityPicker()->levelPicker()->currentText() == "Maximum"; }));
    EXPECT_EQ(format(), saved) << "the picker's redraw kept the override";
    EXPECT_EQ(card().qualityPicker()->field()->text(), "40");
    EXPECT_EQ(card().codecPicker()->currentText(), "HEVC");

    // From a named preset, where the picker was not shown.
    formats().setRecordingPreset(RecordingPreset::streamingAndSocial);
    ASSERT_TRUE(redrawn([&] { return !customShown(); }));
    QTest::mouseClick(card().savedRows()[0]->recallButton(), Qt::LeftButton);
    EXPECT_EQ(capture().recordingPreset.get(), RecordingPreset::custom);
    ASSERT_TRUE(redrawn([&] { return pickerShown(); }));
    EXPECT_EQ(format(), saved);
    EXPECT_EQ(formats().videoBitRate(), 40'000'000) << "the next take records at the saved rate";
}

TEST_F(FormatTest, SavedPresetsAreRowsByIdAndDeletingOneRemovesOnlyIt)
{
    FormatSetups::savePreset(ui_, "Twin");
    FormatSetups::savePreset(ui_, "Twin");
    FormatSetups::savePreset(ui_, "Talks & <b>panels</b>");
    capture().customRecordingPresets.modify([](auto& presets) { presets.push_back(CustomRecordingPreset {}); });
    const auto presets = capture().customRecordingPresets.get();
    showPage();
    ASSERT_EQ(card().savedRows().size(), 4u);
    EXPECT_TRUE(card().savedPresets()->isVisibleTo(&card()));
    EXPECT_EQ(card().savedRows()[2]->recallButton()->text(), "Talks && <b>panels</b>");
    EXPECT_EQ(card().savedRows()[2]->recallButton()->toolTip(), "Recall this saved codec and bitrate.");

    // The empty name's question.
    QTest::mouseClick(card().savedRows()[3]->trashButton(), Qt::LeftButton);
    DestructiveConfirmation* question = card().savedRows()[3]->confirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->titleLabel()->text(), "Delete this preset?");
    question->cancelButton()->click();
    EXPECT_EQ(capture().customRecordingPresets.get(), presets) << "dismissing changes nothing";

    QTest::mouseClick(card().savedRows()[2]->trashButton(), Qt::LeftButton);
    question = card().savedRows()[2]->confirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->titleLabel()->text(), "Delete Talks & <b>panels</b>?");
    EXPECT_EQ(question->titleLabel()->textFormat(), Qt::PlainText);
    question->cancelButton()->click();

    CustomPresetRow* second = card().savedRows()[1];
    QTest::mouseClick(second->trashButton(), Qt::LeftButton);
    question = second->confirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->titleLabel()->text(), "Delete Twin?");
    EXPECT_EQ(question->actionButton()->text(), "Delete Preset");
    question->actionButton()->click();

    const std::vector<CustomRecordingPreset> left {presets[0], presets[2], presets[3]};
    EXPECT_EQ(capture().customRecordingPresets.get(), left);
    const auto stored = state().settings().reader.data(RecordingFormats::kPresetsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(CustomRecordingPreset::listFromJSON(*stored), left) << "the list is stored";
    ASSERT_TRUE(redrawn([&] { return card().savedRows().size() == 3u; }));
    EXPECT_EQ(card().savedRows()[0]->preset().id, presets[0].id);
    EXPECT_EQ(card().savedRows()[1]->preset().id, presets[2].id);

    capture().customRecordingPresets.set({});
    ASSERT_TRUE(redrawn([&] { return !card().savedPresets()->isVisibleTo(&card()); }));
}

TEST_F(FormatTest, SaveAsPresetStoresTheTrimmedNameAndBlanksSaveNothing)
{
    setFormat(RecordingPreset::custom, {RecordingCodec::h264, RecordingQuality::broadcast, 33.0});
    showPage();
    SavePresetDialog& dialog = *card().saveDialog();
    struct Case {
        const char* name;
        QString typed;
        std::optional<std::string> stored;
    };
    for (const Case& c : std::vector<Case> {
             {"blanks and a line break around it", QStringLiteral("  Keynote\n \t"), "Keynote"},
             {"blanks only", QStringLiteral("   "), std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        const auto before = capture().customRecordingPresets.get();
        QTest::mouseClick(card().saveButton(), Qt::LeftButton);
        ASSERT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.windowTitle(), "Save preset");
        EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog.nameField()->text(), "") << "emptied at each opening";
        EXPECT_EQ(dialog.nameField()->placeholderText(), "Name");
        dialog.nameField()->setText(c.typed);
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        const auto& after = capture().customRecordingPresets.get();
        if (!c.stored) {
            EXPECT_EQ(after, before);
            continue;
        }
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after.back().name, *c.stored);
        EXPECT_EQ(after.back().codec(), RecordingCodec::h264);
        EXPECT_EQ(after.back().quality, RecordingQuality::broadcast);
        EXPECT_EQ(after.back().bitRateOverrideMbps, 33.0);
    }
    // Cancel saves nothing either.
    const auto before = capture().customRecordingPresets.get();
    QTest::mouseClick(card().saveButton(), Qt::LeftButton);
    dialog.nameField()->setText(QStringLiteral("Unsaved"));
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(capture().customRecordingPresets.get(), before);
}

TEST_F(FormatTest, EmbeddedAudioListsAnInputPerChannelAndNoneRemovesTheEntry)
{
    FormatSetups::useAudioInputs(ui_, {"Scarlett 2i2", "Lectern Mic"});
    formats().setRecordAudio(false);
    showPage();
    ChannelAudioSources& list = *card().audioSources();
    EXPECT_FALSE(card().audioCheck()->isChecked());
    EXPECT_FALSE(list.isVisibleTo(&card()));

    QTest::mouseClick(card().audioCheck(), Qt::LeftButton);
    EXPECT_TRUE(capture().recordAudio.get());
    ASSERT_TRUE(redrawn([&] { return list.isVisibleTo(&card()); }));
    EXPECT_TRUE(list.rows().empty()) << "no channel has a source";
    EXPECT_TRUE(list.note()->isVisibleTo(&card()));

    connectUSB("usb-1", "Desk Cam");
    connectUSB("usb-2", "Side Cam");
    assign({{0, VideoSource::camera("usb-1")}, {2, VideoSource::camera("usb-2")}});
    ASSERT_TRUE(redrawn([&] { return list.rows().size() == 2; }));
    EXPECT_EQ(list.rows()[0].channel, 0);
    EXPECT_EQ(list.rows()[1].channel, 2);
    EXPECT_EQ(list.rows()[1].box->findChild<QLabel*>()->text(), "Ch 3");
    QComboBox* third = list.rows()[1].picker;
    QStringList entries;
    for (int i = 0; i < third->count(); ++i)
        entries << third->itemText(i);
    QStringList listed {"None"};
    for (const auto& device : state().programAudio().devices())
        listed << QString::fromStdString(device.name);
    EXPECT_EQ(entries, listed) << "the engine's order";
    EXPECT_EQ(listed.size(), 3);
    EXPECT_EQ(third->currentIndex(), 0);

    const int lectern = third->findText("Lectern Mic");
    third->setCurrentIndex(lectern);
    emit third->activated(lectern);
    EXPECT_EQ(capture().channelAudioSources.get(), (std::map<int, std::string> {{2, "Lectern Mic"}}));
    third->setCurrentIndex(0);
    emit third->activated(0);
    EXPECT_TRUE(capture().channelAudioSources.get().empty()) << "\"None\" removes the channel's entry";

    // A stored name no input has shows no selection.
    state().channelStatus().channelAudioBinding(0).set("Unplugged");
    ASSERT_TRUE(redrawn([&] { return list.rows()[0].picker->currentIndex() == -1; }));
}

TEST_F(FormatTest, WhileRecordingTheFormatCardAndChooseAreDisabled)
{
    connectUSB("usb-1", "Desk Cam");
    assign({{0, VideoSource::camera("usb-1")}});
    formats().setRecordingPreset(RecordingPreset::custom);
    showPage();
    EXPECT_TRUE(card().isEnabled());
    state().isoRecording().startUnlockedChannels({0});
    ASSERT_TRUE(settle([&] { return state().isoRecording().isRecording() && !card().isEnabled(); }));
    for (QWidget* control : std::initializer_list<QWidget*> {card().presetPicker(), card().codecPicker(),
                                                            card().qualityPicker()->slider(), card().saveButton(),
                                                            card().audioCheck()})
        EXPECT_FALSE(control->isEnabled());
    EXPECT_TRUE(destination().isEnabled());
    EXPECT_FALSE(destination().chooseButton()->isEnabled());
    state().isoRecording().stopRecording();
    ASSERT_TRUE(settle([&] { return card().isEnabled() && destination().chooseButton()->isEnabled(); }));
}

TEST_F(FormatTest, TheFreeSpaceLineWarnsBelowTwentyGigabytesAndHidesWhenUnknown)
{
    showPage();
    struct Case {
        std::int64_t free;
        QColor tone;
    };
    for (const Case& c : std::vector<Case> {{20'000'000'000, Palette::muted()}, {19'999'999'999, Palette::warn()}}) {
        SCOPED_TRACE(c.free);
        *freeBytes_ = c.free;
        destination().refresh();
        ASSERT_TRUE(destination().spaceLine()->isVisibleTo(&destination()));
        EXPECT_EQ(destination().spaceLabel()->palette().color(QPalette::WindowText), c.tone);
        EXPECT_EQ(destination().spaceLabel()->text().toStdString(), *formats().destinationRemainingDescription());
    }
    env_.environment().diskProbe = [](const std::filesystem::path&) {
        return RecordingPreflight::DiskState {true, true, std::nullopt};
    };
    destination().refresh();
    EXPECT_FALSE(destination().spaceLine()->isVisibleTo(&destination()));
}

TEST_F(FormatTest, TheChosenFolderBecomesTheDestinationAndACancelKeepsIt)
{
    const std::filesystem::path start = env_.home() / "Movies" / "A folder with a rather long name to elide";
    capture().destination.set(start);
    showPage();
    EXPECT_EQ(destination().folderRow()->toolTip(), QString::fromStdString(start.string()).toHtmlEscaped());
    const QString shown = destination().folderLabel()->text();
    EXPECT_TRUE(shown == "A folder with a rather long name to elide" || shown.contains(QChar(0x2026))) << shown.toStdString();

    AnsweringFileChooser chooser(std::nullopt);
    QTest::mouseClick(destination().chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return chooser.answered() == 1; }));
    ASSERT_EQ(chooser.requests().size(), 1u);
    EXPECT_EQ(chooser.requests()[0].mode, FileChooser::Mode::directory);
    EXPECT_EQ(chooser.requests()[0].confirm, "Choose");
    EXPECT_EQ(chooser.requests()[0].folder, QString::fromStdString(start.string()));
    EXPECT_EQ(capture().destination.get(), start) << "a cancel changes nothing";

    const std::filesystem::path chosen = env_.home() / "Takes";
    chooser.setAnswer(QString::fromStdString(chosen.string()));
    QTest::mouseClick(destination().chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return chooser.answered() == 2; }));
    EXPECT_EQ(capture().destination.get(), chosen);
    ASSERT_TRUE(redrawn([&] { return destination().folderLabel()->text() == "Takes"; }));
}

// The capture-card group is opened before the folder is chosen, and a second before the take: the
// take's files, the card's and the USB device's, still go to the chosen folder, all named by the
// take's start, and the next launch records there too.
TEST_F(FormatTest, EveryInputRecordsToTheChosenFolderNamedByTheTakesStartAndTheChoiceIsKept)
{
    namespace fs = std::filesystem;
    plugInputs(1);
    connectUSB("usb-1", "Desk Cam");
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare({{0, VideoSource::deckLink(0)}, {1, VideoSource::camera("usb-1")}}, 1));
    const std::string prepared = TakeStamp::now();
    const fs::path first = capture().destination.get();
    const fs::path chosen = env_.home() / "Show takes";
    ASSERT_TRUE(fs::create_directories(chosen));

    state().settings().tab.set(ContentTabs::Tab::recording);
    const auto shownPage = [&] { return qobject_cast<RecordingView*>(ui_.content().pageHost().page()); };
    ASSERT_TRUE(settle([&] { return shownPage() != nullptr; }));
    AnsweringFileChooser chooser(QString::fromStdString(chosen.string()));
    QTest::mouseClick(shownPage()->destination()->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return capture().destination.get() == chosen; }));

    ASSERT_TRUE(settle([&] { return TakeStamp::now() > prepared; }, 3s)) << "a take a second after the prepare";
    const std::string started = TakeStamp::now();
    RecordButton& record = *shownPage()->transport()->recordButton();
    QTest::mouseClick(&record, Qt::LeftButton);
    IsoRecordingControl& iso = state().isoRecording();
    ASSERT_TRUE(settle([&] { return iso.channelFramesWritten(0) > 25 && iso.channelFramesWritten(1) > 0; }));
    QTest::mouseClick(&record, Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !iso.isRecording() && !iso.isFinishing(); }));

    std::set<std::string> stamps;
    for (const std::string start : {"Channel 1 Sim In 1", "Desk Cam"}) {
        SCOPED_TRACE(start);
        const auto [file, stamp] = TakeFiles::stamped(chosen, start);
        ASSERT_FALSE(file.empty());
        EXPECT_TRUE(Ffprobe::decodes(file));
        stamps.insert(stamp);
    }
    ASSERT_EQ(stamps.size(), 1u) << "one take, one stamp";
    EXPECT_GE(*stamps.begin(), started) << "named by the take's start, not the prepare's " << prepared;
    EXPECT_EQ(TakeFiles::movieCount(first), 0u) << "nothing went to the folder the group was opened with";

    ui_.relaunch();
    EXPECT_EQ(capture().destination.get(), chosen) << "the choice outlives the launch";
    fs::remove_all(chosen);
    ui_.relaunch();
    EXPECT_EQ(capture().destination.get(), first) << "a folder gone since is not recorded to";
}

} // namespace
} // namespace palomir::test
