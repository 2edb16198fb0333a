/*
 * Draws lines of text through TabularText, one below another, with their right ends on a common
 * edge. The size hint and the painting measure with the same font and width function, so a widget
 * of the hinted size holds the widest line.
 */
#include "Scenes/TabularSample.h"

#include "UI/Design/Palette.h"
#include "UI/Design/TabularText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace palomir::screens {

TabularSample::TabularSample(const QFont& font, const QStringList& lines, QWidget* parent)
    : QWidget(parent)
    , lines_(lines)
{
    setFont(font);
}

QSize TabularSample::sizeHint() const
{
    qreal widest = 0;
    for (const QString& line : lines_)
        widest = std::max(widest, TabularText::width(font(), line));
    const qreal height = QFontMetricsF(font()).lineSpacing() * lines_.size();
    return { static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(height)) };
}

void TabularSample::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(Palette::text());
    const QFontMetricsF metrics(font());
    // Taken from the hint and not from width(), so a widget stretched wider leaves its spare room
    // on the right.
    const qreal right = sizeHint().width();
    // Text is placed by its baseline: the first lies one ascent below the top.
    qreal baseline = metrics.ascent();
    for (const QString& line : lines_) {
        TabularText::draw(painter, QPointF(right - TabularText::width(font(), line), baseline), line);
        baseline += metrics.lineSpacing();
    }
}

} // namespace palomir::screens
