/*
 * Edits the recording format held by AppState. The controls write through RecordingFormats and
 * refresh() reads the values back from the capture state; the handlers do not redraw the card
 * themselves, so a change shows once refresh() is called. The custom controls are built once and
 * then only shown, hidden and updated, depending on the preset.
 */
#include "UI/Recording/FormatCard.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Core/RecordingFormats.h"
#include "Engines/Program/ProgramAudio.h"
#include "Models/RecordingPreset.h"
#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SectionTitle.h"
#include "UI/Design/SegmentedControl.h"
#include "UI/Recording/ChannelAudioSources.h"
#include "UI/Shared/CustomPresetRow.h"
#include "UI/Shared/QualityPicker.h"
#include "UI/Shared/SavePresetDialog.h"
#include "UI/Shared/SavedPresetList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {

// Copies by length, since a string_view need not end in a null, and reads the bytes as UTF-8.
QString formatCardText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The segments keep the order of allCases(), because pickPreset() uses a segment's index to look
// the preset up in that same list.
std::vector<SegmentedControl::Segment> formatCardSegments()
{
    std::vector<SegmentedControl::Segment> segments;
    for (const RecordingPreset preset : RecordingPreset::allCases())
        segments.push_back({formatCardText(preset.shortTitle()), formatCardText(preset.title()).toHtmlEscaped()});
    return segments;
}

// A preset without an explanation gives its title alone, with no dash left hanging.
QString formatCardDescription(RecordingPreset preset)
{
    const QString title = formatCardText(preset.title());
    return preset.explanation().empty() ? title : title + QStringLiteral(" — ") + formatCardText(preset.explanation());
}

PalomirButton* formatCardGhostButton(const QString& text, const QString& toolTip, QWidget* parent)
{
    auto* button = new PalomirButton(text, PalomirGhostButtonStyle {true, Palette::text()}, parent);
    button->setToolTip(toolTip);
    return button;
}

} // namespace

// The list is built at the first call and lives until the program ends, so the returned reference
// stays valid. Its order is free to change, since the picker finds a codec by its item data and
// not by its position.
const std::vector<std::pair<QString, RecordingCodec>>& FormatCard::codecEntries()
{
    static const std::vector<std::pair<QString, RecordingCodec>> entries {
        {QStringLiteral("ProRes 4444 XQ"), RecordingCodec::proRes4444XQ},
        {QStringLiteral("ProRes 4444"), RecordingCodec::proRes4444},
        {QStringLiteral("ProRes 422 HQ"), RecordingCodec::proRes422HQ},
        {QStringLiteral("ProRes 422"), RecordingCodec::proRes422},
        {QStringLiteral("ProRes 422 LT"), RecordingCodec::proRes422LT},
        {QStringLiteral("ProRes 422 Proxy"), RecordingCodec::proRes422Proxy},
        {QStringLiteral("H.264"), RecordingCodec::h264},
        {QStringLiteral("HEVC"), RecordingCodec::hevc},
    };
    return entries;
}

// Members are initialised in the order they are declared, and buildCustomControls() runs in the
// middle of that. It may use state_, which is already bound, but not the dialog, the check box or
// the audio sources, which are made after it.
FormatCard::FormatCard(AppState& state, QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , presets_(new SegmentedControl(formatCardSegments(), this))
    , description_(PlainLabel::make(QString(), Font::caption(), Palette::faint(), true, this))
    , saved_(new SavedPresetList(
          {[this](const CustomRecordingPreset& preset) { state_.recordingFormats().applyCustomRecordingPreset(preset); },
           [this](const UUID& id) { state_.recordingFormats().removeCustomRecordingPreset(id); }},
          this))
    , addCustom_(formatCardGhostButton(QStringLiteral("Add custom preset…"),
                             QStringLiteral("Choose any codec and bitrate — Palomir does not enforce one for Custom."),
                             this))
    , custom_(buildCustomControls())
    , saveDialog_(new SavePresetDialog(
          [this](const QString& name) { state_.recordingFormats().saveCustomRecordingPreset(name.toStdString()); },
          this))
    , audio_(new QCheckBox(QStringLiteral("Record embedded audio"), this))
    , audioSources_(new ChannelAudioSources(state, this))
{
    QVBoxLayout* content = contentLayout();
    content->setSpacing(kSpacing);
    content->addWidget(new SectionTitle(QStringLiteral("Format"), this));
    presets_->setAccessibleName(QStringLiteral("Preset"));
    content->addWidget(presets_, 0, Qt::AlignLeft);
    content->addWidget(description_);
    content->addWidget(saved_);
    content->addWidget(addCustom_, 0, Qt::AlignLeft);
    content->addWidget(custom_);
    audio_->setFont(Font::body());
    content->addWidget(audio_);
    content->addWidget(audioSources_);

    connect(presets_, &SegmentedControl::activated, this, &FormatCard::pickPreset);
    // This only switches to Custom, which reveals the codec controls at the next refresh; nothing
    // is saved until a name is given in the dialog.
    connect(addCustom_, &QAbstractButton::clicked, this,
            [this] { state_.recordingFormats().setRecordingPreset(RecordingPreset::custom); });
    // The clicked signal comes from the user's action and not from setChecked(), so refresh()
    // cannot write the setting back through it.
    connect(audio_, &QAbstractButton::clicked, this, [this](bool on) { state_.recordingFormats().setRecordAudio(on); });
    // Device names come and go with the audio inputs; the meters that also change it cost a compare.
    connect(&state_.programAudio(), &ProgramAudio::changed, this, [this] {
        // Visibility is asked relative to the card, so the names are kept up to date even while
        // the card itself is hidden, but not while embedded audio is off.
        if (audioSources_->isVisibleTo(this))
            audioSources_->refresh();
    });
    refresh();
}

// The codec, the quality picker and "Save as preset…", shown under Custom in place of "Add custom
// preset…".
QWidget* FormatCard::buildCustomControls()
{
    auto* box = new QWidget(this);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);

    auto* codecRow = new QHBoxLayout;
    codecRow->setSpacing(kCodecSpacing);
    codecRow->addWidget(PlainLabel::make(QStringLiteral("Codec"), Font::body(), Palette::text(), false, box));
    codec_ = new QComboBox(box);
    codec_->setAccessibleName(QStringLiteral("Codec"));
    codec_->setFont(Font::body());
    // The codec travels as a uint in the item's data. pickCodec() casts it back and
    // refreshCustom() searches with the same cast, so the three have to agree.
    for (const auto& [text, codec] : codecEntries())
        codec_->addItem(text, static_cast<uint>(codec));
    codecRow->addWidget(codec_, 1);
    stack->addLayout(codecRow);
    connect(codec_, &QComboBox::activated, this, &FormatCard::pickCodec);

    RecordingFormats& formats = state_.recordingFormats();
    // Both callbacks hold the reference to RecordingFormats taken here, so that object must
    // outlive the picker and must not be replaced.
    quality_ = new QualityPicker(
        {[&formats](RecordingQuality quality) { formats.setRecordingQuality(quality); },
         [&formats](std::optional<double> mbps) { formats.setRecordingBitRateOverrideMbps(mbps); }},
        box);
    stack->addWidget(quality_);

    save_ = formatCardGhostButton(QStringLiteral("Save as preset…"),
                        QStringLiteral("Name this codec and bitrate combination to recall it later."), box);
    stack->addWidget(save_, 0, Qt::AlignLeft);
    // The dialog does not exist yet while this runs. The lambda captures the card and reads
    // saveDialog_ at the click, when construction is over.
    connect(save_, &QAbstractButton::clicked, this, [this] { saveDialog_->present(); });
    return box;
}

void FormatCard::refresh()
{
    // Qt passes the disabled state on to the controls inside the card, so they need no recording
    // check of their own.
    setEnabled(!state_.isoRecording().isRecording());
    // This has to come before refreshCustom(), which does nothing unless the preset has made the
    // custom controls visible.
    refreshPreset();
    saved_->setPresets(state_.capture().customRecordingPresets.get());
    refreshCustom();
    const bool recordAudio = state_.capture().recordAudio.get();
    if (audio_->isChecked() != recordAudio) {
        const QSignalBlocker quiet(audio_);
        audio_->setChecked(recordAudio);
    }
    audioSources_->setVisible(recordAudio);
    if (recordAudio)
        audioSources_->refresh();
}

void FormatCard::refreshPreset()
{
    const RecordingPreset preset = state_.capture().recordingPreset.get();
    // The preset's value serves as the segment index, so the values must count from 0 in the order
    // of allCases().
    presets_->setCurrentIndex(int(preset.value()));
    AccessibleText::setHelp(*presets_, formatCardText(preset.title()));
    const QString description = formatCardDescription(preset);
    if (description_->text() != description)
        description_->setText(description);
    const bool custom = preset == RecordingPreset::custom;
    addCustom_->setVisible(!custom);
    custom_->setVisible(custom);
}

void FormatCard::refreshCustom()
{
    // Under another preset the controls keep their old values; they catch up in the refresh that
    // shows them.
    if (!custom_->isVisibleTo(this))
        return;
    const auto& capture = state_.capture();
    // A codec without an entry gives -1, which leaves the picker with nothing selected.
    const int index = codec_->findData(static_cast<uint>(capture.codec.get()));
    if (codec_->currentIndex() != index) {
        const QSignalBlocker quiet(codec_);
        codec_->setCurrentIndex(index);
    }
    RecordingFormats& formats = state_.recordingFormats();
    const bool usesBitRate = formats.codecUsesBitRate();
    // The picker is hidden for a codec that uses no bit rate, and its values are then left as they
    // were.
    quality_->setVisible(usesBitRate);
    if (usesBitRate)
        quality_->setValues(capture.recordingQuality.get(), capture.recordingBitRateOverrideMbps.get(),
                            formats.recordingBitRate());
}

QWidget* FormatCard::savedPresets() const
{
    return saved_;
}

const std::vector<CustomPresetRow*>& FormatCard::savedRows() const
{
    return saved_->rows();
}

void FormatCard::pickPreset(int index)
{
    const auto& presets = RecordingPreset::allCases();
    // An index of -1 or one past the list is ignored, and the stored preset stays as it is.
    if (index >= 0 && std::size_t(index) < presets.size())
        state_.recordingFormats().setRecordingPreset(presets[std::size_t(index)]);
}

void FormatCard::pickCodec(int index)
{
    state_.recordingFormats().setCodec(static_cast<RecordingCodec>(codec_->itemData(index).toUInt()));
}

} // namespace palomir
