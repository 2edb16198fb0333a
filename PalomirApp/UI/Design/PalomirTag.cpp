/*
 * Measures and paints a short upper-cased label on a rounded plate. sizeFor() and the static
 * paint() take all they need as arguments, so other views get the same look; the widget passes its
 * own fields and keeps the result in a PaintCache.
 */
#include "UI/Design/PalomirTag.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Shapes.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

namespace palomir {

namespace {
constexpr qreal kTagTracking = 1;
constexpr int kTagHorizontalPadding = 8;
constexpr int kTagVerticalPadding = 3;
constexpr qreal kTagRadius = 6;
} // namespace

namespace {

// Measuring and drawing both take the font from here, since the letter spacing adds to the width
// of the text.
QFont tagFont()
{
    QFont font = Font::tag();
    font.setLetterSpacing(QFont::AbsoluteSpacing, kTagTracking);
    return font;
}

} // namespace

PalomirTag::PalomirTag(const QString& text, const QColor& fill, const QColor& textColor, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , fill_(fill)
    , textColor_(textColor)
{
    setFont(tagFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Painted: its word reaches a screen reader as text, through its name.
    AccessibleText::setRole(*this, QAccessible::StaticText);
    setAccessibleName(text);
}

QSize PalomirTag::sizeHint() const { return sizeFor(text_); }

QSize PalomirTag::sizeFor(const QString& text)
{
    const QFontMetrics metrics(tagFont());
    // Measured in upper case, as it is drawn: a word 30 wide gives a tag 46 wide.
    return { metrics.horizontalAdvance(text.toUpper()) + 2 * kTagHorizontalPadding,
        metrics.height() + 2 * kTagVerticalPadding };
}

void PalomirTag::paint(QPainter& painter, const QRect& rect, const QString& text, const QColor& fill,
    const QColor& textColor)
{
    // The painter may belong to another view, so its font, pen and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Shapes::roundedRect(rect, kTagRadius), fill);
    painter.setFont(tagFont());
    painter.setPen(textColor);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text.toUpper());
    painter.restore();
}

void PalomirTag::paintEvent(QPaintEvent* event)
{
    // The cache notices a new size or ratio but not new text or colours. Those are set in the
    // constructor alone; a setter for them would also have to call drawn_.forget().
    drawn_.paint(*this, event->region(),
                 [this](QPainter& painter) { paint(painter, rect(), text_, fill_, textColor_); });
}

} // namespace palomir
