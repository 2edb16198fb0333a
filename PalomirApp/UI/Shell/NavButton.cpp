#include "UI/Shell/NavButton.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace palomir {

namespace {
constexpr int kNavHorizontalPadding = 15;
constexpr int kNavVerticalPadding = 8;
constexpr qreal kNavRadius = 9;
// White at 4 % behind an inactive button under the pointer.
constexpr int kNavHoverAlpha = 10;
} // namespace

NavButton::NavButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setFont(Font::navTitle());
    setAttribute(Qt::WA_Hover);
    // From the keyboard only: a click leaves no focus ring on the button.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void NavButton::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    update();
}

QSize NavButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up from the exact advance, so the title is never cut at this width.
    const int title = static_cast<int>(std::ceil(metrics.horizontalAdvance(text())));
    return {2 * kNavHorizontalPadding + title, 2 * kNavVerticalPadding + static_cast<int>(std::ceil(metrics.height()))};
}

void NavButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (active_)
        painter.fillPath(Shapes::roundedRect(area, kNavRadius), Palette::accentGradient(area));
    else if (underMouse())
        painter.fillPath(Shapes::roundedRect(area, kNavRadius), QColor(255, 255, 255, kNavHoverAlpha));
    painter.setPen(active_ ? Palette::onAccent() : Palette::muted());
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace palomir
