/*
 * Paints one line of text in upper case with fixed letter spacing. The constructor sets the
 * tracked font on the widget, so sizeHint() measures with the font the painter starts from, and
 * setText() asks for a new layout as well as a repaint.
 */
#include "UI/Design/SectionTitle.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"

#include <QFontMetrics>
#include <QPainter>

namespace palomir {

namespace {
constexpr qreal kSectionTitleTracking = 1.1;
}

SectionTitle::SectionTitle(const QString& text, QWidget* parent)
    : QWidget(parent)
    , text_(text)
{
    QFont font = Font::sectionTitle();
    font.setLetterSpacing(QFont::AbsoluteSpacing, kSectionTitleTracking);
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SectionTitle::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

QSize SectionTitle::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Measured in upper case because that is what gets painted; capitals are usually wider, so the
    // stored text would give too small a width.
    return { metrics.horizontalAdvance(text_.toUpper()), metrics.height() };
}

void SectionTitle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Palette::faint());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_.toUpper());
}

} // namespace palomir
