/*
 * Shows one channel as a 16:9 picture with a status row, an optional audio picker row and an
 * optional fault text below. refresh() copies the channel's state into members, and indicator(),
 * the height functions, place() and paintEvent() work from those copies, as of the last refresh().
 * The picture and picker are child widgets while the rest of the rows is painted by hand; both
 * take their positions from the same height functions. A timer that runs while the tile is shown
 * reads the audio levels, and an event filter on the picture area handles hovering and selection
 * clicks.
 */
#include "UI/Recording/UnlockedChannelCard.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Program/ProgramAudio.h"
#include "UI/Design/AccessibleText.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PickerChoice.h"
#include "UI/Design/PictureBadge.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"
#include "UI/Design/TabularText.h"
#include "UI/Recording/RoundTileButton.h"
#include "UI/Recording/TileOverlay.h"
#include "UI/Recording/UnlockedSurface.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

constexpr int kUnlockedDefaultWidth = 480;

QString autoPin() { return QStringLiteral("Auto"); }

} // namespace

UnlockedChannelCard::UnlockedChannelCard(AppState& state, int channel, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , channel_(channel)
    , picture_(new QWidget(this))
    , surface_(new UnlockedSurface(state, channel, picture_))
    , meter_(new AudioMeter(picture_))
    , record_(new RoundTileButton(kRecordDiameter, picture_))
    , overlay_(new TileOverlay({kRadius, kRingInset, kRingWidth, kPictureInset, kTagSpacing}, channel, this))
    , pins_(new QComboBox(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A group a screen reader enters: its tags, buttons and meter, its source as the name and its
    // status line as the description.
    AccessibleText::setRole(*this, QAccessible::Grouping);
    // Pointer events over the picture go to picture_ and not to the tile, so eventFilter() picks
    // them up there.
    picture_->installEventFilter(this);
    // Under the surface, the picture area shows `background` until the first picture.
    picture_->setAutoFillBackground(true);
    QPalette background = picture_->palette();
    background.setColor(QPalette::Window, Palette::background());
    picture_->setPalette(background);
    meter_->hide();
    pins_->setAttribute(Qt::WA_MacSmallSize);
    pins_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pins_->setAccessibleName(QStringLiteral("Audio for input %1").arg(channel + 1));
    // `activated` is sent only for a choice the user makes, so the index changes in refreshPins()
    // do not come back as a new pin.
    connect(pins_, &QComboBox::activated, this, &UnlockedChannelCard::choosePin);
    connect(record_, &QAbstractButton::clicked, this, [this] { state_.isoRecording().toggleUnlockedChannel(channel_); });
    meterTimer_.setInterval(kMeterInterval);
    connect(&meterTimer_, &QTimer::timeout, this, &UnlockedChannelCard::readLevels);
    // A changed device list matters only to the picker, which other channels do not show.
    connect(&state.programAudio(), &ProgramAudio::changed, this, [this] {
        if (isUSB_)
            refreshPins();
    });
    refresh();
}

void UnlockedChannelCard::refresh()
{
    const ChannelStatus& status = state_.channelStatus();
    const auto& sources = state_.capture().channelSources.get();
    const auto assigned = sources.find(channel_);
    const VideoSource source = assigned != sources.end() ? assigned->second : VideoSource::camera({});
    const bool hasSource = assigned != sources.end();
    isUSB_ = hasSource && source.kind == VideoSource::Kind::camera;
    sourceLabel_ = QString::fromStdString(status.sourceLabel(source));
    recording_ = state_.isoRecording().channelIsRecording(channel_);
    running_ = status.channelIsRunning(channel_);
    noSignal_ = status.channelHasNoSignal(channel_);
    const auto mark = status.pictureMark(channel_);
    stopped_ = status.channelSaysStopped(channel_);
    const auto format = status.channelFormat(channel_);
    format_ = format ? QString::fromStdString(*format) : QString();
    const auto fault = status.channelFault(channel_);
    fault_ = fault ? QString::fromStdString(*fault) : QString();
    hasAudio_ = status.channelHasAudio(channel_);
    selected_ = state_.capture().selectedChannelIDs.get().count(channel_) > 0;

    surface_->setRecording(recording_);
    overlay_->setRecording(recording_);
    overlay_->setSelected(selected_);
    overlay_->setMark(mark ? QString::fromStdString(*mark) : QString());
    overlay_->setInputStopped(stopped_);
    // A screen reader tells the source, the mark and the status line as the tile shows them.
    AccessibleText::setName(*this, sourceLabel_);
    // Has to follow the overlay's setMark() and the member copies above, since overlay_->mark()
    // and indicator() read them back.
    AccessibleText::setDescription(*this, AccessibleText::sentences({overlay_->mark(), indicator().help, format_, fault_}));
    meter_->setVisible(hasAudio_);
    meter_->setLevels(audioLevels_);
    meter_->setLive(recording_);
    pins_->setVisible(isUSB_);
    if (isUSB_)
        refreshPins();
    refreshButton();
    // The picker row or the fault text may have come or gone, which changes heightForWidth(), so
    // the layout must ask again. The children and painted rows are also redone for the present
    // size, as no resize need follow.
    updateGeometry();
    place();
    update();
}

// The peaks since the last read; without sound the meter keeps what it showed.
void UnlockedChannelCard::readLevels()
{
    if (!state_.channelStatus().channelHasAudio(channel_))
        return;
    audioLevels_ = state_.channelStatus().channelAudioLevels(channel_);
    // Sound began after the last refresh(), so the meter is still hidden; a full refresh() shows
    // it. That sets `hasAudio_`, and later ticks skip this step.
    if (!hasAudio_)
        refresh();
    meter_->setLevels(audioLevels_);
    place();
}

// Refills the picker only when the device names differ from the last ones, then selects the
// current pin. Each device item carries its name as data and "Auto" an empty string, which
// choosePin() turns back into no pin. With "Mic A" and "Mic B" listed and "Mic B" pinned, the
// index is 2, after "Auto" at 0.
void UnlockedChannelCard::refreshPins()
{
    std::vector<std::string> names;
    for (const auto& device : state_.programAudio().devices())
        names.push_back(device.name);
    // "Auto" is always offered, with no audio input listed too.
    if (names != pinNames_ || pins_->count() == 0) {
        pinNames_ = std::move(names);
        // Clearing and refilling moves the current index, so the picker's signals are held back
        // until the list is complete.
        const QSignalBlocker quiet(pins_);
        pins_->clear();
        pins_->addItem(autoPin(), QString());
        for (const auto& name : pinNames_)
            pins_->addItem(QString::fromStdString(name), QString::fromStdString(name));
    }
    const auto pin = state_.channelStatus().cameraAudioPin(channel_);
    // A pinned input that is no longer listed stays pinned, shown as unavailable.
    const int index = pin ? pins_->findData(QString::fromStdString(*pin)) : 0;
    // For a pin that is not listed, findData() gives -1, so the name is passed along as well.
    PickerChoice::show(*pins_, index, QString::fromStdString(pin.value_or(std::string())));
}

void UnlockedChannelCard::choosePin(int index)
{
    const QString name = pins_->itemData(index).toString();
    state_.channelStatus().setCameraAudioPin(channel_, name.isEmpty() ? std::nullopt
                                                                      : std::optional(name.toStdString()));
    // Reads the pin back, so the picker shows what the state holds and not just what was clicked.
    refresh();
}

// Also runs alone when the pointer enters or leaves, so it relies on `recording_` and `selected_`
// from the last refresh().
void UnlockedChannelCard::refreshButton()
{
    record_->setRecordLook(recording_);
    record_->setToolTip(recording_ ? QStringLiteral("Stop recording this input") : QStringLiteral("Record this input"));
    record_->setAccessibleName((recording_ ? QStringLiteral("Stop recording input %1") : QStringLiteral("Record input %1"))
                                   .arg(channel_ + 1));
    record_->setVisible(hovering_ || selected_);
}

// The order of the tests decides. A channel that is not running gets the faint circle even with a
// fault set, and a running one that has not stopped keeps its tick, its fault then showing only in
// the text below. Once stopped, a fault text takes precedence over the missing signal.
UnlockedChannelCard::Indicator UnlockedChannelCard::indicator() const
{
    if (!running_)
        return {Symbol::MinusCircleFill, Palette::faint(), QStringLiteral("No picture yet")};
    if (!stopped_)
        return {Symbol::CheckmarkCircleFill, Palette::ok(), QStringLiteral("Sending a picture")};
    if (!fault_.isEmpty())
        return {Symbol::ExclamationmarkTriangleFill, Palette::warn(), fault_};
    return {Symbol::ExclamationmarkTriangleFill, Palette::warn(),
            noSignal_ ? PictureBadge::noSignalText() : QStringLiteral("Has stopped writing")};
}

// Rounds to the nearest pixel: a width of 480 gives 270, and 500 gives 281 from 281.25.
int UnlockedChannelCard::pictureHeight(int width) { return static_cast<int>(std::lround(width * 9.0 / 16.0)); }

int UnlockedChannelCard::statusHeight()
{
    // The row holds the label in the caption font and the format in the numeric one, so the taller
    // of the two sets its height.
    return 2 * kStatusVerticalPadding + std::max(QFontMetrics(Font::caption()).height(), QFontMetrics(Font::numeric()).height());
}

// Zero without the picker row, so callers can add it unconditionally.
int UnlockedChannelCard::pinHeight() const
{
    return isUSB_ ? 2 * kPinVerticalPadding + pins_->sizeHint().height() : 0;
}

int UnlockedChannelCard::faultHeight(int width) const
{
    if (fault_.isEmpty())
        return 0;
    // Measures the wrapped text in a rectangle too tall to limit it. The lower bound keeps the
    // width positive on a very narrow tile: 15 wide would otherwise give 15 - 20 = -5.
    const QFontMetrics metrics(Font::caption());
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, std::max(1, width - 2 * kRowHorizontalPadding), 100000),
                                               Qt::TextWordWrap, fault_);
    return wrapped.height() + kFaultBottom;
}

// Must add up the same rows that place() and paintEvent() stack; a row missing here would be cut
// off at the bottom.
int UnlockedChannelCard::heightForWidth(int width) const
{
    return pictureHeight(width) + statusHeight() + pinHeight() + faultHeight(width);
}

QSize UnlockedChannelCard::sizeHint() const { return {kUnlockedDefaultWidth, heightForWidth(kUnlockedDefaultWidth)}; }

QRect UnlockedChannelCard::pictureRect() const { return {0, 0, width(), pictureHeight(width())}; }

QRect UnlockedChannelCard::indicatorRect() const
{
    const int top = pictureHeight(width());
    return {kRowHorizontalPadding, top + (statusHeight() - kIndicatorSize) / 2, kIndicatorSize, kIndicatorSize};
}

// Positions the children for the current size. The picker's top has to match the row paintEvent()
// draws the headphones in, so both start from the picture height plus statusHeight().
void UnlockedChannelCard::place()
{
    const QRect picture = pictureRect();
    picture_->setGeometry(picture);
    // Child widgets are not clipped by the rounded path in paintEvent(), so the picture's corners
    // are cut with a mask.
    picture_->setMask(TileOverlay::cornerMask(rect(), kRadius, picture));
    surface_->setGeometry(QRect(QPoint(), picture.size()));
    // isVisible() would be false until the window itself is shown; isVisibleTo() lets the meter be
    // placed before that.
    if (meter_->isVisibleTo(picture_)) {
        // The meter shrinks on a low picture: at 160 wide the picture is 90 high, so the meter
        // gets 90 - 16 = 74 instead of 78 and starts 8 below the top.
        const int height = std::min(kMeterHeight, picture.height() - 2 * kPictureInset);
        meter_->setGeometry(kPictureInset, picture.height() - kPictureInset - height, meter_->width(), height);
    }
    // On a 480 by 270 picture this puts the button at x 223, y 224.
    record_->move((picture.width() - kRecordDiameter) / 2, picture.height() - kRecordBottom - kRecordDiameter);
    if (isUSB_) {
        const QSize picker = pins_->sizeHint();
        pins_->setGeometry(kRowHorizontalPadding + kHeadphonesSize + kRowSpacing,
                           picture.height() + statusHeight() + kPinVerticalPadding,
                           std::min(picker.width(), width() - 2 * kRowHorizontalPadding - kHeadphonesSize - kRowSpacing),
                           picker.height());
    }
    overlay_->setGeometry(rect());
    overlay_->setPictureRect(picture);
    // raise() orders siblings only: the overlay goes above the picture area and the picker, while
    // the button, a child of picture_, goes above the surface and the meter.
    overlay_->raise();
    record_->raise();
}

void UnlockedChannelCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Shapes::roundedRect(rect(), kRadius);
    painter.fillPath(shape, Palette::panel());
    painter.setClipPath(shape);

    const QRect indicator = indicatorRect();
    const Indicator shown = this->indicator();
    Symbols::paint(painter, shown.symbol, indicator, shown.colour);
    const int rowTop = pictureHeight(width());
    const int right = width() - kRowHorizontalPadding;
    // The format is drawn first because its width decides where the label must end. On a tile 480
    // wide, a format 90.4 wide leaves the label up to 470 - 91 - 8 = 371.
    int labelRight = right;
    if (!format_.isEmpty()) {
        const QFont numeric = Font::numeric();
        const QFontMetrics metrics(numeric);
        const qreal formatWidth = TabularText::width(numeric, format_);
        painter.setFont(numeric);
        painter.setPen(Palette::faint());
        // Text is drawn from its baseline, so the ascent is added to the top of the centred line.
        const int baseline = rowTop + (statusHeight() - metrics.height()) / 2 + metrics.ascent();
        TabularText::draw(painter, QPointF(right - formatWidth, baseline), format_);
        labelRight = right - static_cast<int>(std::ceil(formatWidth)) - kRowSpacing;
    }
    const QFontMetrics caption(Font::caption());
    // QRect::right() is the last pixel inside, hence the + 1. On a tile too narrow for both texts
    // the width stops at 0 and does not go negative.
    const QRect label(indicator.right() + 1 + kRowSpacing, rowTop, std::max(0, labelRight - indicator.right() - 1 - kRowSpacing),
                      statusHeight());
    painter.setFont(Font::caption());
    painter.setPen(Palette::muted());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     caption.elidedText(sourceLabel_, Qt::ElideRight, label.width()));

    // `top` moves down past each row present, so the fault starts right under the status row when
    // there is no picker.
    int top = rowTop + statusHeight();
    if (isUSB_) {
        const QRect headphones(kRowHorizontalPadding, top + (pinHeight() - kHeadphonesSize) / 2, kHeadphonesSize,
                               kHeadphonesSize);
        Symbols::paint(painter, Symbol::Headphones, headphones, Palette::faint());
        top += pinHeight();
    }
    if (!fault_.isEmpty()) {
        // The caption font set for the label is still in use, and faultHeight() measures with the
        // same one, so the text fits the height reserved for it.
        painter.setPen(Palette::warn());
        painter.drawText(QRect(kRowHorizontalPadding, top, width() - 2 * kRowHorizontalPadding, faultHeight(width())),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, fault_);
    }
}

bool UnlockedChannelCard::event(QEvent* event)
{
    // Only the indicator has a tooltip among the painted parts; elsewhere on the tile an open one
    // is hidden. The event counts as handled either way.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (indicatorRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), indicatorHelp(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

bool UnlockedChannelCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != picture_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
        hovering_ = event->type() == QEvent::Enter;
        refreshButton();
        break;
    case QEvent::MouseButtonPress:
        // Pressing another button clears `pressed_`. Returning true ends the event here, so it is
        // not passed on to the tile.
        pressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        return true;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A click needs the left button pressed and released over the picture; dragging off before
        // letting go cancels it. The position is relative to picture_, as is its rect().
        const bool click = pressed_ && mouse->button() == Qt::LeftButton && picture_->rect().contains(mouse->position().toPoint());
        pressed_ = false;
        if (click)
            state_.isoRecording().toggleRecordingSelection(channel_);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void UnlockedChannelCard::resizeEvent(QResizeEvent*) { place(); }

// The first reading comes one interval after the tile is shown, not at once.
void UnlockedChannelCard::showEvent(QShowEvent*) { meterTimer_.start(); }

// Stops the readings for a hidden tile; `audioLevels_` keeps the last ones for when it is shown
// again.
void UnlockedChannelCard::hideEvent(QHideEvent*) { meterTimer_.stop(); }

} // namespace palomir
