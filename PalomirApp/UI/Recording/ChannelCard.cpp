/*
 * Draws a channel's recording tile and keeps it in step with the application state and the
 * recorder's telemetry. refresh() gathers the facts into members, passes them to the picture,
 * overlay, meter, glow and buttons, then compares them with what was last shown to decide whether
 * a new height, child layout or strip repaint is due. Painting, tooltips and geometry read those
 * same members. Clicks go the other way, into the shared state or the telemetry; apart from
 * clearing drops, the tile shows their result at a later refresh().
 */
#include "UI/Recording/ChannelCard.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "UI/Design/AccessibleText.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/Font.h"
#include "UI/Design/GlowUnderlay.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PictureBadge.h"
#include "UI/Design/PreviewView.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"
#include "UI/Design/TabularText.h"
#include "UI/Recording/HoverActionButton.h"
#include "UI/Recording/PreviewSurface.h"
#include "UI/Recording/RoundTileButton.h"
#include "UI/Recording/TileOverlay.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStringList>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

constexpr qreal kCardFullscreenSymbol = 12;
constexpr int kCardDefaultWidth = 480;

// The meter over the picture smooths on the tick the picture is pulled on: one wake-up for both.
static_assert(AudioMeter::kSmoothingInterval == PreviewSurface::kPullInterval);

QString groupLinkHelp() { return QStringLiteral("Joined the hardware capture group"); }

} // namespace

// The order of the tests matters. No snapshot wins over everything; then noSignal replaces the two
// signal states, so a card that still reports a signal gets the warning look instead of "Locked".
// An overrun or a fault is not replaced, because it tells more than the missing picture does.
ChannelCard::Health ChannelCard::health(const Snapshot* snapshot, bool noSignal)
{
    if (!snapshot)
        return {Symbol::MinusCircleFill, QStringLiteral("Reconfiguring"), Palette::faint()};
    const bool signalled = snapshot->health == PALOMIR_HEALTH_SIGNAL || snapshot->health == PALOMIR_HEALTH_NO_SIGNAL;
    if (noSignal && signalled)
        return {Symbol::ExclamationmarkTriangleFill, PictureBadge::noSignalText(), Palette::warn()};
    switch (snapshot->health) {
    case PALOMIR_HEALTH_SIGNAL:
        return {Symbol::CheckmarkCircleFill, QStringLiteral("Locked"), Palette::ok()};
    case PALOMIR_HEALTH_NO_SIGNAL:
        return {Symbol::MinusCircleFill, QStringLiteral("No signal"), Palette::faint()};
    case PALOMIR_HEALTH_DROPPING:
        return {Symbol::ExclamationmarkTriangleFill, QStringLiteral("Writer overrun"), Palette::warn()};
    default:
        return {Symbol::XmarkCircleFill, QStringLiteral("Fault"), Palette::live()};
    }
}

ChannelCard::ChannelCard(AppState& state, ChannelTelemetry& telemetry, int operatorChannel, bool isFullscreen,
                         QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , telemetry_(telemetry)
    , operatorChannel_(operatorChannel)
    , isFullscreen_(isFullscreen)
    , surface_(new PreviewSurface(state, std::nullopt, this))
    , meter_(new AudioMeter(this))
    , overlay_(new TileOverlay({kRadius, kRingInset, kRingWidth, kPictureInset, kTagSpacing}, operatorChannel, this))
    , record_(new RoundTileButton(kRecordDiameter, this))
    , fullscreen_(new RoundTileButton(kFullscreenDiameter, this))
    , clear_(new PalomirButton(QStringLiteral("Clear"), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , glow_(new GlowUnderlay(this, kRadius, kGlowRadius))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMouseTracking(true);
    // A group a screen reader enters, named by its input: its tags, buttons and meters, its status line
    // as the description.
    AccessibleText::setRole(*this, QAccessible::Grouping);
    AccessibleText::setName(*this, overlay_->inputText());
    // The picture lies on the tile's panel (its top corners are masked off), so its pictures
    // repaint nothing of the tile; the overlay over it is drawn in the picture's own paint.
    surface_->view().setBackdrop(Palette::panel());
    overlay_->drawOver(surface_->view());
    // Outside full screen exit_ stays null, so each later use of it tests it first.
    if (isFullscreen_) {
        exit_ = new HoverActionButton(QStringLiteral("Exit full screen"), Symbol::ArrowDownRightAndArrowUpLeft, this);
        exit_->setAccessibleName(exit_->text());
        connect(exit_, &QAbstractButton::clicked, this, [this] { state_.capture().fullscreenChannel.set(std::nullopt); });
    }
    connect(record_, &QAbstractButton::clicked, this, &ChannelCard::toggleRecording);
    connect(fullscreen_, &QAbstractButton::clicked, this, &ChannelCard::toggleFullscreen);
    connect(clear_, &QAbstractButton::clicked, this, &ChannelCard::clearDrops);
    fullscreen_->setSymbol(isFullscreen_ ? Symbol::ArrowDownRightAndArrowUpLeft : Symbol::ArrowUpLeftAndArrowDownRight,
                           kCardFullscreenSymbol, Qt::white);
    fullscreen_->setToolTip(isFullscreen_ ? QStringLiteral("Exit full screen") : QStringLiteral("Full screen"));
    fullscreen_->setAccessibleName(isFullscreen_ ? QStringLiteral("Exit full screen")
                                                 : QStringLiteral("Full screen channel %1").arg(operatorChannel_ + 1));
    // Stacked once: raising a widget repaints it, so a refresh that raised them again repainted the
    // overlay and the buttons each time.
    overlay_->raise();
    for (QWidget* button : std::initializer_list<QWidget*> {record_, fullscreen_, clear_})
        button->raise();
    if (exit_)
        exit_->raise();
    // Comes last because it touches the children made and stacked above and gives them their first
    // placement.
    refresh();
}

// The glow is not a child of the tile, so Qt would not delete it here. If the parent has already
// destroyed it, the QPointer reads null and the delete does nothing.
ChannelCard::~ChannelCard() { delete glow_.data(); }

void ChannelCard::refresh()
{
    // Two numberings meet here: the operator's channel keys selection, full screen and status,
    // while the recorder's place keys telemetry and recording. They need not be equal, so neither
    // may stand in for the other.
    recorderIndex_ = state_.isoRecording().recorderChannel(operatorChannel_);
    // Starts from nothing, so a channel that lost its place, or whose place the telemetry does not
    // list, does not go on showing its previous snapshot and drops.
    snapshot_.reset();
    newDrops_ = 0;
    if (recorderIndex_) {
        for (const Snapshot& candidate : telemetry_.channels())
            if (candidate.id == *recorderIndex_) {
                snapshot_ = candidate;
                newDrops_ = telemetry_.unacknowledgedDrops(candidate.id);
                break;
            }
    }
    afterTake_ = afterTakeFor();
    const auto& selected = state_.capture().selectedChannelIDs.get();
    selected_ = selected.count(operatorChannel_) > 0;
    const bool recording = isRecording();
    const ChannelStatus& status = state_.channelStatus();
    noSignal_ = status.channelHasNoSignal(operatorChannel_);
    const auto mark = status.pictureMark(operatorChannel_);

    surface_->setChannelIndex(recorderIndex_);
    surface_->setRecording(recording);
    overlay_->setRecording(recording);
    overlay_->setSelected(selected_);
    // The overlay announces reconfiguring only while the recorder is preparing; the strip uses
    // that word whenever there is no snapshot.
    overlay_->setReconfiguring(!snapshot_ && state_.capture().recorderState.get() == PALOMIR_RECORDER_PREPARING);
    overlay_->setMark(mark ? QString::fromStdString(*mark) : QString());
    overlay_->setInputStopped(status.channelSaysStopped(operatorChannel_));
    const bool hasLevels = snapshot_ && !snapshot_->audioLevels.empty();
    // Must be settled before placement() is called below, which reads the snapshot's levels
    // whenever the meter is shown.
    meter_->setVisible(hasLevels);
    if (hasLevels) {
        meter_->setLevels(snapshot_->audioLevels);
        meter_->setLive(recording);
    }
    // The parent may have destroyed the glow before the tile.
    if (glow_) {
        glow_->setColor(glowColour());
    }
    // Runs before the strip's content is compared, as that content includes whether "Clear" is
    // shown.
    refreshButtons();
    // The null character keeps the two texts apart: a text that moves from the after-take line to
    // the detail counts as a change, though the joined letters are the same.
    const QString heightShown = afterTake_ + QChar(0) + detailText();
    if (heightShown != heightShown_) {
        heightShown_ = heightShown;
        updateGeometry();
    }
    // Many times a second, a status tick changes nothing the children are placed by.
    if (placement() != placed_)
        place();
    // What lies over the picture repaints itself when it changes. The strip repaints when what it
    // shows changes: a status refresh repaints neither the picture nor the outline along the strip.
    const QString shown = stripContent();
    if (shown != stripShown_) {
        stripShown_ = shown;
        update(stripRect());
    }
    // A screen reader tells the mark and the status line as the tile shows them.
    AccessibleText::setDescription(*this, AccessibleText::sentences({overlay_->mark(), health().help, formatText(),
                                                                     dropsText(), afterTake_, detailText()}));
}

void ChannelCard::refreshButtons()
{
    const bool recording = isRecording();
    record_->setRecordLook(recording);
    record_->setToolTip(recording ? QStringLiteral("Stop this channel") : QStringLiteral("Record this channel"));
    record_->setAccessibleName((recording ? QStringLiteral("Stop recording channel %1") : QStringLiteral("Record channel %1"))
                                   .arg(operatorChannel_ + 1));
    record_->setEnabled(recorderIndex_.has_value());
    // A selected tile keeps its record and full-screen buttons after the pointer leaves; "Clear"
    // needs the pointer over the tile and at least one new drop.
    const bool actions = hovering_ || selected_;
    record_->setVisible(actions);
    fullscreen_->setVisible(actions);
    clear_->setVisible(hovering_ && newDrops_ > 0);
    clear_->setEnabled(recorderIndex_.has_value());
}

QString ChannelCard::formatText() const
{
    return snapshot_ ? QString::fromStdString(snapshot_->formatDescription()) : QStringLiteral("Reconfiguring…");
}

QString ChannelCard::dropsText() const
{
    return newDrops_ > 0 ? QStringLiteral("%1 dropped").arg(newDrops_) : QString();
}

QString ChannelCard::detailText() const
{
    return snapshot_ ? QString::fromStdString(snapshot_->detail) : QString();
}

// Empty unless the channel is among those recording past their source. The text then names the
// source now assigned to the channel, not the one still being recorded; a channel with no entry in
// the sources reads "Not used".
QString ChannelCard::afterTakeFor() const
{
    const auto recordingOn = state_.isoRecording().channelsRecordingPastTheirSource();
    if (std::find(recordingOn.begin(), recordingOn.end(), operatorChannel_) == recordingOn.end())
        return {};
    const auto& sources = state_.capture().channelSources.get();
    const auto source = sources.find(operatorChannel_);
    const QString next = source == sources.end() ? QStringLiteral("Not used")
                                                 : QString::fromStdString(state_.channelStatus().sourceLabel(source->second));
    return QStringLiteral("After this take: %1").arg(next);
}

// Gives an invalid colour when the channel is not recording, and the live colour at 0.35 opacity
// when it is.
QColor ChannelCard::glowColour() const
{
    if (!isRecording())
        return {};
    QColor glow = Palette::live();
    glow.setAlphaF(kGlowOpacity);
    return glow;
}

// Keeps the picture at 16:9, rounded to the nearest pixel: a width of 480 gives 270, and 481 gives
// 270.56, so 271.
int ChannelCard::pictureHeight(int width) { return static_cast<int>(std::lround(width * 9.0 / 16.0)); }

int ChannelCard::rowHeight() { return QFontMetrics(Font::numeric()).height(); }

int ChannelCard::detailHeight(int width) const
{
    const QString detail = detailText();
    if (detail.isEmpty())
        return 0;
    // The key is text and width alone; a caption font that changed while the tile lives would need
    // to join it.
    if (detail == detailMeasure_.text && width == detailMeasure_.width)
        return detailMeasure_.height;
    const QFontMetrics metrics(Font::caption());
    // The tall rectangle leaves the wrapping free to take as many lines as it needs, and the cap
    // to two lines comes after. At width 480 the text wraps within 458 pixels; the lower bound of
    // 1 keeps the rectangle valid on a tile narrower than its padding.
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, std::max(1, width - 2 * kStripHorizontalPadding), 10000),
                                               Qt::TextWordWrap, detail);
    detailMeasure_ = {detail, width, std::min(wrapped.height(), kDetailLines * metrics.lineSpacing())};
    return detailMeasure_.height;
}

int ChannelCard::afterTakeHeight() const
{
    return afterTake_.isEmpty() ? 0 : QFontMetrics(Font::caption()).height();
}

// Adds up the same rows that paintStrip() steps through, so a change to one needs the other. With
// a 16 pixel row and nothing else the strip is 18 + 16 = 34 high; an after-take line of 14 adds 4
// + 14 and makes it 52. An absent line takes its spacing with it.
int ChannelCard::stripHeight(int width) const
{
    const int afterTake = afterTakeHeight();
    const int detail = detailHeight(width);
    return 2 * kStripVerticalPadding + rowHeight() + (afterTake > 0 ? kStripSpacing + afterTake : 0) +
           (detail > 0 ? kStripSpacing + detail : 0);
}

int ChannelCard::heightForWidth(int width) const { return pictureHeight(width) + stripHeight(width); }

QSize ChannelCard::sizeHint() const { return {kCardDefaultWidth, heightForWidth(kCardDefaultWidth)}; }

QRect ChannelCard::pictureRect() const { return {0, 0, width(), pictureHeight(width())}; }

// Takes everything below the picture, so height beyond heightForWidth() goes to the strip.
QRect ChannelCard::stripRect() const
{
    const int top = pictureHeight(width());
    return {0, top, width(), height() - top};
}

QString ChannelCard::stripContent() const
{
    const Health look = health();
    // Anything new that paintStrip() draws has to be added here, or a refresh that changes it
    // leaves the old strip on screen. The separator keeps neighbouring fields from running
    // together, and isVisibleTo() gives the button's own state even while the window is hidden.
    return QStringList{QString::number(static_cast<int>(look.symbol)), look.colour.name(QColor::HexArgb), formatText(),
                       showsLink() ? QStringLiteral("link") : QString(), dropsText(),
                       clear_->isVisibleTo(this) ? QStringLiteral("clear") : QString(), afterTake_, detailText()}
        .join(QChar(0x1F));
}

// Used for painting and for the tooltip's hit test, so the two stay on the same spot.
QRect ChannelCard::healthSymbolRect() const
{
    const QRect strip = stripRect();
    const int row = rowHeight();
    return {kStripHorizontalPadding, strip.top() + kStripVerticalPadding + (row - kStatusSymbolSize) / 2,
            kStatusSymbolSize, kStatusSymbolSize};
}

QRect ChannelCard::linkRect() const
{
    const QRect health = healthSymbolRect();
    // Rounded up, so a fractional text width cannot pull the link symbol into the format text.
    const int format = static_cast<int>(std::ceil(TabularText::width(Font::numeric(), formatText())));
    return health.translated(kStatusSymbolSize + kRowSpacing + format + kRowSpacing, 0);
}

ChannelCard::Placement ChannelCard::placement() const
{
    const bool meter = meter_->isVisibleTo(this);
    // Reading the snapshot relies on refresh() showing the meter only when a snapshot with levels
    // exists. The level count is part of the key because the meter's width follows it.
    return {size(), meter, meter ? snapshot_->audioLevels.size() : 0};
}

void ChannelCard::place()
{
    // Recorded on each layout, including one from a resize, so the next refresh() does not repeat
    // it.
    placed_ = placement();
    ++placements_;
    const QRect picture = pictureRect();
    surface_->setGeometry(picture);
    // The surface is a rectangular child and would cover the tile's rounded corners without the
    // mask.
    surface_->setMask(TileOverlay::cornerMask(rect(), kRadius, picture));
    overlay_->setGeometry(rect());
    overlay_->setPictureRect(picture);
    if (meter_->isVisibleTo(this)) {
        const int meterWidth = AudioMeter::widthFor(snapshot_->audioLevels.size());
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the edge. On a
        // tile 480 wide the picture ends at 270, so the meter's top is 270 - 10 - 78 = 182.
        meter_->setGeometry(kPictureInset, picture.bottom() + 1 - kPictureInset - kMeterHeight, meterWidth, kMeterHeight);
    }
    const int actionsBottom = picture.bottom() + 1 - kActionInset;
    record_->move((width() - kRecordDiameter) / 2, actionsBottom - kRecordDiameter);
    // Lines up the centres of the two round buttons, not their bottoms. At width 480 the record
    // button spans 224 to 258 and the full-screen button 227 to 255, both centred on 241.
    fullscreen_->move(width() - kActionInset - kFullscreenDiameter,
                      actionsBottom - kRecordDiameter / 2 - kFullscreenDiameter / 2);
    if (exit_) {
        const QSize exit = exit_->sizeHint();
        exit_->setGeometry(width() - kPictureInset - exit.width(), kPictureInset, exit.width(), exit.height());
    }
    const QSize clear = clear_->sizeHint();
    const int rowCentre = stripRect().top() + kStripVerticalPadding + rowHeight() / 2;
    // Centred on the status row, so the button stays beside the drop count however many lines
    // follow below.
    clear_->setGeometry(width() - kStripHorizontalPadding - clear.width(), rowCentre - clear.height() / 2, clear.width(),
                        clear.height());
}

void ChannelCard::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Shapes::roundedRect(rect(), kRadius);
    painter.fillPath(shape, Palette::panel());
    // The picture's corners repaint with each of its pictures; the strip lies below them.
    if (!event->region().intersects(stripRect()))
        return;
    // Keeps the strip's text and symbols inside the rounded bottom corners.
    painter.setClipPath(shape);
    paintStrip(painter);
}

void ChannelCard::paintStrip(QPainter& painter) const
{
    const Health look = health();
    Symbols::paint(painter, look.symbol, healthSymbolRect(), look.colour);

    const QFont numeric = Font::numeric();
    const QFontMetrics metrics(numeric);
    const int rowTop = stripRect().top() + kStripVerticalPadding;
    // The row is as high as this same font, so the centring term is zero and the baseline lies one
    // ascent below the row's top.
    const int baseline = rowTop + (rowHeight() - metrics.height()) / 2 + metrics.ascent();
    painter.setFont(numeric);
    painter.setPen(Palette::muted());
    TabularText::draw(painter, QPointF(kStripHorizontalPadding + kStatusSymbolSize + kRowSpacing, baseline), formatText());
    if (showsLink())
        Symbols::paint(painter, Symbol::Link, linkRect(), Palette::accent());

    const QString drops = dropsText();
    if (!drops.isEmpty()) {
        // The drop count is aligned to the right edge and moves left of "Clear" while that button
        // is shown, so it depends on the geometry place() gave the button.
        int right = width() - kStripHorizontalPadding;
        if (clear_->isVisibleTo(this))
            right = clear_->geometry().left() - kDropSpacing;
        painter.setPen(Palette::live());
        TabularText::draw(painter, QPointF(right - TabularText::width(numeric, drops), baseline), drops);
    }

    // Moves down line by line: without an after-take line the detail starts here and takes its
    // place.
    int top = rowTop + rowHeight() + kStripSpacing;
    if (!afterTake_.isEmpty()) {
        const QFont caption = Font::caption();
        const int textWidth = width() - 2 * kStripHorizontalPadding;
        painter.setFont(caption);
        painter.setPen(Palette::accent());
        // Kept to a single line and elided, which is why afterTakeHeight() does not need the
        // width.
        painter.drawText(QRect(kStripHorizontalPadding, top, textWidth, afterTakeHeight()), Qt::AlignLeft | Qt::AlignTop,
                         QFontMetrics(caption).elidedText(afterTake_, Qt::ElideRight, textWidth));
        top += afterTakeHeight() + kStripSpacing;
    }
    const QString detail = detailText();
    if (!detail.isEmpty()) {
        painter.setFont(Font::caption());
        painter.setPen(Palette::warn());
        // The detail is not elided: lines beyond the height detailHeight() allows are clipped by
        // the rectangle.
        painter.drawText(QRect(kStripHorizontalPadding, top, width() - 2 * kStripHorizontalPadding, detailHeight(width())),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, detail);
    }
}

bool ChannelCard::event(QEvent* event)
{
    // The symbols are painted, not widgets, so their tooltips are chosen by position here.
    // Anywhere else on the tile hides a tooltip left from a symbol.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (healthSymbolRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), health().help, this);
        else if (showsLink() && linkRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), groupLinkHelp(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// Lays out without comparing first, since the size is part of the placement and has just changed.
void ChannelCard::resizeEvent(QResizeEvent*) { place(); }

void ChannelCard::enterEvent(QEnterEvent*) { setHovering(true); }

void ChannelCard::leaveEvent(QEvent*) { setHovering(false); }

void ChannelCard::setHovering(bool hovering)
{
    if (hovering == hovering_)
        return;
    // The whole tile repaints, not just the buttons: showing or hiding "Clear" also moves the
    // painted drop count.
    hovering_ = hovering;
    refreshButtons();
    update();
}

void ChannelCard::mousePressEvent(QMouseEvent* event)
{
    // A press elsewhere or with another button clears the flag, so an earlier press cannot
    // complete a click.
    pressed_ = event->button() == Qt::LeftButton && pictureRect().contains(event->position().toPoint());
    event->accept();
}

void ChannelCard::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs both the press and the release of the left button over the picture; dragging
    // off it before letting go leaves the selection as it was.
    const bool click = pressed_ && event->button() == Qt::LeftButton && pictureRect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        state_.isoRecording().toggleRecordingSelection(operatorChannel_);
}

void ChannelCard::toggleRecording()
{
    // Addressed by the recorder's place, not the operator's channel; with no place there is
    // nothing to toggle.
    if (recorderIndex_)
        state_.isoRecording().toggleChannel(*recorderIndex_);
}

void ChannelCard::toggleFullscreen()
{
    // Writes the wish to the shared state and leaves this tile as it is: isFullscreen_ is fixed at
    // construction, so the other mode needs another tile.
    state_.capture().fullscreenChannel.set(isFullscreen_ ? std::nullopt : std::optional(operatorChannel_));
}

void ChannelCard::clearDrops()
{
    if (!snapshot_)
        return;
    telemetry_.acknowledgeDroppedFrames(snapshot_->id);
    // Reads the unacknowledged count again at once, so the drop text and "Clear" follow the click
    // without waiting for the next status tick.
    refresh();
}

} // namespace palomir
