/*
 * Shows the program and preview sources as legends on the left, and recording and stream
 * indicators on the right. refresh() reads the state into the four items and then calls place(),
 * which a resize also does. Legends are given their width first and the indicators share the rest.
 * No signal is connected here, so later changes appear only when refresh() is called again.
 */
#include "UI/Multiview/MultiviewFooter.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "UI/Design/Palette.h"
#include "UI/Multiview/MultiviewFooterItem.h"
#include "UI/Multiview/MultiviewStreamIndicator.h"

#include <QPainter>

#include <algorithm>
#include <array>

namespace palomir {

MultiviewFooter::MultiviewFooter(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , onAir_(new MultiviewFooterItem(MultiviewFooterItem::Kind::legend, Palette::live(), "ON AIR", this))
    , next_(new MultiviewFooterItem(MultiviewFooterItem::Kind::legend, Palette::ok(), "NEXT", this))
    , recording_(new MultiviewFooterItem(MultiviewFooterItem::Kind::indicator, Palette::live(), "RECORDING", this))
    , stream_(new MultiviewFooterItem(MultiviewFooterItem::Kind::indicator, Palette::live(), {}, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

void MultiviewFooter::refresh()
{
    const ChannelStatus& status = state_.channelStatus();
    const ProgramCompositor& compositor = state_.compositor();
    onAir_->setValue(QString::fromStdString(status.sourceLabel(compositor.program)));
    next_->setValue(QString::fromStdString(status.sourceLabel(compositor.preview)));
    recording_->setVisible(state_.isoRecording().isRecording());
    const StreamEngine& engine = state_.streamEngine();
    const auto stream =
        MultiviewStreamIndicator::shown(engine.state(), state_.ndiOutput().isRunning(), engine.liveWarning());
    // Without an indicator to show, the label is emptied and the colour set back to the live one
    // before the item is hidden.
    stream_->setLabel(stream ? stream->text : QString());
    stream_->setColour(stream && stream->warns ? Palette::warn() : Palette::live());
    stream_->setVisible(stream.has_value());
    // New texts and visibility change the widths the items want without any resize event, so they
    // are placed again here.
    place();
}

QSize MultiviewFooter::sizeHint() const
{
    // The recording item counts even while hidden, so the footer keeps its height when recording
    // starts or stops. The width covers only the insets, so long source names never widen the
    // window.
    const int items = std::max({onAir_->sizeHint().height(), next_->sizeHint().height(), recording_->sizeHint().height()});
    return {2 * kHorizontalInset, items + 2 * kVerticalInset};
}

QSize MultiviewFooter::minimumSizeHint() const { return sizeHint(); }

void MultiviewFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
    painter.fillRect(QRect(0, 0, width(), 1), Palette::line());
}

void MultiviewFooter::resizeEvent(QResizeEvent*) { place(); }

void MultiviewFooter::place()
{
    const int room = width() - 2 * kHorizontalInset;
    const auto placeAt = [this](MultiviewFooterItem* item, int left, int width) {
        const int height = item->sizeHint().height();
        item->setGeometry(left, (this->height() - height) / 2, std::max(width, 0), height);
    };

    // The legends first: the second gives way before the first, each down to its own minimum.
    int first = onAir_->sizeHint().width();
    int second = next_->sizeHint().width();
    const int over = first + kSpacing + second - room;
    if (over > 0) {
        // If 40 too many are asked for and the second legend can shrink from 160 to 130, it gives
        // 30 and the first is asked for the other 10. With both at their minimum, any remaining
        // excess runs past the room.
        const int secondGives = std::min(over, second - next_->minimumSizeHint().width());
        second -= secondGives;
        first -= std::min(over - secondGives, first - onAir_->minimumSizeHint().width());
    }
    placeAt(onAir_, kHorizontalInset, first);
    placeAt(next_, kHorizontalInset + first + kSpacing, second);

    // The indicators from the right, in what the legends and the gap leave.
    int left = room - (first + kSpacing + second) - 2 * kSpacing - kMinimumGap;
    int right = width() - kHorizontalInset;
    // The stream item comes first, so it sits at the far right and recording gets what it leaves.
    for (MultiviewFooterItem* item : std::array {stream_, recording_}) {
        // isHidden() looks at the item's own flag; isVisible() would also be false while the
        // footer itself is not yet on screen.
        if (item->isHidden())
            continue;
        // The room left can be negative in a narrow footer, and an indicator then gets zero width.
        // With 100 left and a stream item of 70, recording gets at most 30 less the spacing.
        const int itemWidth = std::min(item->sizeHint().width(), std::max(left, 0));
        placeAt(item, right - itemWidth, itemWidth);
        right -= itemWidth + kSpacing;
        left -= itemWidth + kSpacing;
    }
}

} // namespace palomir
