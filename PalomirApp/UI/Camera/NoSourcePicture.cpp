#include "UI/Camera/NoSourcePicture.h"

#include "UI/Camera/CaptionColumn.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"

#include <QPainter>

namespace palomir {

NoSourcePicture::NoSourcePicture(QWidget* parent) : CameraPicture(parent)
{
    setAccessibleName("No picture source. Settings › Cameras › this camera");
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
    column.addText(FittedText::fit("No picture source", Font::caption(), box.width(), 1), Palette::faint());
    column.addText(FittedText::fit("Settings › Cameras › this camera", Font::caption(), box.width(), 1),
                   CaptionColumn::faded(Palette::faint(), kRemedyOpacity));
    column.paint(painter, box);
}

} // namespace palomir
