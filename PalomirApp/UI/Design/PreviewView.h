#pragma once

#include "Core/FramePresenter.h"
#include "Media/EncodedVideoSample.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "UI/Design/PaintCache.h"
#include "UI/Design/PreviewConversion.h"
#include "UI/Design/PreviewFormat.h"
#include "UI/Design/PreviewSampleDecoder.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QPainter;
class QRegion;

namespace palomir {

class PreviewBody;

// The one video surface: shows the newest picture at the next display refresh (a pulled view at
// once), fitted with black bars on a black rounded background, with a dark strip along the bottom
// and a border that turns red while the source records. 4:2:2 capture pictures, and BGRA ones
// larger than they are drawn, are converted off the main thread to the size they are drawn at, and
// only while the view is visible; other BGRA pictures are painted straight from their buffers,
// never copied. Nothing is queued. All but the corners is painted by an opaque child, so a new
// picture repaints nothing behind the view but those. Main thread only.
class PreviewView : public QWidget, public FramePresenter {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 4;
    static constexpr qreal kStripHeight = 18;
    static constexpr qreal kStripOpacity = 0.55;

    explicit PreviewView(QWidget* parent = nullptr);
    ~PreviewView() override;

    // A QImage over the picture's own BGRA bytes, never a copy; it holds a reference to the
    // picture until it is destroyed.
    static QImage wrap(const PixelBufferRef& picture);

    // Shows the picture: a BGRA one at once, a 4:2:2 one once converted (the same picture handed
    // over again is not converted again). None changes nothing.
    void present(const PixelBufferRef& picture) override;
    // Hands a compressed sample to the view's decoder, which shows its picture when decoded.
    void enqueue(EncodedVideoSample sample);
    // Removes the picture shown, drops samples not yet decoded and forgets the format.
    void clear();

    // The owner sets these, then calls updateBorder().
    void setRecording(bool recording) { isRecording_ = recording; }
    void setShowsBorder(bool shows) { showsBorder_ = shows; }
    bool isRecording() const { return isRecording_; }
    bool showsBorder() const { return showsBorder_; }
    void updateBorder();
    // The solid colour the view lies on, where its parent shows through the rounded corners. With
    // one the view paints its corners itself over it, so a new picture repaints nothing but the
    // view's body; none (the default) leaves the corners to the parent.
    void setBackdrop(const QColor& backdrop);

    // A pulled view (the default is not) repaints in the turn its picture comes in, not at the
    // shared refresh: pulls on one tick have their pictures handed back in one call, so they are
    // painted together anyway, and waiting would only wake the main thread once more per tick.
    void setPulled(bool pulled) { pulled_ = pulled; }

    // Darkens the picture as black from `topAlpha` at the view's top edge to `bottomAlpha` at its
    // bottom would: on the pool, as a picture is converted, else as it is painted.
    void setShade(int topAlpha, int bottomAlpha);

    // What the owner draws over the picture, in the view's coordinates, within the region being
    // painted. It is drawn in the picture's own paint: a widget over the picture would be repainted
    // with every picture. The owner keeps it cheap (a cached picture, copied) and calls
    // updateOverlay() where it changes.
    using Overlay = std::function<void(QPainter& painter, const QRegion& region)>;
    void setOverlay(Overlay overlay);
    // Repaints `area` of the view, where its overlay changed.
    void updateOverlay(const QRegion& area);
    // Takes `widget`, which lies over the picture in the view's coordinates, as a child of the
    // picture's body: Qt paints an opaque widget alone only when no translucent sibling lies above
    // it, so held as a sibling over the view it sent each new picture through a repaint of the
    // whole window behind it.
    void holdOver(QWidget* widget);

    // The border as drawn: 0, 1 or 2 points.
    qreal borderWidth() const { return borderWidth_; }
    QColor borderColour() const { return borderColour_; }
    // The format pictures are shown with, made once per size and pixel format; none after clear().
    const PreviewFormat* format() const { return format_.get(); }
    // Formats made so far (one per change of picture format, and after each clear()).
    std::uint64_t formatsMade() const { return formatsMade_; }
    // Pictures put on show so far, from present(), its conversions and the decoder; clear() keeps
    // the count.
    std::uint64_t framesShown() const { return framesShown_; }
    // The count framesShown() had when a paint last drew the picture (0 until one has): a picture put
    // on show waits for the next refresh to reach the screen.
    std::uint64_t framesPainted() const { return framesPainted_; }
    // Pictures sent for conversion so far: one per new picture while visible, and again after a
    // resize or when shown with a picture that arrived while hidden.
    std::uint64_t conversionsRequested() const { return conversionsRequested_; }
    // A sample failed to decode; the next present() or enqueue() recovers.
    bool hasFailed() const { return failed_; }
    const QImage& image() const { return image_; }
    // The picture on show as it was handed over (a converted one's source); none after clear().
    const PixelBufferRef& shownPicture() const { return shown_; }

signals:
    // A picture is on show (from present() or from the decoder).
    void presented();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPicture(const PixelBufferRef& picture);
    // Asks for the picture held at the size it is drawn at, unless hidden or already asked.
    void convertSource();
    // The size `picture` is drawn at, in device pixels: fitted, never larger than the picture.
    QSize drawnSize(const PixelBuffer& picture) const;
    // A BGRA picture larger than drawn is shrunk on the pool while the view is visible, so the
    // main thread never resamples it as it paints.
    bool shrinksOffTheMainThread(const PixelBuffer& picture) const;
    // `opaque`: every pixel of the picture is opaque, as converted capture pictures are. `shown`: the
    // picture handed over that `displayable` was made from.
    void put(const PixelBufferRef& displayable, bool opaque, PixelBufferRef shown);
    bool hasShade() const { return shadeTop_ != 0 || shadeBottom_ != 0; }
    // The shade of a picture converted to `drawn` device pixels, where it is placed in the view.
    PreviewConversion::Shade shadeFor(const QSize& drawn) const;
    // The shade painted over the view, for a picture not darkened as converted.
    void paintShade(QPainter& painter) const;
    // The body covers the corners too, painting them over the backdrop.
    bool bodyCoversAll() const;
    // The picture within the corner squares `region` reaches, cut by the rounded curve.
    void paintCorners(QPainter& painter, const QRegion& region) const;
    // The border's curves over the corner squares.
    void paintBorderCurves(QPainter& painter);
    // The black, the picture and the strip, within the painter's clip.
    void paintPicture(QPainter& painter, bool blackUnderneath) const;
    // paintPicture for the whole view (not its corners alone), noting that the picture was painted.
    void paintWholePicture(QPainter& painter, bool blackUnderneath);
    // What the body child covers: the picture and the border.
    void paintBody(QPainter& painter, const QRegion& region);
    void paintOverlay(QPainter& painter, const QRegion& region) const;
    // The whole border, within the painter's clip.
    void paintBorder(QPainter& painter) const;
    qreal cornerRadius() const;
    // The border's width on whole device pixels.
    qreal borderLineWidth() const;
    // The side of the corner squares the view paints itself, in points.
    int cornerSquare() const;
    // The body covers the view but for its corners, or is hidden when those are not whole pixels.
    void placeBody();
    // Puts the widget held over the picture in the body, or in the view while the body is hidden.
    void placeHeld();
    // Repaints the view and its body at once.
    void updatePicture();
    void recoverIfFailed();
    void decoded(PixelBufferRef picture, bool failed);

    std::unique_ptr<PreviewFormat> format_;
    std::uint64_t formatsMade_ = 0;
    std::uint64_t framesShown_ = 0;
    std::uint64_t framesPainted_ = 0;
    std::uint64_t conversionsRequested_ = 0;
    QImage image_; // wraps the buffer shown, which it keeps alive
    PixelBufferRef shown_;
    PixelBufferRef source_; // the newest 4:2:2 picture, kept to convert again when shown or resized
    QSize requested_;       // the size source_ was last sent for conversion at; empty when not sent
    PreviewConversion::Shade requestedShade_;
    bool isRecording_ = false;
    bool showsBorder_ = true;
    bool pulled_ = false;
    bool failed_ = false;
    bool opaque_ = false; // image_ has no translucent pixel
    bool shaded_ = false; // image_ was darkened as converted
    int shadeTop_ = 0;
    int shadeBottom_ = 0;
    qreal borderWidth_ = 0;
    QColor borderColour_;
    QColor backdrop_; // none: the parent shows through the corners
    Overlay overlay_;
    QPointer<QWidget> held_; // lies over the picture
    PreviewSampleDecoder decoder_;
    PreviewConversion conversion_;
    PreviewBody* body_;
    PaintCache border_; // the border's stroke, copied over the corner squares
    QRegion cornerSquares_;
    std::array<QPainterPath, 4> cornerPaths_; // the picture's part of each corner square, within the curve
};

} // namespace palomir
