#include "UI/Camera/FeedStatusOverlay.h"

#include "UI/Camera/CaptionColumn.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace palomir {

FeedStatusOverlay::FeedStatusOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void FeedStatusOverlay::setStatus(const CameraFeedStatus& status)
{
    if (!FeedOverlay::replaces(status_, status))
        return;
    status_ = status;
    ++replacements_;
    update();
}

QRectF FeedStatusOverlay::badgeRect() const
{
    const auto shown = overlay();
    if (shown.kind != FeedOverlay::Kind::badge)
        return {};
    const QFontMetricsF metrics(Font::caption());
    const qreal room = std::max<qreal>(0, width() - 2 * kBadgeInset - 2 * kBadgePaddingX);
    const qreal textWidth = std::min(metrics.horizontalAdvance(QString::fromStdString(shown.text)), room);
    const QSizeF size(textWidth + 2 * kBadgePaddingX, metrics.height() + 2 * kBadgePaddingY);
    return QRectF(QPointF(width() - kBadgeInset - size.width(), height() - kBadgeInset - size.height()), size);
}

void FeedStatusOverlay::paintEvent(QPaintEvent*)
{
    const auto shown = overlay();
    if (shown.kind == FeedOverlay::Kind::nothing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (shown.kind == FeedOverlay::Kind::waiting)
        paintWaiting(painter, shown.text);
    else
        paintBadge(painter, shown.text);
}

void FeedStatusOverlay::paintWaiting(QPainter& painter, const std::string& text) const
{
    const QRectF box = QRectF(rect()).adjusted(kWaitingPadding, 0, -kWaitingPadding, 0);
    CaptionColumn column;
    column.spacing = kWaitingSpacing;
    column.addSymbol(Symbol::VideoSlash, kWaitingSymbolSize, CaptionColumn::faded(Palette::faint(), kSymbolOpacity));
    column.addText(FittedText::fit(QString::fromStdString(text), Font::caption(), box.width(), kWaitingLines,
                                   FittedText::kNoShrink),
                   Palette::faint());
    column.paint(painter, box);
}

void FeedStatusOverlay::paintBadge(QPainter& painter, const std::string& text) const
{
    const QRectF badge = badgeRect();
    painter.fillPath(Shapes::roundedRect(badge, kBadgeRadius),
                     CaptionColumn::faded(Palette::mediaPlaceholder(), kBadgeFillOpacity));
    const QRectF inner = badge.adjusted(kBadgePaddingX, kBadgePaddingY, -kBadgePaddingX, -kBadgePaddingY);
    painter.setFont(Font::caption());
    painter.setPen(Palette::warn());
    const QString line =
        QFontMetricsF(Font::caption()).elidedText(QString::fromStdString(text), Qt::ElideRight, inner.width());
    painter.drawText(inner, Qt::AlignCenter, line);
}

} // namespace palomir
