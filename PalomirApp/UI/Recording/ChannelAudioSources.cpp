/*
 * Keeps a list of rows, one per active channel, each with a picker that shows and changes the
 * channel's stored audio device name. refresh() reads the device names first, then matches the
 * rows to the channels, then fills pickers that need it and shows each stored choice. A user's
 * pick travels the other way, from the entry's data into the channel's binding, and an empty name
 * stands for "None" in both directions.
 */
#include "UI/Recording/ChannelAudioSources.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Engines/Program/ProgramAudio.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PickerChoice.h"
#include "UI/Design/PlainLabel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {

std::vector<std::string> audioSourcesDeviceNames(AppState& state)
{
    std::vector<std::string> names;
    for (const auto& device : state.programAudio().devices())
        names.push_back(device.name);
    return names;
}

} // namespace

ChannelAudioSources::ChannelAudioSources(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , rowsLayout_(new QVBoxLayout)
    , note_(PlainLabel::make(
          QStringLiteral("Recorded alongside the picture. Not frame-locked to it: a separate device has its own clock."),
          Font::caption(), Palette::faint(), true, this))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);
    stack->addSpacing(kHeadingSpace);
    stack->addWidget(PlainLabel::make(QStringLiteral("Audio source per channel"), Font::label(), Palette::text(),
                                      false, this));
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(kSpacing);
    stack->addLayout(rowsLayout_);
    stack->addWidget(note_);
    refresh();
}

void ChannelAudioSources::refresh()
{
    const auto names = audioSourcesDeviceNames(state_);
    // The comparison covers order as well as content. While the list is unchanged, filled pickers
    // keep their entries and only the shown choice is set again.
    const bool namesChanged = names != names_;
    names_ = names;
    refreshRows(state_.channelStatus().activeChannels());
    for (const Row& row : rows_) {
        // An empty picker is one refreshRows() has just made: a filled one holds at least "None".
        if (namesChanged || row.picker->count() == 0)
            refreshEntries(row);
        const std::string chosen = state_.channelStatus().channelAudioBinding(row.channel).get();
        // With inputs A and B, a stored "B" gives index 2, an empty name gives 0, and a stored "C"
        // gives -1 from findData().
        const int index = chosen.empty() ? 0 : row.picker->findData(QString::fromStdString(chosen));
        PickerChoice::show(*row.picker, index, QString::fromStdString(chosen));
    }
}

// Rows are keyed by channel: one is made or destroyed only when its channel comes or goes.
void ChannelAudioSources::refreshRows(const std::vector<int>& channels)
{
    // With rows for channels 0 and 2 and active channels 2 and 3, row 0 is deleted, row 2 is
    // carried over with its picker, and row 3 is made.
    std::vector<Row> kept;
    for (const Row& row : rows_) {
        if (std::find(channels.begin(), channels.end(), row.channel) != channels.end()) {
            kept.push_back(row);
            continue;
        }
        rowsLayout_->removeWidget(row.box);
        // The label and the picker are children of the box and go with it.
        delete row.box;
    }
    rows_.clear();
    for (const int channel : channels) {
        const auto found =
            std::find_if(kept.begin(), kept.end(), [channel](const Row& row) { return row.channel == channel; });
        if (found != kept.end()) {
            rows_.push_back(*found);
            continue;
        }
        auto* box = new QWidget(this);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kRowSpacing);
        // Channels count from zero inside and from one on screen, so channel 0 reads "Ch 1".
        QLabel* label = PlainLabel::make(QStringLiteral("Ch %1").arg(channel + 1), Font::caption(), Palette::text(),
                                         false, box);
        label->setFixedWidth(kChannelWidth);
        line->addWidget(label);
        auto* picker = new QComboBox(box);
        picker->setFont(Font::caption());
        picker->setAccessibleName(label->text());
        // Keeps a long device name from widening the panel; the stretch below gives the picker the
        // rest of the line.
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker->setMinimumContentsLength(1);
        line->addWidget(picker, 1);
        // activated fires for a user's choice, not for an index set in code, so refresh() does not
        // write back what it shows.
        connect(picker, &QComboBox::activated, this,
                [this, channel, picker](int index) { pick(channel, picker, index); });
        box->show();
        rows_.push_back({channel, box, picker});
    }
    // Puts the boxes in the order of rows_, since a new channel may belong between two kept ones.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rowsLayout_->removeWidget(rows_[i].box);
        rowsLayout_->insertWidget(int(i), rows_[i].box);
    }
}

void ChannelAudioSources::refreshEntries(const Row& row)
{
    // Clearing and refilling moves the current index, which would otherwise send change signals
    // for a choice nobody made.
    const QSignalBlocker quiet(row.picker);
    row.picker->clear();
    row.picker->addItem(QStringLiteral("None"), QString());
    for (const std::string& name : names_)
        row.picker->addItem(QString::fromStdString(name), QString::fromStdString(name));
}

void ChannelAudioSources::pick(int channel, QComboBox* picker, int index)
{
    state_.channelStatus().channelAudioBinding(channel).set(picker->itemData(index).toString().toStdString());
}

} // namespace palomir
