/*
 * Paints a fixed placeholder: a symbol, a title chosen by the reason, and the settings path that
 * remedies it. The reason is set at construction and not changed afterwards, so the accessible
 * name built there agrees with what paintEvent draws.
 */
#include "UI/Camera/NoSourcePicture.h"

#include "UI/Camera/CaptionColumn.h"
#include "UI/Design/PlaceholderLook.h"

#include <QPainter>

namespace palomir {

NoSourcePicture::NoSourcePicture(Reason reason, QWidget* parent) : CameraPicture(parent), reason_(reason)
{
    setAccessibleName(title(reason) + ". " + QString::fromUtf8(kRemedy));
}

QString NoSourcePicture::title(Reason reason)
{
    return reason == Reason::noAddress ? QStringLiteral("Type the camera's address")
                                       : QStringLiteral("No picture source");
}

void NoSourcePicture::paintEvent(QPaintEvent* event)
{
    // The base class paints first, so that the caption lies over whatever it draws.
    CameraPicture::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    CaptionColumn column;
    column.spacing = kSpacing;
    column.addSymbol(Symbol::VideoSlash, PlaceholderLook::kPaneSymbolSize, PlaceholderLook::symbolColour());
    // A long title shrinks towards 70 % of the font size before it is elided. The remedy is fitted
    // separately, so the two may end up at different sizes.
    column.addText(FittedText::fit(title(reason_), PlaceholderLook::textFont(), box.width(), 1),
                   PlaceholderLook::textColour());
    column.addText(FittedText::fit(QString::fromUtf8(kRemedy), PlaceholderLook::textFont(), box.width(), 1),
                   PlaceholderLook::textColour());
    column.paint(painter, box);
}

} // namespace palomir
