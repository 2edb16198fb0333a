/*
 * Paints a rounded panel with an outline and keeps a separate glow widget in step with its
 * highlight. setHighlight() is the one place where the stored colour and the glow change, and the
 * constructor uses it too.
 */
#include "UI/Design/PalomirCard.h"

#include "UI/Design/GlowUnderlay.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace palomir {

namespace {
constexpr qreal kCardGlowRadius = 14;
constexpr qreal kGlowOpacity = 0.28;
constexpr qreal kHighlightStroke = 1.5;
constexpr qreal kLineStroke = 1;
} // namespace

PalomirCard::PalomirCard(qreal padding, qreal radius, std::optional<QColor> highlight, QWidget* parent)
    : QWidget(parent)
    , radius_(radius)
    , content_(new QVBoxLayout(this))
    , glow_(new GlowUnderlay(this, radius, kCardGlowRadius))
{
    // Layout margins are whole numbers, so a padding of 17.5 becomes 18.
    const int inset = static_cast<int>(std::lround(padding));
    content_->setContentsMargins(inset, inset, inset, inset);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Comes last because it uses glow_.
    setHighlight(std::move(highlight));
}

// QPointer turns null once the underlay is destroyed elsewhere, and deleting null does nothing, so
// it is not deleted twice.
PalomirCard::~PalomirCard() { delete glow_.data(); }

void PalomirCard::setHighlight(std::optional<QColor> highlight)
{
    highlight_ = std::move(highlight);
    QColor glow;
    if (highlight_) {
        glow = *highlight_;
        // Scales the highlight's own alpha: 0.5 gives a glow of 0.14. Without a highlight the
        // colour passed on stays invalid.
        glow.setAlphaF(kGlowOpacity * glow.alphaF());
    }
    glow_->setColor(glow);
    update();
}

void PalomirCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const QPainterPath shape = Shapes::roundedRect(area, radius_);
    painter.fillPath(shape, Palette::panel());
    const qreal stroke = highlight_ ? kHighlightStroke : kLineStroke;
    painter.setClipPath(shape);
    painter.setPen(QPen(highlight_ ? *highlight_ : Palette::line(), stroke));
    // The radius is that of the stroke's centre line: 14 with a 1.5 stroke gives 13.25.
    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(area, stroke), radius_ - stroke / 2));
}

} // namespace palomir
