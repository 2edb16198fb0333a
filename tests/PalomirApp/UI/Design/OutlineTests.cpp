#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"
#include "UI/Recording/TileOverlay.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace palomir {
namespace {

// A picture-like fill, different at every pixel, so a side painted one pixel off shows.
QImage outlineTestPicture(const QSize& size)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    return picture;
}

// The picture with `widget` painted over it, as it paints over a live picture.
QImage outlineTestPaintedOver(QWidget& widget)
{
    QImage painted = outlineTestPicture(widget.size());
    widget.render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
    return painted;
}

// The picture with `stroke` drawn once on a transparent picture and copied whole over it, as the
// outlines were painted before their sides were filled.
QImage outlineTestStrokedOver(const QSize& size, const std::function<void(QPainter&)>& stroke)
{
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        stroke(painter);
    }
    QImage expected = outlineTestPicture(size);
    QPainter(&expected).drawImage(0, 0, drawn);
    return expected;
}

// Pixels of `region` where the two images differ.
int outlineTestDifferences(const QImage& painted, const QImage& expected, const QRegion& region)
{
    int differences = 0;
    for (const QRect& part : region)
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                differences += painted.pixel(x, y) != expected.pixel(x, y);
    return differences;
}

// An outline over a picture fills its straight sides and copies only its corners from the stroke it
// keeps: along the sides and round the corners it paints the pixels the whole stroke copied did.
TEST(FrameOutlineOverAPicture, PaintsWhatTheWholeStrokeDidOnSidesAndCorners)
{
    struct Case {
        qreal radius;
        qreal width;
        QColor colour;
    };
    for (const Case& c : {Case {14, 2, Palette::live()}, Case {8, 1, Palette::line()}, Case {4, 1, Palette::ok()},
                          Case {10, 2, QColor(255, 255, 255, 90)}}) {
        QWidget framed;
        framed.resize(241, 137);
        auto* outline = new FrameOutline(&framed, c.radius);
        outline->setStroke(c.colour, c.width);
        const QImage painted = outlineTestPaintedOver(*outline);
        const QImage expected = outlineTestStrokedOver(framed.size(), [&](QPainter& painter) {
            FrameOutline::stroke(painter, framed.rect(), c.radius, c.colour, c.width);
        });
        EXPECT_EQ(outlineTestDifferences(painted, expected, framed.rect()), 0) << c.radius << " " << c.width;
    }
}

// A recording tile's outline (1 wide, 2 while recording) and its selection ring inside it look as
// they did when the whole of both was copied over the picture.
TEST(TileOverlayOverAPicture, PaintsWhatTheWholeOutlineAndRingDidOnSidesAndCorners)
{
    const TileOverlay::Measures measures {14, 2, 2, 10, 7};
    for (const bool recording : {false, true})
        for (const bool selected : {false, true}) {
            QWidget tile;
            tile.resize(320, 200);
            auto* overlay = new TileOverlay(measures, 0, &tile);
            overlay->setGeometry(tile.rect());
            // The tags sit clear of the corner squares.
            overlay->setPictureRect(tile.rect().adjusted(20, 20, -20, -20));
            overlay->setRecording(recording);
            overlay->setSelected(selected);
            const QImage painted = outlineTestPaintedOver(*overlay);
            const qreal width = overlay->outlineWidth();
            const QImage expected = outlineTestStrokedOver(tile.size(), [&](QPainter& painter) {
                const QRectF area = tile.rect();
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(overlay->outlineColour(), width));
                painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(area, width), measures.radius - width / 2));
                if (selected) {
                    const QRectF ring = area.adjusted(2, 2, -2, -2);
                    painter.setPen(QPen(Palette::accent(), measures.ringWidth));
                    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(ring, 2), measures.radius - 2 - 1));
                }
            });
            // The band along the edge and the corner squares, where the curves run.
            const QRegion band = Shapes::outlineRegion(tile.rect(), 6, 19);
            EXPECT_EQ(outlineTestDifferences(painted, expected, band), 0) << recording << selected;
        }
}

} // namespace
} // namespace palomir
