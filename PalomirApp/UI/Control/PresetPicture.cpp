/*
 * Paints a button from a thumbnail buffer: setThumbnail() changes the buffer and its image
 * together, and paintEvent() draws that image over the whole area, or a dash while it is null.
 */
#include "UI/Control/PresetPicture.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlaceholderLook.h"
#include "UI/Design/PreviewView.h"

#include <QPainter>

namespace palomir {

namespace {
} // namespace

PresetPicture::PresetPicture(QWidget* parent) : QAbstractButton(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setFont(Font::body());
}

void PresetPicture::setThumbnail(const PixelBufferRef& thumbnail)
{
    // Buffers are compared by address, so setting the same one again costs no repaint; changed
    // pixels need a new buffer to be noticed here.
    if (thumbnail.get() == thumbnail_.get())
        return;
    thumbnail_ = thumbnail;
    image_ = thumbnail_ ? PreviewView::wrap(thumbnail_) : QImage();
    update();
}

QSize PresetPicture::sizeHint() const
{
    return {kHeight * 16 / 9, kHeight};
}

void PresetPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::mediaPlaceholder());
    if (image_.isNull()) {
        painter.setFont(PlaceholderLook::textFont());
        painter.setPen(PlaceholderLook::textColour());
        painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8("\u2014"));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 1600 x 900 image in a 200 x 74 area scales to 200 x 112.5; the target then starts at y =
    // -19.25, and the same amount is cut off at top and bottom.
    const QSizeF filled = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled);
    painter.drawImage(target, image_);
}

} // namespace palomir
