/*
 * Shows and edits the source of one capture channel. refresh() fills the picker from the offered
 * sources and selects the stored one; a user's choice runs pick(), which has assigned() work out
 * the new map and hands it to the state. offered_ links the two: each item's data is a position in
 * it, so the items and offered_ must change together.
 */
#include "UI/Shared/ChannelRow.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "UI/Design/ElidedComboBox.h"
#include "UI/Design/Font.h"
#include "UI/Design/PickerChoice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <iterator>

namespace palomir {

ChannelRow::ChannelRow(AppState& state, int channel, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , channel_(channel)
    , label_(new QLabel(QStringLiteral("Input %1").arg(channel + 1), this))
    , picker_(new ElidedComboBox(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(Font::body());
    label_->setFixedWidth(kLabelWidth);
    row->addWidget(label_);
    picker_->setAccessibleName(label_->text());
    // With a minimum of one character the size hint ignores the longest source label, so a long
    // name can't widen the panel; the stretch gives the picker its real width.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(1);
    row->addWidget(picker_, 1);
    connect(picker_, &QComboBox::activated, this, &ChannelRow::pick);
    refresh(state_.channelSourcesControl().availableSources());
}

void ChannelRow::refresh(const std::vector<ChannelLabels::AvailableSource>& offered)
{
    const QSignalBlocker quiet(picker_);
    // The count check covers the first call: an empty list equals the initial offered_, and "Not
    // used" would otherwise never be added.
    if (offered != offered_ || picker_->count() == 0) {
        offered_ = offered;
        picker_->clear();
        picker_->addItem(QStringLiteral("Not used"), -1);
        for (std::size_t i = 0; i < offered_.size(); ++i)
            picker_->addItem(QString::fromStdString(offered_[i].label), int(i));
    }
    const auto& sources = state_.capture().channelSources.get();
    const auto stored = sources.find(channel_);
    int index = 0;
    QString storedName;
    if (stored != sources.end()) {
        const auto found =
            std::find_if(offered_.begin(), offered_.end(),
                         [&](const ChannelLabels::AvailableSource& entry) { return entry.source == stored->second; });
        // Item 0 is "Not used", so a source at position 2 of offered_ is item 3; -1 means stored
        // but not offered.
        index = found == offered_.end() ? -1 : int(std::distance(offered_.begin(), found)) + 1;
        storedName = QString::fromStdString(state_.channelStatus().sourceLabel(stored->second));
    }
    PickerChoice::show(*picker_, index, storedName);
}

std::map<int, VideoSource> ChannelRow::assigned(std::map<int, VideoSource> sources, int channel,
                                                const std::optional<VideoSource>& picked)
{
    if (!picked) {
        sources.erase(channel);
        return sources;
    }
    // With channel 0 on A and channel 1 on B, picking A for channel 1 drops channel 0 and leaves
    // only channel 1 on A.
    std::erase_if(sources, [&](const auto& entry) { return entry.first != channel && entry.second == *picked; });
    sources[channel] = *picked;
    return sources;
}

void ChannelRow::pick(int index)
{
    const int position = picker_->itemData(index).toInt();
    std::optional<VideoSource> picked;
    // "Not used" carries -1, so picked stays empty and assigned() removes the channel's key.
    if (position >= 0 && std::size_t(position) < offered_.size())
        picked = offered_[std::size_t(position)].source;
    state_.channelSourcesControl().setChannelSources(assigned(state_.capture().channelSources.get(), channel_, picked));
}

} // namespace palomir
