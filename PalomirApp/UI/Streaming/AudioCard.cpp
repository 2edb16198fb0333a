/*
 * Builds the card for the programme's sound and keeps it in step with the application state. The
 * card keeps no setting of its own: a click or pick goes to the ProgrammeAudioControl, or for a
 * rescan to the engine, and refresh() redraws from the state when the streaming facet, the
 * switcher facet or the audio engine reports a change. refresh() settles the device list first,
 * then the Listen row, the channel pair and the texts below. The check box and the pickers'
 * selections are set with signals blocked, so a redraw does not pass for the operator's choice.
 */
#include "UI/Streaming/AudioCard.h"

#include "Core/AppState.h"
#include "Core/ProgrammeAudioControl.h"
#include "Engines/Program/ProgramAudio.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/Switch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {

// Entries after the first carry the device's id beside its name.
constexpr int kAudioCardDeviceIDRole = Qt::UserRole + 1;

QString audioCardName(const std::string& name)
{
    return QString::fromStdString(name);
}

QComboBox* audioCardPicker(const QString& name, QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    picker->setAccessibleName(name);
    picker->setFont(Font::body());
    // Qt's default measures the entries only on the first show; here the device list and the
    // channel count can change while the card is up, so the width follows them.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return picker;
}

// Selects `index` without reporting it as the operator's choice.
void audioCardSelect(QComboBox& picker, int index)
{
    // An index of -1 is allowed and clears the selection. Callers pass the result of findData()
    // straight in, which is -1 when nothing matches.
    if (picker.currentIndex() == index)
        return;
    const QSignalBlocker quiet(&picker);
    picker.setCurrentIndex(index);
}

} // namespace

// Widgets are made in the initialiser list, laid out and connected in the body, and filled by the
// closing refresh(). listenRow_ has to be made before listen_, which takes it as its parent.
AudioCard::AudioCard(AppState& state, QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , follow_(new QCheckBox(QStringLiteral("Follow the programme"), this))
    , source_(audioCardPicker(QStringLiteral("Source"), this))
    , rescan_(new PalomirButton(QStringLiteral("Rescan devices"), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , listenRow_(new QWidget(this))
    , listen_(new Switch(listenRow_))
    , pair_(makePairSection())
    , listenWarning_(PlainLabel::make(QString::fromUtf8(kListenWarning), Font::caption(), Palette::warn(), true, this))
    , followText_(PlainLabel::make(QString::fromUtf8(kFollowSentence), Font::caption(), Palette::faint(), true, this))
    , note_(PlainLabel::make(QString(), Font::caption(), Palette::warn(), true, this))
    , error_(PlainLabel::make(QString(), Font::caption(), Palette::live(), true, this))
{
    QVBoxLayout* content = contentLayout();
    content->setSpacing(kSpacing);
    content->addWidget(PlainLabel::make(QStringLiteral("Programme sound"), Font::cardTitle(), Palette::text(), false, this));
    follow_->setFont(Font::body());
    content->addWidget(follow_);

    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(kLabelSpacing);
    sourceRow->addWidget(PlainLabel::make(QStringLiteral("Source"), Font::body(), Palette::text(), false, this));
    sourceRow->addWidget(source_, 1);
    content->addLayout(sourceRow);

    auto* actions = new QHBoxLayout;
    actions->addWidget(rescan_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    auto* listenLayout = new QHBoxLayout(listenRow_);
    listenLayout->setContentsMargins(0, 0, 0, 0);
    listenLayout->setSpacing(kLabelSpacing);
    listenLayout->addWidget(PlainLabel::make(QStringLiteral("Listen"), Font::body(), Palette::text(), false, listenRow_));
    listen_->setAccessibleName(QStringLiteral("Listen"));
    listenLayout->addWidget(listen_);
    actions->addWidget(listenRow_, 0, Qt::AlignVCenter);
    content->addLayout(actions);

    content->addWidget(pair_);
    content->addWidget(listenWarning_);
    content->addWidget(followText_);
    content->addWidget(note_);
    content->addWidget(error_);

    // The lambdas below keep this reference, so the control has to live as long as their
    // connections, which end with the card.
    ProgrammeAudioControl& control = state.programmeAudioControl();
    // setChecked() does not emit clicked, so refresh() never sends the state's own value back to
    // it.
    connect(follow_, &QAbstractButton::clicked, this, [&control](bool on) { control.setFollowProgrammeAudio(on); });
    connect(source_, &QComboBox::activated, this, &AudioCard::pickSource);
    // The rescan lists afresh, off the main thread (listing opens every input), and leaves the
    // choice alone; the picker follows once the list is in.
    connect(rescan_, &QAbstractButton::clicked, this, [this] { state_.programAudio().refreshDevicesOffMainThread({}); });
    connect(listen_, &Switch::toggled, this, [&control](bool on) { control.setMonitorProgram(on); });
    // The entry's index is the channel number itself, because refreshPair() adds the channels in
    // order from 0: picking "Ch 3" sends 2.
    connect(left_, &QComboBox::activated, this, [&control](int index) { control.setProgramAudioLeftChannel(index); });
    connect(right_, &QComboBox::activated, this, [&control](int index) { control.setProgramAudioRightChannel(index); });
    connect(&state.streaming(), &StateFacet::changed, this, &AudioCard::refresh);
    connect(&state.switcher(), &StateFacet::changed, this, &AudioCard::refresh);
    connect(&state.programAudio(), &ProgramAudio::changed, this, &AudioCard::refresh);
    refresh();
}

// Runs while the initialiser list has only reached pair_, so it must not touch the labels declared
// after that member. What it makes hangs under the section, so hiding pair_ hides the text, the
// meter and both pickers at once.
QWidget* AudioCard::makePairSection()
{
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kPairSpacing);
    pairText_ = PlainLabel::make(QString(), Font::caption(), Palette::faint(), true, section);
    column->addWidget(pairText_);
    rawMeter_ = new AudioMeter(section);
    rawMeter_->setFixedHeight(kRawMeterHeight);
    column->addWidget(rawMeter_, 0, Qt::AlignLeft);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(kPickerSpacing);
    left_ = audioCardPicker(QStringLiteral("Left"), section);
    right_ = audioCardPicker(QStringLiteral("Right"), section);
    for (auto [label, picker] : {std::pair {QStringLiteral("Left"), left_}, std::pair {QStringLiteral("Right"), right_}}) {
        auto* labelled = new QHBoxLayout;
        labelled->setSpacing(kLabelSpacing);
        labelled->addWidget(PlainLabel::make(label, Font::body(), Palette::text(), false, section));
        labelled->addWidget(picker);
        pickers->addLayout(labelled);
    }
    pickers->addStretch(1);
    column->addLayout(pickers);
    return section;
}

// refreshSources() writes this text and later compares it with the list, so a new name or channel
// count shows up as a different text.
QString AudioCard::deviceText(const std::string& name, int inputChannels)
{
    return QStringLiteral("%1 \u00b7 %2 ch").arg(audioCardName(name)).arg(inputChannels);
}

QString AudioCard::pairSentence(int channels)
{
    return QStringLiteral("%1 channels on this device \u2014 pick the pair that becomes the stereo mix.").arg(channels);
}

void AudioCard::refresh()
{
    const auto& streaming = state_.streaming();
    const ProgramAudio& audio = state_.programAudio();
    if (follow_->isChecked() != streaming.followProgrammeAudio.get()) {
        const QSignalBlocker quiet(follow_);
        follow_->setChecked(streaming.followProgrammeAudio.get());
    }
    refreshSources();
    // Judged by the state's name alone: a device that is named but not listed keeps its Listen
    // row, though the picker then shows no selection.
    const bool named = !streaming.programAudioDeviceName.get().empty();
    listenRow_->setVisible(named);
    listen_->setOn(streaming.monitorProgram.get());
    refreshPair(pairChannels());
    listenWarning_->setVisible(streaming.monitorProgram.get());
    // A note takes the place of the follow sentence, which stays hidden while there is one, even
    // in follow mode.
    const auto note = state_.programmeAudioControl().programProgrammeAudioNote();
    followText_->setVisible(streaming.followProgrammeAudio.get() && !note);
    PlainLabel::showText(*note_, note ? std::optional(audioCardName(*note)) : std::nullopt);
    PlainLabel::showText(*error_, audio.error() ? std::optional(audioCardName(*audio.error())) : std::nullopt);
}

// The entries are made again only when the device list changed; the selection is the first entry
// of the state's device name, none when that device is not listed.
void AudioCard::refreshSources()
{
    const auto& devices = state_.programAudio().devices();
    // Row 0 is the entry of no device, so device i sits at row i + 1 and two devices make three
    // rows. A new picker has no rows at all, which never equals the size plus one, so the first
    // call fills it and row 0 exists from then on.
    bool same = source_->count() == int(devices.size()) + 1;
    for (std::size_t i = 0; same && i < devices.size(); ++i) {
        const int at = int(i) + 1;
        // Both id and text must match, so a device that returns under another id has the list made
        // again. The loop does not run when the counts differ, which keeps every row read here in
        // range.
        same = source_->itemData(at, kAudioCardDeviceIDRole).toUInt() == devices[i].id
            && source_->itemText(at) == deviceText(devices[i].name, devices[i].inputChannels);
    }
    if (!same) {
        // Clearing and refilling moves the current index; the blocker keeps that quiet until the
        // selection is put back at the end.
        const QSignalBlocker quiet(source_);
        source_->clear();
        source_->addItem(QString(), QString());
        for (const ProgramAudio::Device& device : devices) {
            // The name is the entry's user data, which pickSource() and findData() work with. The
            // id gets a role of its own and serves only the comparison above.
            source_->addItem(deviceText(device.name, device.inputChannels), audioCardName(device.name));
            source_->setItemData(source_->count() - 1, device.id, kAudioCardDeviceIDRole);
        }
    }
    // "Nothing encoded" only while that is so: without a device a sounding on-air source is heard.
    const QString noDevice =
        QString::fromUtf8(state_.programmeAudioControl().synthesisesWithoutDevice() ? kOnAirSound : kMeteringOnly);
    // This text depends on the programme and not on the device list, so it is set outside the
    // rebuild.
    if (source_->itemText(0) != noDevice)
        source_->setItemText(0, noDevice);
    audioCardSelect(*source_, source_->findData(audioCardName(state_.streaming().programAudioDeviceName.get())));
}

int AudioCard::pairChannels() const
{
    const auto& devices = state_.programAudio().devices();
    const std::string& name = state_.streaming().programAudioDeviceName.get();
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&name](const ProgramAudio::Device& listed) { return listed.name == name; });
    // The end of the list is tested before the channel count is read. Two channels give 0, three
    // give 3 and sixteen give 16.
    if (name.empty() || device == devices.end() || device->inputChannels < 3)
        return 0;
    return device->inputChannels;
}

void AudioCard::refreshPair(int channels)
{
    pair_->setVisible(channels > 0);
    // A hidden section keeps its old contents. They are replaced below in the same call that shows
    // it again, before it can be painted.
    if (channels == 0)
        return;
    const QString sentence = pairSentence(channels);
    if (pairText_->text() != sentence)
        pairText_->setText(sentence);
    const ProgramAudio& audio = state_.programAudio();
    rawMeter_->setLevels(audio.rawLevels());
    rawMeter_->setLive(audio.running());
    const auto& streaming = state_.streaming();
    for (auto [picker, channel] : {std::pair {left_, streaming.programAudioLeftChannel.get()},
                                   std::pair {right_, streaming.programAudioRightChannel.get()}}) {
        // The entries depend on the count alone, so another device with as many channels keeps
        // them. Four channels give "Ch 1" to "Ch 4" with the data 0 to 3.
        if (picker->count() != channels) {
            const QSignalBlocker quiet(picker);
            picker->clear();
            for (int index = 0; index < channels; ++index)
                picker->addItem(QStringLiteral("Ch %1").arg(index + 1), index);
        }
        // A stored channel the device does not have finds no entry: channel 5 on a device of four
        // leaves the picker without a selection, and the state keeps its value.
        audioCardSelect(*picker, picker->findData(channel));
    }
}

void AudioCard::pickSource(int index)
{
    // Picking the current entry again also emits activated, and the comparison keeps that from
    // being written. A negative index would read as an empty name, the same as the first entry's,
    // and so clear the device; hence the test for it.
    const QString name = source_->itemData(index).toString();
    if (index < 0 || name.toStdString() == state_.streaming().programAudioDeviceName.get())
        return;
    state_.programmeAudioControl().setProgramAudioDeviceName(name.toStdString());
}

} // namespace palomir
