/*
 * Shows one channel as a stack of child widgets and turns a left click into a change of preview.
 * refresh() re-reads the label, tally, mark and levels, while refreshLevels() does the levels
 * alone; both end in place(), which sets the children's geometry by hand. The tally drives the
 * tag, the border's colour and its width together. A click writes to the switcher and leaves the
 * tile's own tally as it is, which changes only when refresh() next reads it back.
 */
#include "UI/Multiview/MultiviewTile.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Program/ProgramCompositor.h"
#include "UI/Design/AccessibleText.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirTag.h"
#include "UI/Multiview/MultiviewSurface.h"
#include "UI/Multiview/MultiviewTileOverlay.h"

#include <QMouseEvent>

namespace palomir {

// The children are created from back to front, picture, meter, then overlay, because a later
// sibling is stacked above an earlier one.
MultiviewTile::MultiviewTile(AppState& state, ChannelTelemetry& telemetry, int channel, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , telemetry_(telemetry)
    , channel_(channel)
    , surface_(new MultiviewSurface(state, channel, this))
    , meter_(new AudioMeter(this))
    , overlay_(new MultiviewTileOverlay(this))
{
    // The whole tile is what a click lines up in preview.
    AccessibleText::setRole(*this, QAccessible::Button);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setCursor(Qt::PointingHandCursor);
    meter_->hide();
    refresh();
}

void MultiviewTile::refresh()
{
    const auto label = QString::fromStdString(state_.channelStatus().sourceLabel(ProgramCompositor::Source::channel(channel_)));
    if (label != label_) {
        label_ = label;
        overlay_->setName(label_);
        // Names come from outside (devices, cameras, the network): never markup.
        setToolTip(QStringLiteral("Click to line up %1 in preview").arg(label_.toHtmlEscaped()));
    }
    showTally(readTally());
    const auto mark = state_.channelStatus().pictureMark(channel_);
    overlay_->setMark(mark ? QString::fromStdString(*mark) : QString());
    // Comes after the label and the tally are updated, since the spoken text is built from both.
    AccessibleText::setName(*this, accessibilityText());
    // A screen reader tells the mark as the picture shows it.
    AccessibleText::setDescription(*this, overlay_->mark());
    refreshLevels();
}

void MultiviewTile::refreshLevels()
{
    std::vector<float> levels = this->levels();
    meter_->setVisible(!levels.empty());
    meter_->setLevels(std::move(levels));
    // Last, because place() skips a hidden meter and reads the meter's width once the new levels
    // are set.
    place();
}

QColor MultiviewTile::tallyColour() const
{
    switch (tally_) {
    case Tally::onAir:
        return Palette::live();
    case Tally::next:
        return Palette::ok();
    case Tally::none:
        break;
    }
    // Hovering shows only on a tile without a tally, so the pointer never hides an on-air or next
    // colour.
    return hovering_ ? Palette::accent() : Palette::line();
}

qreal MultiviewTile::borderWidth() const { return tally_ == Tally::none ? kPlainBorder : kTallyBorder; }

QString MultiviewTile::accessibilityText() const { return TallyWords::spoken(label_, tally_); }

std::vector<float> MultiviewTile::levels() const
{
    // The recorder numbers its channels its own way, so the telemetry is searched by that position
    // and not by channel_. A channel without a position, or one with no snapshot yet, gives no
    // levels, which hides the meter.
    const auto position = state_.channelSourcesControl().recorderChannel(channel_);
    if (!position)
        return {};
    for (const auto& snapshot : telemetry_.channels())
        if (snapshot.id == static_cast<ChannelTelemetry::ChannelID>(*position))
            return snapshot.audioLevels;
    return {};
}

MultiviewTile::Tally MultiviewTile::readTally() const
{
    const ProgramCompositor& compositor = state_.compositor();
    const auto source = ProgramCompositor::Source::channel(channel_);
    return TallyWords::of(compositor.program == source, compositor.preview == source);
}

void MultiviewTile::showTally(Tally tally)
{
    if (tally != tally_) {
        // Set before the tag is made, because tallyColour() reads it for the tag's colour.
        tally_ = tally;
        delete tag_;
        tag_ = nullptr;
        if (tally_ != Tally::none) {
            tag_ = new PalomirTag(tally_ == Tally::onAir ? QStringLiteral("ON AIR") : QStringLiteral("NEXT"),
                                  tallyColour(), Qt::white, this);
            tag_->show();
            // The new tag was put on top of its siblings; raising the overlay brings the border
            // and the name back above it.
            overlay_->raise();
        }
        place();
    }
    // Outside the check on purpose: a new tile already holds Tally::none, so its first refresh
    // skips the block above but still has to give the overlay its border.
    refreshBorder();
}

void MultiviewTile::refreshBorder() { overlay_->setBorder(tallyColour(), borderWidth()); }

void MultiviewTile::place()
{
    surface_->setGeometry(rect());
    overlay_->setGeometry(rect());
    // Asks whether the meter itself is hidden, not whether it is on screen, so it is placed even
    // before the tile is shown.
    if (meter_->isVisibleTo(this))
        meter_->setGeometry(kMeterLeft, kMeterVerticalInset, meter_->width(), height() - 2 * kMeterVerticalInset);
    if (tag_) {
        const QSize tag = tag_->sizeHint();
        // Anchored to the right edge: a tag 50 wide in a tile 200 wide starts at 200 - 7 - 50 =
        // 143.
        tag_->setGeometry(width() - MultiviewTileOverlay::kInset - tag.width(), MultiviewTileOverlay::kInset,
                          tag.width(), tag.height());
    }
}

void MultiviewTile::resizeEvent(QResizeEvent*) { place(); }

void MultiviewTile::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    refreshBorder();
}

void MultiviewTile::leaveEvent(QEvent*)
{
    hovering_ = false;
    refreshBorder();
}

void MultiviewTile::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button while the left one is held clears the flag, so that click is given
    // up.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void MultiviewTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The tile gets the release even when the pointer has left it, so dragging out before letting
    // go cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        lineUpInPreview();
}

// Straight to the preview: no cut, the programme untouched, whether or not the channel is among
// the switcher's channels. A panel learns it at once.
void MultiviewTile::lineUpInPreview()
{
    state_.switcherOperations().setPreview(ProgramCompositor::Source::channel(channel_));
    // Published after setPreview(), when the new preview has been handed to the switcher.
    state_.atemPanelGlue().publishAtemState(false);
}

} // namespace palomir
