/*
 * Paints a two-line button from the texts and flags that setPatch stores, and measures its size
 * hints with the same fonts. A changed patch renews the accessible name, the layout and the
 * picture. A click does not change the armed flag here, so whoever handles it has to call setPatch
 * again with the new state.
 */
#include "UI/Routing/ArmButton.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace palomir {

ArmButton::ArmButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void ArmButton::setPatch(const std::optional<QString>& input, const QString& output, bool armed)
{
    const QString inputText = input.value_or(QStringLiteral("Nothing patched"));
    const QString via = QStringLiteral("via ") + output;
    // The flag is compared as well as the text, because an input may itself be labelled "Nothing
    // patched" and must not be drawn in the warn colour. The first call always gets past this
    // test, since via_ starts empty and the new text begins with "via ".
    if (inputText == input_ && via == via_ && nothingPatched_ == !input && armed == armed_)
        return;
    input_ = inputText;
    via_ = via;
    nothingPatched_ = !input;
    armed_ = armed;
    setAccessibleName(input_ + QStringLiteral(", ") + via_ + QStringLiteral(", ") + stateText());
    updateGeometry();
    update();
}

QString ArmButton::stateText() const
{
    return armed_ ? QStringLiteral("Armed") : QStringLiteral("Repatch");
}

int ArmButton::textHeight() const
{
    return QFontMetrics(Font::body()).height() + kLineSpacing + QFontMetrics(Font::caption()).height();
}

QSize ArmButton::sizeHint() const
{
    const QFontMetrics body(Font::body());
    const QFontMetrics caption(Font::caption());
    const int texts = std::max(body.horizontalAdvance(input_), caption.horizontalAdvance(via_));
    // Measures "Repatch" in both states, so arming does not change the preferred width.
    const int width = 2 * kHorizontalPadding + kArrowSize + kSpacing + texts + kSpacing
        + caption.horizontalAdvance(QStringLiteral("Repatch"));
    return {width, textHeight() + 2 * kVerticalPadding};
}

// Leaves out the two texts: paintEvent elides them, so they may shrink to nothing.
QSize ArmButton::minimumSizeHint() const
{
    const QFontMetrics caption(Font::caption());
    return {2 * kHorizontalPadding + kArrowSize + 2 * kSpacing + caption.horizontalAdvance(QStringLiteral("Repatch")),
            textHeight() + 2 * kVerticalPadding};
}

void ArmButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (armed_) {
        QColor fill = Palette::accent();
        fill.setAlphaF(kArmedFill);
        painter.fillPath(Shapes::roundedRect(rect(), kRadius), fill);
    }
    const QRect inner = rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    Symbols::paint(painter, Symbol::ArrowLeft,
                   QRectF(inner.left(), inner.center().y() - kArrowSize / 2.0 + 0.5, kArrowSize, kArrowSize),
                   Palette::faint());

    const QFontMetrics caption(Font::caption());
    const QString state = stateText();
    const int stateWidth = caption.horizontalAdvance(state);
    painter.setFont(Font::caption());
    painter.setPen(armed_ ? Palette::accent() : Palette::faint());
    // QRect::right() is left + width - 1, hence the + 1: with inner spanning 8 to 191 and a state
    // text 50 wide, this rectangle covers 142 to 191.
    painter.drawText(QRect(inner.right() - stateWidth + 1, inner.top(), stateWidth, inner.height()),
                     Qt::AlignRight | Qt::AlignVCenter, state);

    const int textLeft = inner.left() + kArrowSize + kSpacing;
    // The texts stop kSpacing before the state, at 133 in the example above. The lower bound keeps
    // the width from going negative on a very narrow button.
    const int textWidth = std::max(0, inner.right() - stateWidth - kSpacing - textLeft + 1);
    const QFontMetrics body(Font::body());
    const int top = inner.top() + (inner.height() - textHeight()) / 2;
    painter.setFont(Font::body());
    painter.setPen(nothingPatched_ ? Palette::warn() : Palette::text());
    painter.drawText(QRect(textLeft, top, textWidth, body.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     body.elidedText(input_, Qt::ElideRight, textWidth));
    painter.setFont(Font::caption());
    painter.setPen(Palette::faint());
    painter.drawText(QRect(textLeft, top + body.height() + kLineSpacing, textWidth, caption.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, caption.elidedText(via_, Qt::ElideRight, textWidth));
}

} // namespace palomir
