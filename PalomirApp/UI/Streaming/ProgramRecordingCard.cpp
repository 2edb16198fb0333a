/*
 * Edits the programme recording's settings and shows the running take. Each control writes through
 * RecordingFormats, while refresh() reads the streaming facet, the formats and the recorder back
 * into the widgets, so the stored settings decide what is shown. Facet and recorder signals run
 * the full refresh(); the programme audio engine's signal updates the sound row alone. While a
 * take runs, the recording flag read from the recorder disables the controls that change its
 * settings.
 */
#include "UI/Streaming/ProgramRecordingCard.h"

#include "Core/AppState.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/RecordingFormats.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramRecorder.h"
#include "UI/Design/ElidedLabel.h"
#include "UI/Design/FileChooser.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/StatusPill.h"
#include "UI/Shared/CustomPresetRow.h"
#include "UI/Shared/QualityPicker.h"
#include "UI/Shared/SavePresetDialog.h"
#include "UI/Shared/SavedPresetList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace palomir {

namespace {

PalomirButton* recordingCardButton(const QString& text, QWidget* parent)
{
    return new PalomirButton(text, PalomirGhostButtonStyle {true, Palette::text()}, parent);
}

QString recordingCardText(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// The list is built at the first call and lives on, so the returned reference stays valid. Its
// order is the order in the combo box; since each item carries its codec as data, entries can be
// moved without changing what a choice means.
const std::vector<std::pair<QString, RecordingCodec>>& ProgramRecordingCard::codecEntries()
{
    static const std::vector<std::pair<QString, RecordingCodec>> entries {
        {QStringLiteral("H.264"), RecordingCodec::h264},
        {QStringLiteral("HEVC"), RecordingCodec::hevc},
        {QStringLiteral("ProRes 422 Proxy"), RecordingCodec::proRes422Proxy},
        {QStringLiteral("ProRes 422 LT"), RecordingCodec::proRes422LT},
        {QStringLiteral("ProRes 422"), RecordingCodec::proRes422},
        {QStringLiteral("ProRes 422 HQ"), RecordingCodec::proRes422HQ},
        {QStringLiteral("ProRes 4444"), RecordingCodec::proRes4444},
        {QStringLiteral("ProRes 4444 XQ"), RecordingCodec::proRes4444XQ},
    };
    return entries;
}

// The callbacks capture the caller's `state` by reference and not the card, so they depend on it
// outliving the card and its child widgets.
ProgramRecordingCard::ProgramRecordingCard(AppState& state, QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , frames_(new StatusPill(StatusPill::State::live, QString(), this))
    , format_(new QComboBox(this))
    , quality_(new QualityPicker(
          {[&state](RecordingQuality quality) { state.recordingFormats().setProgramQuality(quality); },
           [&state](std::optional<double> mbps) { state.recordingFormats().setProgramBitRateOverrideMbps(mbps); }},
          this))
    , saved_(new SavedPresetList(
          {[&state](const CustomRecordingPreset& preset) {
               state.recordingFormats().applyCustomProgramRecordingPreset(preset);
           },
           [&state](const UUID& id) { state.recordingFormats().removeCustomProgramRecordingPreset(id); }, false},
          this))
    , save_(recordingCardButton(QStringLiteral("Save as preset…"), this))
    , saveDialog_(new SavePresetDialog(
          [&state](const QString& name) { state.recordingFormats().saveCustomProgramRecordingPreset(name.toStdString()); },
          this))
    , audio_(new QCheckBox(QStringLiteral("Include programme sound"), this))
    , folder_(new ElidedLabel(Font::caption(), Palette::muted(), this, Qt::ElideLeft))
    , choose_(recordingCardButton(QStringLiteral("Choose…"), this))
    , takesFolder_(recordingCardButton(QStringLiteral("Use takes folder"), this))
    , error_(PlainLabel::make(QString(), Font::caption(), Palette::live(), true, this))
{
    QVBoxLayout* content = contentLayout();
    content->setSpacing(kSpacing);
    auto* header = new QHBoxLayout;
    header->addWidget(
        PlainLabel::make(QStringLiteral("Programme recording"), Font::cardTitle(), Palette::text(), false, this), 0,
        Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(frames_, 0, Qt::AlignVCenter);
    content->addLayout(header);
    content->addWidget(PlainLabel::make(QString::fromUtf8(kSentence), Font::caption(), Palette::faint(), true, this));

    auto* formatRow = new QHBoxLayout;
    formatRow->setSpacing(kFormatSpacing);
    formatRow->addWidget(PlainLabel::make(QStringLiteral("Format"), Font::body(), Palette::text(), false, this));
    format_->setAccessibleName(QStringLiteral("Format"));
    format_->setFont(Font::body());
    // The codec is stored as uint, and refreshFormat() searches for it as uint and pickCodec()
    // reads it as uint. The three must use the same type for the lookup to match.
    for (const auto& [text, codec] : codecEntries())
        format_->addItem(text, static_cast<uint>(codec));
    formatRow->addWidget(format_, 1);
    content->addLayout(formatRow);
    content->addWidget(quality_);
    content->addWidget(saved_);
    save_->setToolTip(QStringLiteral("Name this codec and bitrate combination to recall it later."));
    content->addWidget(save_, 0, Qt::AlignLeft);
    audio_->setFont(Font::body());
    content->addWidget(audio_);

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(kFolderSpacing);
    folderRow->addWidget(folder_, 1, Qt::AlignVCenter);
    folderRow->addWidget(choose_, 0, Qt::AlignVCenter);
    folderRow->addWidget(takesFolder_, 0, Qt::AlignVCenter);
    content->addLayout(folderRow);
    content->addWidget(error_);

    // activated comes from the user's choice and not from setCurrentIndex(), so refreshFormat()
    // does not set the codec again. The checkbox's clicked is likewise silent on setChecked().
    connect(format_, &QComboBox::activated, this, &ProgramRecordingCard::pickCodec);
    connect(save_, &QAbstractButton::clicked, this, [this] { saveDialog_->present(); });
    connect(audio_, &QAbstractButton::clicked, this,
            [&state](bool on) { state.recordingFormats().setRecordProgramAudio(on); });
    connect(choose_, &QAbstractButton::clicked, this, &ProgramRecordingCard::chooseFolder);
    connect(takesFolder_, &QAbstractButton::clicked, this,
            [&state] { state.recordingFormats().setProgramDestination(std::nullopt); });
    // The list is spelled with the base type so that the facet pointers convert to StateFacet* and
    // can share one loop.
    for (StateFacet* facet : std::initializer_list<StateFacet*> {&state.streaming(), &state.capture(), &state.switcher()})
        connect(facet, &StateFacet::changed, this, &ProgramRecordingCard::refresh);
    connect(&state.programRecorder(), &ProgramRecorder::changed, this, &ProgramRecordingCard::refresh);
    // Whether the programme has sound to record follows the synthetic driver.
    connect(&state.programAudio(), &ProgramAudio::changed, this,
            [this] { refreshAudio(state_.programRecorder().isRecording()); });
    refresh();
}

void ProgramRecordingCard::chooseFolder()
{
    FileChooser::Request request;
    request.mode = FileChooser::Mode::directory;
    request.confirm = QStringLiteral("Choose");
    request.folder = QString::fromStdString(state_.recordingFormats().programRecordingDirectory().string());
    // The answer may come after the dialog call has returned, so the callback holds a guarded
    // pointer to the state and does not use the card at all. If the state is gone, or no folder
    // was chosen, the destination stays as it was.
    const QPointer<AppState> state(&state_);
    FileChooser::current().choose(this, request, [state](std::optional<QString> folder) {
        if (state && folder)
            state->recordingFormats().setProgramDestination(std::filesystem::path(folder->toStdString()));
    });
}

void ProgramRecordingCard::refresh()
{
    const ProgramRecorder& recorder = state_.programRecorder();
    // Read once and passed to each helper, so all rows are locked or open together in one pass.
    const bool recording = recorder.isRecording();
    frames_->setVisible(recording);
    // 120 written and 3 dropped reads "120 frames, 3 dropped"; with none dropped it is just "120
    // frames".
    if (recording)
        frames_->setLabel(
            recorder.framesDropped() > 0
                ? QStringLiteral("%1 frames, %2 dropped").arg(recorder.framesWritten()).arg(recorder.framesDropped())
                : QStringLiteral("%1 frames").arg(recorder.framesWritten()));
    refreshFormat(recording);
    const auto& streaming = state_.streaming();
    // A copy of the row pointers, taken before setPresets() can replace rows. Comparing it with
    // the new rows by address tells whether the tab order has to be linked again; a refresh that
    // keeps the rows leaves it alone.
    const std::vector<CustomPresetRow*> rows = saved_->rows();
    saved_->setPresets(streaming.customProgramRecordingPresets.get());
    if (saved_->rows() != rows)
        orderFocus();
    saved_->setEnabled(!recording);
    // Plain setEnabled() rather than lock(): disable() clears the tooltip of an enabled control,
    // which would wipe the one the constructor gave this button.
    save_->setEnabled(!recording);
    refreshAudio(recording);
    refreshFolder(recording);
    PlainLabel::showText(*error_,
                         recorder.error() ? std::optional(recordingCardText(*recorder.error())) : std::nullopt);
}

// Also at each change of the programme audio engine, which ticks with its meters: only this row
// depends on it.
void ProgramRecordingCard::refreshAudio(bool recording)
{
    const auto& streaming = state_.streaming();
    const bool recordAudio = streaming.recordProgramAudio.get();
    if (audio_->isChecked() != recordAudio) {
        // The blocker keeps setChecked() from emitting toggled, so showing the stored value does
        // not look like a change to a listener.
        const QSignalBlocker quiet(audio_);
        audio_->setChecked(recordAudio);
    }
    const ProgrammeAudioControl& audio = state_.programmeAudioControl();
    // The running take comes first: with a take running and no sound to encode, the tooltip gives
    // the lock as the reason. Only when idle does missing sound disable the box.
    if (recording)
        lock(*audio_, true);
    else
        disable(*audio_, audio.programHasNoEncodableAudio(), QString::fromUtf8(kNoSoundTip));
}

void ProgramRecordingCard::refreshFormat(bool recording)
{
    const auto& streaming = state_.streaming();
    // findData() gives -1 for a codec that is not in codecEntries(), which leaves the combo box
    // with no selection. A codec that can be stored therefore needs an entry there.
    const int index = format_->findData(static_cast<uint>(streaming.programCodec.get()));
    if (format_->currentIndex() != index) {
        const QSignalBlocker quiet(format_);
        format_->setCurrentIndex(index);
    }
    lock(*format_, recording);
    const RecordingFormats& formats = state_.recordingFormats();
    const bool usesBitRate = formats.programCodecUsesBitRate();
    // For a codec without a bit rate the picker is hidden and keeps its old values; they are
    // written again in the same pass that shows it.
    quality_->setVisible(usesBitRate);
    if (usesBitRate)
        quality_->setValues(streaming.programQuality.get(), streaming.programBitRateOverrideMbps.get(),
                            formats.programBitRate());
    // Disabling the picker also disables the widgets inside it, so its level, slider and field
    // need no lock of their own.
    lock(*quality_, recording);
}

void ProgramRecordingCard::refreshFolder(bool recording)
{
    // For example `/media/takes/` has an empty filename; its parent_path() is `/media/takes`,
    // whose filename `takes` is shown.
    std::filesystem::path folder = state_.recordingFormats().programRecordingDirectory();
    // A folder written with a trailing separator is named by its last component all the same.
    if (!folder.has_filename())
        folder = folder.parent_path();
    folder_->setFullText(QString::fromStdString(folder.filename().string()));
    lock(*choose_, recording);
    // The button clears the recording's own destination, so it is offered only while one is set.
    takesFolder_->setVisible(state_.streaming().programDestination.get().has_value());
    lock(*takesFolder_, recording);
}

// Preset rows are made after the rows below them: focus still moves down the card in row order.
void ProgramRecordingCard::orderFocus()
{
    // Hidden and disabled widgets are linked too: Tab skips them, and they are in the right place
    // when they come back.
    std::vector<QWidget*> chain {format_, quality_->levelPicker(), quality_->slider(), quality_->field()};
    for (const CustomPresetRow* row : saved_->rows()) {
        chain.push_back(row->recallButton());
        chain.push_back(row->trashButton());
    }
    chain.insert(chain.end(), {save_, audio_, choose_, takesFolder_});
    // Each call links one neighbouring pair, so the pairs must go from first to last. One preset
    // makes a chain of ten widgets, linked by nine calls, with its recall and trash buttons
    // between the bit rate field and save_.
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void ProgramRecordingCard::pickCodec(int index)
{
    // The index is only a position in the combo box; the codec comes from the item's data.
    state_.recordingFormats().setProgramCodec(static_cast<RecordingCodec>(format_->itemData(index).toUInt()));
}

void ProgramRecordingCard::lock(QWidget& control, bool recording)
{
    disable(control, recording, QString::fromUtf8(kLockedTip));
}

// Sets both the enabled state and the tooltip, so the last call on a control wins. A control with
// two reasons to be disabled needs one call that picks between them, as refreshAudio() does; a
// second call with false would enable it again and clear the first reason.
void ProgramRecordingCard::disable(QWidget& control, bool disabled, const QString& why)
{
    control.setEnabled(!disabled);
    const QString shown = disabled ? why : QString();
    if (control.toolTip() != shown)
        control.setToolTip(shown);
}

} // namespace palomir
