#include "UI/Camera/NoSourcePicture.h"

#include "UI/Camera/CaptionColumn.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"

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
    CameraPicture::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    CaptionColumn column;
    column.spacing = kSpacing;
    column.addSymbol(Symbol::VideoSlash, kSymbolSize, CaptionColumn::faded(Palette::faint(), kSymbolOpacity));
    column.addText(FittedText::fit(title(reason_), Font::caption(), box.width(), 1), Palette::faint());
    column.addText(FittedText::fit(QString::fromUtf8(kRemedy), Font::caption(), box.width(), 1),
                   CaptionColumn::faded(Palette::faint(), kRemedyOpacity));
    column.paint(painter, box);
}

} // namespace palomir
