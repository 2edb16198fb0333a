/*
 * Paints a text badge that lets mouse events through to what lies beneath; setText() fits the
 * widget to its new text by resizing it to sizeHint().
 */
#include "UI/Control/StageBadge.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetrics>
#include <QPainter>

namespace palomir {

namespace {
constexpr int kBadgeHorizontalInset = 11;
constexpr int kBadgeVerticalInset = 5;
constexpr qreal kBadgeRadius = 8;
constexpr qreal kBadgeBackingOpacity = 0.6;
} // namespace

StageBadge::StageBadge(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(Font::inter(13, Font::semibold));
    AccessibleText::setRole(*this, QAccessible::StaticText);
}

void StageBadge::setText(const QString& text)
{
    // The same text again costs no resize or repaint.
    if (text == text_)
        return;
    text_ = text;
    AccessibleText::setName(*this, text);
    // sizeHint() measures `text_`, so the new text must be stored before this.
    resize(sizeHint());
    update();
}

QSize StageBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The insets count on both sides: text 80 wide and 16 high gives a badge of 102 x 26. The
    // measure uses the widget's own font, which is also the one the painter starts with.
    return {metrics.horizontalAdvance(text_) + 2 * kBadgeHorizontalInset, metrics.height() + 2 * kBadgeVerticalInset};
}

void StageBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor backing(Qt::black);
    backing.setAlphaF(kBadgeBackingOpacity);
    painter.fillPath(Shapes::roundedRect(rect(), kBadgeRadius), backing);
    painter.setPen(Palette::text());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace palomir
