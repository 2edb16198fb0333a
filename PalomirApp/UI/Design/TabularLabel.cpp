/*
 * Shows one line of tabular text and asks for a repaint only when its text or colour really
 * changes. The size hint measures the text, and painting aligns a box of that size in the widget.
 */
#include "UI/Design/TabularLabel.h"

#include "UI/Design/TabularText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace palomir {

TabularLabel::TabularLabel(const QFont& font, const QColor& color, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), color_(color), alignment_(alignment)
{
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TabularLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TabularLabel::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QSize TabularLabel::sizeHint() const
{
    return {int(std::ceil(TabularText::width(font(), text_))), QFontMetrics(font()).height()};
}

void TabularLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(color_);
    const QRect area = QStyle::alignedRect(layoutDirection(), alignment_, sizeHint(), rect());
    // TabularText::draw expects a baseline, so the ascent is added to the top of the box: a top of
    // 4 and an ascent of 11 give 15.
    TabularText::draw(painter, QPointF(area.left(), area.top() + QFontMetrics(font()).ascent()), text_);
}

} // namespace palomir
