/*
 * Paints one router input as a clickable tile: a still or a placeholder on top, the label and
 * input number below, and an outline for the current or hovered state. The setters store a value
 * and ask for a repaint only if it differs, and paintEvent then has draw render the whole tile. A
 * tile starts disabled, so it takes no clicks until its user enables it.
 */
#include "UI/Routing/SourceTile.h"

#include "UI/Design/DisabledLayer.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PreviewView.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace palomir {

namespace {
constexpr int kSourceTileMinimumWidth = 168;
} // namespace

SourceTile::SourceTile(int input, QWidget* parent) : QAbstractButton(parent), input_(input)
{
    // Repaints the tile when the pointer enters or leaves, which the hover outline in draw relies
    // on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setEnabled(false);
    // Inputs count from 0 in the code and from 1 on screen.
    setAccessibleDescription(QStringLiteral("Input %1").arg(input + 1));
}

void SourceTile::setLabel(const QString& label)
{
    if (label == label_)
        return;
    label_ = label;
    setAccessibleName(label_);
    update();
}

void SourceTile::setCurrent(bool current)
{
    if (current == current_)
        return;
    current_ = current;
    update();
}

// Compares the buffers by address, not by pixels, so new content written into the same buffer goes
// unnoticed. Null brings back the placeholder and is not counted: buffers A, A, null, B add 2 to
// stillsTaken_.
void SourceTile::setThumbnail(const PixelBufferRef& thumbnail)
{
    if (thumbnail.get() == thumbnail_.get())
        return;
    thumbnail_ = thumbnail;
    image_ = thumbnail_ ? PreviewView::wrap(thumbnail_) : QImage();
    if (thumbnail_)
        ++stillsTaken_;
    update();
}

// Does not depend on a tile's content, so SourceGrid can work out its rows without asking a tile.
int SourceTile::tileHeight()
{
    return kPictureHeight + 2 * kTextVerticalPadding + QFontMetrics(Font::label()).height() + kLineSpacing
        + QFontMetrics(Font::caption()).height();
}

QSize SourceTile::sizeHint() const
{
    return {kSourceTileMinimumWidth, tileHeight()};
}

void SourceTile::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void SourceTile::paintEvent(QPaintEvent*)
{
    // Faded as one layer, so the picture area does not let the panel under it show through.
    DisabledLayer::paint(*this, [this](QPainter& painter) { draw(painter); }, kDisabledOpacity);
}

void SourceTile::draw(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Shapes::roundedRect(rect(), kRadius);
    painter.fillPath(shape, Palette::panel());

    // Limits the clip and the smooth scaling to the picture; the outline must be drawn without
    // that clip.
    painter.save();
    painter.setClipPath(shape);
    const QRect picture(0, 0, width(), kPictureHeight);
    painter.fillRect(picture, Palette::backgroundRaised());
    if (image_.isNull()) {
        Symbols::paint(painter, Symbol::Photo,
                       QRectF(picture.center().x() - kPhotoSize / 2.0 + 0.5,
                              picture.center().y() - kPhotoSize / 2.0 + 0.5, kPhotoSize, kPhotoSize),
                       Palette::faint());
    } else {
        // Intersecting keeps the rounded corners of the first clip while holding the enlarged
        // image out of the text area.
        painter.setClipRect(picture, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scales the image until it covers the area and centres the excess: a 400 by 100 image in
        // a 200 by 100 area keeps its size, starts at x = -100 and loses 100 on each side.
        const QSizeF filled = QSizeF(image_.size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(QPointF((picture.width() - filled.width()) / 2,
                                         (picture.height() - filled.height()) / 2),
                                 filled),
                          image_);
    }
    painter.restore();

    const QFontMetrics labelMetrics(Font::label());
    const QFontMetrics captionMetrics(Font::caption());
    const int textWidth = width() - 2 * kTextHorizontalPadding;
    const int top = kPictureHeight + kTextVerticalPadding;
    painter.setFont(Font::label());
    painter.setPen(Palette::text());
    painter.drawText(QRect(kTextHorizontalPadding, top, textWidth, labelMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, labelMetrics.elidedText(label_, Qt::ElideRight, textWidth));
    painter.setFont(Font::caption());
    painter.setPen(Palette::faint());
    painter.drawText(QRect(kTextHorizontalPadding, top + labelMetrics.height() + kLineSpacing, textWidth,
                           captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Input %1").arg(input_ + 1));

    qreal stroke = 1;
    QColor outline = Palette::line();
    // The current outline wins over hover, and a disabled tile shows no hover outline.
    if (current_) {
        stroke = kCurrentStroke;
        outline = Palette::accent();
    } else if (isEnabled() && underMouse()) {
        outline = Palette::lineStrong();
    }
    painter.setPen(QPen(outline, stroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(rect(), stroke), kRadius));
}

} // namespace palomir
