/*
 * Connects a segmented picker to the channel count in the capture state. A choice goes to the
 * channel sources control, and the picker is set again from the state whenever the capture state
 * reports a change. The recording state is checked both when refreshing and when choosing.
 */
#include "UI/Settings/ChannelCountCard.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "UI/Design/SegmentedControl.h"

#include <QLabel>
#include <QVBoxLayout>

namespace palomir {

namespace {

const char* const kRecordingToolTip = "The number of channels cannot change while a recording runs";

std::vector<SegmentedControl::Segment> countSegments()
{
    std::vector<SegmentedControl::Segment> segments;
    for (int count = 1; count <= ChannelCountCard::kMaxChannels; ++count)
        segments.push_back({QString::number(count), QString()});
    return segments;
}

} // namespace

ChannelCountCard::ChannelCountCard(AppState& state, QWidget* parent)
    : SettingsCard(parent), state_(state), picker_(new SegmentedControl(countSegments(), this))
{
    picker_->setAccessibleName(QStringLiteral("Channels"));
    addRow(title(QStringLiteral("Input Channels")));
    addRow(picker_, kPickerTop);
    contentLayout()->setAlignment(picker_, Qt::AlignLeft);
    connect(picker_, &SegmentedControl::activated, this, &ChannelCountCard::choose);
    connect(&state_.capture(), &StateFacet::changed, this, &ChannelCountCard::refresh);
    refresh();
}

void ChannelCountCard::refresh()
{
    // Segments count from 0 and channels from 1, so 4 channels select segment 3. choose() adds the
    // 1 back.
    picker_->setCurrentIndex(state_.capture().channelCount.get() - 1);
    const bool recording = state_.isoRecording().isRecording();
    picker_->setEnabled(!recording);
    picker_->setToolTip(recording ? QString::fromUtf8(kRecordingToolTip) : QString());
}

void ChannelCountCard::choose(int index)
{
    // A click reaches a control that a recording disabled a moment ago only in a race; the count
    // must still not change under a running take.
    if (state_.isoRecording().isRecording()) {
        // Puts the picker back on the count in force, as the click may have moved it.
        refresh();
        return;
    }
    state_.channelSourcesControl().setChannelCount(index + 1);
}

} // namespace palomir
