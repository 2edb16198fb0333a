#include "UI/Design/PreviewView.h"

#include "PixelBuffer/PixelBuffer.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PreviewBody.h"
#include "UI/Design/PreviewRefresh.h"
#include "UI/Design/Shapes.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace palomir {

namespace {

void previewViewReleaseBuffer(void* info)
{
    delete static_cast<PixelBufferRef*>(info);
}

QImage previewViewWrapped(const PixelBufferRef& picture, QImage::Format format)
{
    auto* kept = new PixelBufferRef(picture);
    return QImage(picture->data(), int(picture->width()), int(picture->height()), qsizetype(picture->bytesPerRow()),
                  format, previewViewReleaseBuffer, kept);
}

} // namespace

QImage PreviewView::wrap(const PixelBufferRef& picture)
{
    return previewViewWrapped(picture, QImage::Format_ARGB32_Premultiplied);
}

namespace {

QRectF previewViewFitted(const QSizeF& picture, const QRectF& bounds)
{
    QSizeF size = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                  size.height());
}

// The rounded outline within each corner square of side `square` (no less than the radius), traced
// along the curves Shapes::roundedRect draws, so the pixels it cuts are covered alike.
std::array<QPainterPath, 4> previewViewCorners(const QRectF& bounds, qreal radius, qreal square)
{
    const qreal r = radius, c = square;
    const qreal left = bounds.left(), top = bounds.top(), right = bounds.right(), bottom = bounds.bottom();
    struct Corner {
        QPointF ellipse; // the top left of the arc's ellipse
        qreal angle;
        QPointF before, arcStart, after, inner;
    };
    const std::array<Corner, 4> corners = {{
        {{left, top}, 180, {left, top + c}, {left, top + r}, {left + c, top}, {left + c, top + c}},
        {{right - 2 * r, top}, 90, {right - c, top}, {right - r, top}, {right, top + c}, {right - c, top + c}},
        {{right - 2 * r, bottom - 2 * r}, 0, {right, bottom - c}, {right, bottom - r}, {right - c, bottom},
         {right - c, bottom - c}},
        {{left, bottom - 2 * r}, 270, {left + c, bottom}, {left + r, bottom}, {left, bottom - c}, {left + c, bottom - c}},
    }};
    std::array<QPainterPath, 4> paths;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Corner& corner = corners[i];
        paths[i].moveTo(corner.before);
        paths[i].lineTo(corner.arcStart);
        paths[i].arcTo(QRectF(corner.ellipse, QSizeF(2 * r, 2 * r)), corner.angle, -90);
        paths[i].lineTo(corner.after);
        paths[i].lineTo(corner.inner);
        paths[i].closeSubpath();
    }
    return paths;
}

} // namespace

PreviewView::PreviewView(QWidget* parent)
    : QWidget(parent)
    , decoder_(this, [this](PixelBufferRef picture, bool failed) { decoded(std::move(picture), failed); })
    , conversion_(this, [this](PixelBufferRef picture, PixelBufferRef source) {
        if (!failed_) {
            put(picture, true, std::move(source)); // converted and shrunk pictures are opaque
            shaded_ = true;
        }
    })
    , body_(new PreviewBody(this, [this](QPainter& painter, const QRegion& region) { paintBody(painter, region); }))
{
    placeBody();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    updateBorder();
}

PreviewView::~PreviewView() = default;

void PreviewView::present(const PixelBufferRef& picture)
{
    if (!picture)
        return;
    recoverIfFailed();
    showPicture(picture);
}

void PreviewView::enqueue(EncodedVideoSample sample)
{
    recoverIfFailed();
    // A full queue means the decoder has fallen hopelessly behind: fail, so the next sample starts afresh.
    if (!decoder_.decode(std::move(sample)))
        failed_ = true;
}

void PreviewView::clear()
{
    decoder_.flush();
    conversion_.flush();
    failed_ = false;
    image_ = QImage();
    shown_ = {};
    source_ = {};
    requested_ = {};
    format_.reset();
    updatePicture();
}

void PreviewView::updateBorder()
{
    const qreal width = !showsBorder_ && !isRecording_ ? 0 : isRecording_ ? 2 : 1;
    const QColor colour = isRecording_ ? Palette::live() : Palette::line();
    // Owners call this at every status tick: an unchanged border repaints nothing.
    if (width == borderWidth_ && colour == borderColour_)
        return;
    borderWidth_ = width;
    borderColour_ = colour;
    border_.forget();
    placeBody(); // the corners grow to hold the border's curve
    updatePicture();
}

void PreviewView::setBackdrop(const QColor& backdrop)
{
    backdrop_ = backdrop;
    placeBody();
    updatePicture();
}

void PreviewView::setShade(int topAlpha, int bottomAlpha)
{
    shadeTop_ = topAlpha;
    shadeBottom_ = bottomAlpha;
    requested_ = {};
    convertSource();
    updatePicture();
}

PreviewConversion::Shade PreviewView::shadeFor(const QSize& drawn) const
{
    // The picture's rows as paintPicture() places them, centred in the view.
    const qreal ratio = devicePixelRatioF();
    const qreal viewRows = height() * ratio;
    const qreal top = std::round((viewRows - drawn.height()) / 2);
    auto alphaAt = [&](qreal row) {
        return int(std::lround(shadeTop_ + (shadeBottom_ - shadeTop_) * std::clamp(row / viewRows, 0.0, 1.0)));
    };
    const int strip = int(viewRows - std::round(kStripHeight * ratio) - top);
    // The strip over the corner squares is painted with the corners' curve, as ever.
    const int left = int(std::round((width() * ratio - drawn.width()) / 2));
    const int margin = std::max(0, int(std::ceil(cornerSquare() * ratio)) - left);
    return {alphaAt(top + 0.5), alphaAt(top + drawn.height() - 0.5), strip, int(std::lround(kStripOpacity * 255)),
            margin};
}

void PreviewView::paintShade(QPainter& painter) const
{
    QLinearGradient shade(0, 0, 0, 1);
    shade.setCoordinateMode(QGradient::ObjectBoundingMode);
    shade.setColorAt(0, QColor(0, 0, 0, shadeTop_));
    shade.setColorAt(1, QColor(0, 0, 0, shadeBottom_));
    painter.fillRect(rect(), shade);
}

void PreviewView::setOverlay(Overlay overlay)
{
    overlay_ = std::move(overlay);
    updatePicture();
}

void PreviewView::updateOverlay(const QRegion& area)
{
    if (!bodyCoversAll())
        update(area);
    body_->update(area);
}

void PreviewView::holdOver(QWidget* widget)
{
    held_ = widget;
    placeHeld();
}

void PreviewView::placeHeld()
{
    QWidget* parent = body_->isHidden() ? static_cast<QWidget*>(this) : body_;
    if (!held_ || held_->parentWidget() == parent)
        return;
    // The body lies over the whole view: the held widget keeps its place.
    const QRect place = held_->geometry();
    held_->setParent(parent);
    held_->setGeometry(place);
    held_->show();
}

bool PreviewView::bodyCoversAll() const
{
    return backdrop_.isValid() && !body_->isHidden();
}

void PreviewView::showPicture(const PixelBufferRef& picture)
{
    if (!format_ || !format_->matches(picture)) {
        // A format that cannot be made drops the picture; the stored one stays.
        auto format = PreviewFormat::make(picture);
        if (!format)
            return;
        format_ = std::move(format);
        ++formatsMade_;
        // A conversion of the old format still on its way must not cover the new picture.
        conversion_.flush();
        source_ = {};
    }
    if (!format_->needsConversion() && !shrinksOffTheMainThread(*picture)) {
        if (source_) {
            // A shrink still on its way must not cover this picture.
            conversion_.flush();
            source_ = {};
            requested_ = {};
        }
        put(picture, false, picture);
        return;
    }
    if (picture.get() == source_.get())
        return; // pulled again before the source delivered a new picture
    source_ = picture;
    requested_ = {};
    convertSource();
}

void PreviewView::convertSource()
{
    if (!source_ || !isVisible())
        return;
    const QSize drawn = drawnSize(*source_);
    const PreviewConversion::Shade shade = shadeFor(drawn);
    if (drawn == requested_ && shade == requestedShade_)
        return;
    requested_ = drawn;
    requestedShade_ = shade;
    ++conversionsRequested_;
    conversion_.convert(source_, std::uint32_t(drawn.width()), std::uint32_t(drawn.height()), shade);
}

QSize PreviewView::drawnSize(const PixelBuffer& picture) const
{
    // The fitted picture in device pixels, never larger than the picture itself.
    const QSizeF fitted = QSizeF(picture.width(), picture.height()).scaled(QSizeF(size()) * devicePixelRatioF(),
                                                                          Qt::KeepAspectRatio);
    return {std::clamp(int(std::lround(fitted.width())), 1, int(picture.width())),
            std::clamp(int(std::lround(fitted.height())), 1, int(picture.height()))};
}

bool PreviewView::shrinksOffTheMainThread(const PixelBuffer& picture) const
{
    return isVisible() && drawnSize(picture) != QSize(int(picture.width()), int(picture.height()));
}

void PreviewView::put(const PixelBufferRef& displayable, bool opaque, PixelBufferRef shown)
{
    shown_ = std::move(shown);
    // An opaque picture is copied as it is, not blended.
    image_ = opaque ? previewViewWrapped(displayable, QImage::Format_RGB32) : wrap(displayable);
    opaque_ = opaque;
    shaded_ = false;
    ++framesShown_;
    const auto repaint = [this](QWidget* widget) { pulled_ ? widget->update() : PreviewRefresh::request(widget); };
    if (!bodyCoversAll())
        repaint(this);
    repaint(body_);
    emit presented();
}

void PreviewView::updatePicture()
{
    // Qt repaints no opaque child for its parent's update.
    update();
    body_->update();
}

void PreviewView::showEvent(QShowEvent*)
{
    placeBody(); // the screen, and with it the pixel ratio, may have changed
    convertSource(); // pictures that arrived while hidden were not converted
}

void PreviewView::resizeEvent(QResizeEvent*)
{
    placeBody();
    convertSource();
}

void PreviewView::recoverIfFailed()
{
    if (!failed_)
        return;
    decoder_.flush();
    failed_ = false;
}

void PreviewView::decoded(PixelBufferRef picture, bool failed)
{
    if (failed) {
        // Like a failed display: nothing more is shown until the next present() or enqueue().
        failed_ = true;
        image_ = QImage();
        shown_ = {};
        updatePicture();
        return;
    }
    if (failed_)
        return;
    showPicture(picture);
}

void PreviewView::paintEvent(QPaintEvent* event)
{
    const QRectF bounds = rect();
    QPainter painter(this);
    if (body_->isHidden()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(Shapes::roundedRect(bounds, kCornerRadius));
        paintWholePicture(painter, true);
        painter.setClipping(false);
        paintBorder(painter);
    } else {
        // The body paints all but the corner squares; in them the curve cuts the picture.
        paintCorners(painter, event->region());
        painter.setClipping(false);
        paintBorderCurves(painter);
    }
    paintOverlay(painter, event->region());
}

void PreviewView::paintOverlay(QPainter& painter, const QRegion& region) const
{
    if (!overlay_)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    overlay_(painter, region);
    painter.restore();
}

void PreviewView::paintCorners(QPainter& painter, const QRegion& region) const
{
    // A corner at a time, each clipped to its square first: under one clip along all four curves
    // Qt walked every row of the picture between them.
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QPainterPath& corner : cornerPaths_) {
        const QRect square = corner.boundingRect().toAlignedRect();
        if (!region.intersects(square))
            continue;
        painter.save();
        painter.setClipRect(square, Qt::IntersectClip);
        painter.setClipPath(corner, Qt::IntersectClip);
        paintPicture(painter, true);
        painter.restore();
    }
}

void PreviewView::paintBorderCurves(QPainter& painter)
{
    // Stroked once per size and border and copied from then on.
    if (borderWidth_ > 0)
        border_.paint(painter, *this, cornerSquares_, [this](QPainter& stroke) {
            stroke.setRenderHint(QPainter::Antialiasing);
            paintBorder(stroke);
        });
}

void PreviewView::paintBody(QPainter& painter, const QRegion& region)
{
    // The body lies on whole pixels (placeBody()): the picture is copied without antialiasing, and
    // cut along the curve only where the repaint reaches a corner.
    paintWholePicture(painter, false);
    if (bodyCoversAll() && region.intersects(cornerSquares_)) {
        // The corner squares as the view would paint them over its parent.
        painter.save();
        for (const QRect& square : cornerSquares_)
            painter.fillRect(square, backdrop_);
        paintCorners(painter, region);
        painter.restore();
        paintBorderCurves(painter);
    }
    if (borderWidth_ > 0) {
        // Between the corner squares the border is straight and covers whole pixels: filled, not
        // stroked.
        const qreal width = borderLineWidth();
        const qreal square = cornerSquare();
        const QRectF bounds = rect();
        const qreal across = bounds.width() - 2 * square, down = bounds.height() - 2 * square;
        for (const QRectF& edge :
             {QRectF(square, 0, across, width), QRectF(square, bounds.height() - width, across, width),
              QRectF(0, square, width, down), QRectF(bounds.width() - width, square, width, down)})
            painter.fillRect(edge, borderColour_);
    }
    paintOverlay(painter, region);
}

void PreviewView::paintBorder(QPainter& painter) const
{
    if (borderWidth_ <= 0)
        return;
    const qreal width = borderLineWidth();
    painter.setPen(QPen(borderColour_, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(rect(), width), kCornerRadius));
}

qreal PreviewView::cornerRadius() const
{
    return std::min({kCornerRadius, width() / 2.0, height() / 2.0});
}

qreal PreviewView::borderLineWidth() const
{
    const qreal ratio = devicePixelRatioF();
    return std::round(borderWidth_ * ratio) / ratio;
}

int PreviewView::cornerSquare() const
{
    // The border's curve, and the pixel where it meets the straight stroke, lie within.
    const int square = int(cornerRadius()) + 2 * int(std::ceil(borderLineWidth()));
    return std::min({square, width() / 2, height() / 2});
}

void PreviewView::placeBody()
{
    // Whole pixels only: elsewhere the straight edges cut pixels too, and the view paints it all.
    const qreal ratio = devicePixelRatioF();
    const qreal radius = cornerRadius();
    if (ratio != std::round(ratio) || radius != std::round(radius)) {
        body_->hide();
        placeHeld();
        return;
    }
    body_->follow(backdrop_.isValid() ? 0 : cornerSquare());
    cornerSquares_ = QRegion(rect()).subtracted(body_->bodyRegion(cornerSquare()));
    cornerPaths_ = previewViewCorners(rect(), cornerRadius(), cornerSquare());
    body_->show();
    placeHeld();
}

void PreviewView::paintWholePicture(QPainter& painter, bool blackUnderneath)
{
    paintPicture(painter, blackUnderneath);
    if (!image_.isNull())
        framesPainted_ = framesShown_;
}

void PreviewView::paintPicture(QPainter& painter, bool blackUnderneath) const
{
    const QRectF bounds = rect();
    const qreal ratio = devicePixelRatioF();
    if (image_.isNull()) {
        painter.fillRect(bounds, Qt::black);
    } else {
        const QRectF fitted = previewViewFitted(image_.size(), bounds);
        if (QSizeF(image_.size()) == (fitted.size() * ratio).toSize().toSizeF()) {
            // Converted for this size: copied pixel for pixel from a whole device pixel, not resampled.
            const QPointF corner(std::round(fitted.x() * ratio) / ratio, std::round(fitted.y() * ratio) / ratio);
            const QRectF placed(corner, QSizeF(image_.size()) / ratio);
            // Black only around an opaque picture, unless a curve's partly covered pixels need it
            // under the picture as well.
            if (blackUnderneath || !opaque_ || placed != QRectF(placed.toAlignedRect())) {
                painter.fillRect(bounds, Qt::black);
            } else {
                for (const QRect& bar : QRegion(rect()).subtracted(placed.toAlignedRect()))
                    painter.fillRect(bar, Qt::black);
            }
            painter.drawImage(placed, image_);
        } else {
            painter.fillRect(bounds, Qt::black);
            // Resampled to a place that may cut pixels at its edges.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.drawImage(fitted, image_);
        }
    }
    // The strip's top edge on a whole device pixel, so it stays sharp at any scale.
    const qreal strip = std::round(kStripHeight * ratio) / ratio;
    QColor shade(Qt::black);
    shade.setAlphaF(float(kStripOpacity));
    const QRectF stripped(bounds.left(), bounds.bottom() - strip, bounds.width(), strip);
    if (shaded_) {
        // A converted picture has the strip and shade dealt in, but for the corner squares' columns;
        // around it lies black.
        const qreal square = cornerSquare();
        painter.fillRect(stripped.adjusted(0, 0, square - stripped.width(), 0), shade);
        painter.fillRect(stripped.adjusted(stripped.width() - square, 0, 0, 0), shade);
        return;
    }
    painter.fillRect(stripped, shade);
    if (hasShade() && !image_.isNull())
        paintShade(painter);
}

} // namespace palomir
