#include "UI/Switcher/MonitorPane.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirTag.h"
#include "UI/Design/PictureBadge.h"
#include "UI/Switcher/CanvasSurface.h"
#include "UI/Switcher/ProgramMeter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace palomir {

namespace {
constexpr int kPreviewCaptionSize = 12;
constexpr int kProgrammeCaptionSize = 13;
constexpr int kPreviewInset = 10;
constexpr int kProgrammeInset = 11;
// The monitors are large: the mark reads from across the desk.
constexpr qreal kMarkSize = 15;

PictureBadge monitorMark(const QString& words)
{
    return PictureBadge::warning(words, Font::inter(kMarkSize, Font::semibold));
}
} // namespace

MonitorPane::Look MonitorPane::preview()
{
    return {QStringLiteral("Preview"), Palette::ok(), kPreviewCaptionSize, kPreviewInset};
}

MonitorPane::Look MonitorPane::programme()
{
    return {QStringLiteral("Program"), Palette::live(), kProgrammeCaptionSize, kProgrammeInset};
}

MonitorPane::MonitorPane(CanvasSink& sink, Look look, QWidget* parent)
    : QWidget(parent), look_(std::move(look)), surface_(new CanvasSurface(sink, this))
{
    // The picture lies on the pane's black, so its pictures repaint nothing of the pane.
    surface_->setBackdrop(Qt::black);
    // The scrim is dealt into the picture as it is converted, off the main thread.
    surface_->setShade(kScrimTopAlpha, kScrimBottomAlpha);
    surface_->setOverlay([this](QPainter& painter, const QRegion& region) { paintOverPicture(painter, region); });
    staticCaption_.setTextFormat(Qt::PlainText);
    // A picture with its words: a screen reader reads a graphic's name, where it passes a plain
    // widget over.
    AccessibleText::setRole(*this, QAccessible::Graphic);
    tellWords();
}

void MonitorPane::setCaption(const QString& caption, Tally tally)
{
    if (caption == caption_ && tally == tally_)
        return;
    const bool moved = caption != caption_;
    caption_ = caption;
    tally_ = tally;
    tellWords();
    if (moved)
        place();
}

void MonitorPane::tellWords()
{
    AccessibleText::setName(*this, TallyWords::spoken(look_.tag + QStringLiteral(", ") + caption_, tally_));
}

void MonitorPane::setMeter(ProgramMeter* meter)
{
    meter_ = meter;
    // Over the picture, held by its body, so the programme's pictures are painted alone.
    surface_->holdOver(meter_);
    meter_->installEventFilter(this);
    place();
}

void MonitorPane::setMark(const QString& words)
{
    if (words == mark_)
        return;
    mark_ = words;
    // A screen reader tells the mark as the picture shows it.
    AccessibleText::setDescription(*this, mark_);
    place();
}

bool MonitorPane::isNoSignal() const
{
    return mark_ == PictureBadge::noSignalText();
}

QRect MonitorPane::markRect() const
{
    return mark_.isEmpty() ? QRect() : monitorMark(mark_).centredOn(rect());
}

bool MonitorPane::eventFilter(QObject* watched, QEvent* event)
{
    // The meter's frame or caption asks it for a new layout when the channel count or the
    // caption changes.
    if (watched == meter_ && event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::eventFilter(watched, event);
}

void MonitorPane::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void MonitorPane::resizeEvent(QResizeEvent*)
{
    place();
}

QFont MonitorPane::captionFont() const
{
    return Font::inter(look_.captionSize, Font::semibold);
}

QRect MonitorPane::tagRect() const
{
    return {QPoint(look_.inset, look_.inset), PalomirTag::sizeFor(look_.tag)};
}

QRect MonitorPane::captionRect() const
{
    const int height = QFontMetrics(captionFont()).height();
    return {look_.inset, this->height() - look_.inset - height, std::max(0, width() - 2 * look_.inset), height};
}

void MonitorPane::place()
{
    setMask(FrameOutline::clip(rect(), kRadius));
    surface_->setGeometry(rect());
    captionRect_ = captionRect();
    shownCaption_ = QFontMetrics(captionFont()).elidedText(caption_, Qt::ElideRight, captionRect_.width());
    staticCaption_.setText(shownCaption_);
    staticCaption_.prepare(QTransform(), captionFont());
    if (meter_) {
        const int meterWidth = meter_->sizeHint().width();
        meter_->setGeometry(kMeterInset, kMeterMargin, meterWidth, std::max(0, height() - 2 * kMeterMargin));
    }
    const QRegion marks = QRegion(tagRect()) + markRect();
    overlayRegion_ = FrameOutline::strokeRegion(rect(), kRadius, kBorderWidth) + marks;
    const int corner = FrameOutline::cornerSquare(kRadius, kBorderWidth);
    cornersRegion_ = OutlineSides::corners(rect(), corner) + marks;
    sides_ = OutlineSides(rect(), kBorderWidth, corner);
    overlay_.forget();
    surface_->updateOverlay(rect());
}

void MonitorPane::paintOverPicture(QPainter& painter, const QRegion& region)
{
    // The outline's straight sides are filled, not blended from the picture kept.
    const bool filled = sides_.fills(devicePixelRatioF());
    if (filled)
        sides_.fill(painter, region, look_.colour);
    overlay_.paint(painter, *this, region & (filled ? cornersRegion_ : overlayRegion_),
                   [this](QPainter& drawn) { paintOverlay(drawn); });
    // Laid out once, but drawn on the picture itself: text blended into a transparent picture
    // first comes out lighter at its edges.
    if (region.intersects(captionRect_)) {
        painter.setFont(captionFont());
        painter.setPen(Palette::text());
        painter.drawStaticText(captionRect_.topLeft(), staticCaption_);
    }
    if (meter_ && region.intersects(meter_->captionRect().translated(meter_->pos()))) {
        painter.save();
        painter.translate(meter_->pos());
        meter_->paintCaption(painter);
        painter.restore();
    }
}

void MonitorPane::paintOverlay(QPainter& painter) const
{
    PalomirTag::paint(painter, tagRect(), look_.tag, look_.colour, Qt::white);
    if (!mark_.isEmpty())
        monitorMark(mark_).paint(painter, markRect());
    FrameOutline::stroke(painter, rect(), kRadius, look_.colour, kBorderWidth);
}

} // namespace palomir
