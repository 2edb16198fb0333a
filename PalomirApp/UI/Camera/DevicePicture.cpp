/*
 * Draws a device name centred on the placeholder, wrapped afresh from the current width at each
 * paint or query, so no layout is kept that a resize could make stale.
 */
#include "UI/Camera/DevicePicture.h"

#include "UI/Camera/FittedText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"

#include <QPainter>

namespace palomir {

namespace {

FittedText devicePictureText(const QString& name, qreal width)
{
    return FittedText::fit(name, Font::caption(), width, DevicePicture::kLines, FittedText::kNoShrink);
}

} // namespace

DevicePicture::DevicePicture(QString deviceName, QWidget* parent)
    : CameraPicture(parent), deviceName_(std::move(deviceName))
{
    setAccessibleName(deviceName_);
}

QStringList DevicePicture::lines() const
{
    // Must use the same inner width as the paint, 184 for a widget 200 wide, to report the lines
    // actually drawn.
    return devicePictureText(deviceName_, width() - 2 * kPadding).lines;
}

void DevicePicture::paintEvent(QPaintEvent* event)
{
    // The base fill goes first, and its painter has ended before this one opens on the same
    // widget.
    CameraPicture::paintEvent(event);
    QPainter painter(this);
    const QRectF box = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    devicePictureText(deviceName_, box.width()).paintCentred(painter, box, Palette::faint());
}

} // namespace palomir
