/*
 * Draws a row of equal-width segments in one widget and turns clicks and arrow keys into a choice
 * among them. segmentRect() is the shared geometry: painting, hit testing and tooltips go through
 * it, so they agree on the edges. User input runs through activateByUser(), which announces the
 * choice with activated(), while setCurrentIndex() changes the same current_ silently. Both
 * refresh the accessible description, since the segments are not widgets of their own.
 */
#include "UI/Design/SegmentedControl.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/DisabledLayer.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace palomir {

namespace {
constexpr int kSegmentedControlHorizontalPadding = 14;
constexpr int kSegmentedControlVerticalPadding = 6;
constexpr int kInset = 2;
constexpr qreal kSegmentedControlRadius = 8;
} // namespace

SegmentedControl::SegmentedControl(std::vector<Segment> segments, QWidget* parent)
    : QWidget(parent)
    , segments_(std::move(segments))
{
    setFont(Font::label());
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setCurrentIndex(int index)
{
    // Every index outside the row becomes -1 before the comparison: with three segments, 3 and -7
    // both clear the selection, and a second such call changes nothing.
    const int shown = (index >= 0 && index < count()) ? index : -1;
    if (shown == current_)
        return;
    current_ = shown;
    tellChosen();
    update();
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const Segment& segment : segments_)
        widest = std::max(widest, metrics.horizontalAdvance(segment.title));
    // The widest title sets the width of every segment: with a widest title of 40 and three
    // segments, each takes 40 + 28 = 68 and the control 3 * 68 + 4 = 208.
    const int segmentWidth = widest + 2 * kSegmentedControlHorizontalPadding;
    return { count() * segmentWidth + 2 * kInset, metrics.height() + 2 * kSegmentedControlVerticalPadding + 2 * kInset };
}

QRect SegmentedControl::segmentRect(int index) const
{
    if (count() == 0)
        return {};
    const int inner = width() - 2 * kInset;
    // Both edges come from the same formula, so neighbours meet without gaps and the rounding is
    // spread along the row. At width 104 with three segments, inner is 100 and the edges fall at
    // 2, 35, 68 and 102, giving widths of 33, 33 and 34.
    const int left = kInset + inner * index / count();
    const int right = kInset + inner * (index + 1) / count();
    return { left, kInset, right - left, height() - 2 * kInset };
}

int SegmentedControl::segmentAt(const QPoint& point) const
{
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(point))
            return i;
    }
    // A point on the inset border belongs to no segment; activateByUser() ignores the -1.
    return -1;
}

void SegmentedControl::activateByUser(int index)
{
    if (index < 0 || index >= count())
        return;
    // Not compared with the old index, so a click on the selected segment emits activated() again.
    // The index is stored before the signal so that a slot reading currentIndex() gets the new
    // one.
    current_ = index;
    tellChosen();
    update();
    emit activated(index);
}

// The segments are painted, not widgets: a screen reader hears the chosen one as the description.
void SegmentedControl::tellChosen()
{
    AccessibleText::setDescription(*this, current_ < 0 ? QString() : segments_[static_cast<size_t>(current_)].title);
}

bool SegmentedControl::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int index = segmentAt(help->pos());
        // The tip is tied to the segment's rect, so it goes away when the pointer leaves that
        // segment.
        if (index >= 0 && !segments_[static_cast<size_t>(index)].toolTip.isEmpty())
            QToolTip::showText(help->globalPos(), segments_[static_cast<size_t>(index)].toolTip.toHtmlEscaped(), this,
                segmentRect(index));
        else if (!toolTip().isEmpty())
            QToolTip::showText(help->globalPos(), toolTip().toHtmlEscaped(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        activateByUser(segmentAt(event->position().toPoint()));
    event->accept();
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    // With nothing selected, either arrow picks the first segment. At the ends there is no
    // wrapping: the key goes to QWidget, which leaves it for the parent.
    const int from = current_ < 0 ? 0 : current_;
    if (event->key() == Qt::Key_Left && current_ != 0)
        activateByUser(current_ < 0 ? 0 : from - 1);
    else if (event->key() == Qt::Key_Right && current_ != count() - 1)
        activateByUser(current_ < 0 ? 0 : from + 1);
    else
        QWidget::keyPressEvent(event);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    DisabledLayer::paint(*this, [this](QPainter& painter) { draw(painter); });
}

void SegmentedControl::draw(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QRectF area = rect();
    painter.fillPath(Shapes::roundedRect(area, kSegmentedControlRadius), Palette::panel());
    painter.setPen(QPen(Palette::lineStrong(), 1));
    // The stroke's centre line runs half a pixel inside the edge, so its radius is smaller by the
    // same half to stay concentric with the fill.
    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(area, 1), kSegmentedControlRadius - 0.5));
    for (int i = 0; i < count(); ++i) {
        const QRectF segment = segmentRect(i);
        const bool selected = i == current_;
        if (selected)
            painter.fillPath(Shapes::roundedRect(segment, kSegmentedControlRadius - kInset), Palette::accent());
        painter.setPen(selected ? Palette::onAccent() : Palette::muted());
        painter.drawText(segment, Qt::AlignCenter | Qt::TextSingleLine, segments_[static_cast<size_t>(i)].title);
    }
}

} // namespace palomir
