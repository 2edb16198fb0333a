#include "UI/Design/PalomirTag.h"

#include "UI/Design/Font.h"
#include "UI/Design/Shapes.h"

#include <QFontMetrics>
#include <QPainter>

namespace palomir {

namespace {
constexpr qreal kTagTracking = 1;
constexpr int kTagHorizontalPadding = 8;
constexpr int kTagVerticalPadding = 3;
constexpr qreal kTagRadius = 6;
} // namespace

PalomirTag::PalomirTag(const QString& text, const QColor& fill, const QColor& textColor, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , fill_(fill)
    , textColor_(textColor)
{
    QFont font = Font::tag();
    font.setLetterSpacing(QFont::AbsoluteSpacing, kTagTracking);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PalomirTag::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(text_.toUpper()) + 2 * kTagHorizontalPadding,
        metrics.height() + 2 * kTagVerticalPadding };
}

void PalomirTag::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Shapes::roundedRect(rect(), kTagRadius), fill_);
    painter.setPen(textColor_);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_.toUpper());
}

} // namespace palomir
