/*
 * Checks how the primary and ghost buttons paint, measure and react, mostly by reading single
 * pixels back from a grabbed image. Mounted puts a button on a black parent of the same size, so
 * image coordinates are also button coordinates and a faded button shows as a darker colour.
 * Samples are taken at padding() and near the edges, away from the label, where only the fill or
 * the outline is painted. Pressed looks are grabbed between a mouse press and its release, since
 * they last no longer than that.
 */
#include "UI/Design/Font.h"
#include "UI/Design/PalomirButton.h"

#include "TestSupport/UI/PixelTestSupport.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace palomir {
namespace {

using test::blended;
using test::colourDistance;
using test::containsColour;
using test::grabbed;

const QColor kFill(100, 150, 200);

// A button on an opaque black parent, so what it shows (opacity included) can be read back.
struct Mounted {
    QWidget parent;
    PalomirButton* button;

    explicit Mounted(PalomirButtonStyle style, const QString& text = QStringLiteral("Start recording"))
    {
        parent.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::black);
        parent.setPalette(palette);
        button = new PalomirButton(text, std::move(style), &parent);
        // The size has to come first, as the parent copies it on the next line. The parent also
        // owns the button and deletes it.
        button->resize(button->sizeHint());
        parent.resize(button->size());
    }
    QImage image() { return grabbed(parent); }
    // A point inside the rounded shape and clear of the centred label.
    QPoint padding() const { return { 14, 4 }; }
};

// Gives the expected gradient colour at a point by projecting it onto the diagonal from the top
// left to the bottom right corner. In a 100 by 40 rectangle the point (50, 20) gives (5000 + 800)
// / (10000 + 1600) = 0.5, an even mix. The share t belongs to the first colour, so the top left
// corner is accentGradientStart and the bottom right one is accentSecondary.
QColor gradientAt(const QRectF& rect, const QPointF& point)
{
    const QPointF diagonal = rect.bottomRight() - rect.topLeft();
    const QPointF offset = point - rect.topLeft();
    const qreal t = (offset.x() * diagonal.x() + offset.y() * diagonal.y())
        / (diagonal.x() * diagonal.x() + diagonal.y() * diagonal.y());
    return blended(Palette::accentSecondary(), QColor::fromRgb(Palette::Rgb::accentGradientStart), t);
}

TEST(PalomirButton, PrimaryPaintsTheAccentGradientCornerToCornerWithAnOnAccentLabel)
{
    Mounted mounted(PalomirPrimaryButtonStyle {});
    const QImage image = mounted.image();
    // As a QRectF the area ends at the true right and bottom edges, whereas QRect::bottomRight()
    // lies one pixel short. The half pixel added to the points below likewise moves them to pixel
    // centres.
    const QRectF area = mounted.button->rect();
    for (const QPoint point : { QPoint(14, 4), QPoint(image.width() - 15, image.height() - 5), QPoint(image.width() / 2, 3) })
        EXPECT_LE(colourDistance(image.pixelColor(point), gradientAt(area, QPointF(point) + QPointF(0.5, 0.5))), 3)
            << point.x() << "," << point.y();
    EXPECT_TRUE(containsColour(image, Palette::onAccent(), 12));
}

TEST(PalomirButton, PrimaryWithAFillPaintsItFlat)
{
    Mounted mounted(PalomirPrimaryButtonStyle { false, kFill });
    const QImage image = mounted.image();
    // These are the points of the gradient test, far enough apart that a gradient could not match
    // one colour exactly at all three.
    for (const QPoint point : { QPoint(14, 4), QPoint(image.width() - 15, image.height() - 5), QPoint(image.width() / 2, 3) })
        EXPECT_EQ(image.pixelColor(point), kFill) << point.x() << "," << point.y();
    EXPECT_TRUE(containsColour(image, Palette::onAccent(), 12));
}

TEST(PalomirButton, GhostIsOutlinedInLineStrongAndFillsElevatedOnlyWhilePressed)
{
    Mounted mounted(PalomirGhostButtonStyle { false, Palette::warn() });
    const QImage rest = mounted.image();
    // Row 0 and the last row are the outline itself; the middle column keeps clear of the rounded
    // corners.
    EXPECT_EQ(rest.pixelColor(rest.width() / 2, 0), Palette::lineStrong());
    EXPECT_EQ(rest.pixelColor(rest.width() / 2, rest.height() - 1), Palette::lineStrong());
    EXPECT_EQ(rest.pixelColor(mounted.padding()), Palette::panel());
    EXPECT_TRUE(containsColour(rest, Palette::warn(), 12));

    QTest::mousePress(mounted.button, Qt::LeftButton, {}, mounted.padding());
    // Must be grabbed before the release, which ends the pressed look.
    const QImage pressed = mounted.image();
    QTest::mouseRelease(mounted.button, Qt::LeftButton, {}, mounted.padding());
    EXPECT_EQ(pressed.pixelColor(mounted.padding()), Palette::elevated());
    EXPECT_EQ(pressed.pixelColor(pressed.width() / 2, 0), Palette::lineStrong());
}

TEST(PalomirButton, PrimaryLosesSixHundredthsOfEachComponentWhilePressed)
{
    Mounted mounted(PalomirPrimaryButtonStyle { true, kFill });
    QTest::mousePress(mounted.button, Qt::LeftButton, {}, mounted.padding());
    const QColor pressed = mounted.image().pixelColor(mounted.padding());
    QTest::mouseRelease(mounted.button, Qt::LeftButton, {}, mounted.padding());
    // Six hundredths of the full 255 is 15.3, taken off each component alike. Scaling each one by
    // 0.94 would give 94, 141 and 188 instead of 85, 135 and 185.
    const QColor expected(100 - 15, 150 - 15, 200 - 15);
    EXPECT_LE(colourDistance(pressed, expected), 1);
    EXPECT_EQ(mounted.image().pixelColor(mounted.padding()), kFill);
}

TEST(PalomirButton, DisabledKeepsItsColoursAtAThirdOfOpacity)
{
    struct Case {
        const char* name;
        PalomirButtonStyle style;
        QColor fill;
    };
    const Case cases[] = {
        { "primary", PalomirPrimaryButtonStyle { false, kFill }, kFill },
        { "ghost", PalomirGhostButtonStyle {}, Palette::panel() },
    };
    for (const Case& c : cases) {
        Mounted mounted(c.style);
        mounted.button->setEnabled(false);
        const QImage image = mounted.image();
        // At 0.35 over black, kFill comes out near (35, 53, 70).
        EXPECT_LE(colourDistance(image.pixelColor(mounted.padding()), blended(c.fill, Qt::black, 0.35)), 1) << c.name;
    }
    Mounted ghost(PalomirGhostButtonStyle {});
    ghost.button->setEnabled(false);
    const QImage image = ghost.image();
    // The outline has to fade together with the fill, so the edge is sampled as well.
    EXPECT_LE(colourDistance(image.pixelColor(image.width() / 2, 0), blended(Palette::lineStrong(), Qt::black, 0.35)), 1);
}

TEST(PalomirButton, AClickInThePaddingAwayFromTheLabelTriggers)
{
    for (const PalomirButtonStyle& style : { PalomirButtonStyle(PalomirPrimaryButtonStyle {}),
             PalomirButtonStyle(PalomirGhostButtonStyle { true, Palette::text() }) }) {
        Mounted mounted(style, QStringLiteral("Go"));
        QSignalSpy clicked(mounted.button, &QAbstractButton::clicked);
        const QSize size = mounted.button->size();
        // One click lands 3 pixels from the left edge and the next 2 pixels from the top. Both are
        // inside the smallest padding, 15 by 9 for a compact button, so neither touches the label.
        QTest::mouseClick(mounted.button, Qt::LeftButton, {}, QPoint(3, size.height() / 2));
        QTest::mouseClick(mounted.button, Qt::LeftButton, {}, QPoint(size.width() / 2, 2));
        EXPECT_EQ(clicked.count(), 2);
    }
}

TEST(PalomirButton, CompactAndRegularDifferOnlyInFontSizePaddingAndRadius)
{
    const QString label = QStringLiteral("Add camera");
    for (const bool primary : { true, false }) {
        const auto style = [primary](bool compact) {
            return primary ? PalomirButtonStyle(PalomirPrimaryButtonStyle { compact, std::nullopt })
                           : PalomirButtonStyle(PalomirGhostButtonStyle { compact, Palette::text() });
        };
        PalomirButton compact(label, style(true));
        PalomirButton regular(label, style(false));
        EXPECT_EQ(compact.font().pixelSize(), 13);
        EXPECT_EQ(regular.font().pixelSize(), 14);
        // The weight depends on the variant alone: bold for primary and semibold for ghost,
        // whether compact or not.
        EXPECT_EQ(compact.font().weight(), primary ? Font::bold : Font::semibold);
        EXPECT_EQ(compact.font().weight(), regular.font().weight());
        // QFontInfo tells which family was really found, while QFont would just return the one
        // asked for.
        EXPECT_EQ(QFontInfo(compact.font()).family(), "Inter");
        EXPECT_EQ(QFontInfo(regular.font()).family(), "Inter");
        for (const auto& [button, padH, padV] : { std::tuple { &compact, 15, 9 }, std::tuple { &regular, 22, 13 } }) {
            // Measured with the button's own font, because the sizes differ: the hint is the bare
            // text plus the padding on both sides.
            const QFontMetrics metrics(button->font());
            EXPECT_EQ(button->sizeHint(),
                QSize(metrics.horizontalAdvance(label) + 2 * padH, metrics.height() + 2 * padV));
        }
    }
    EXPECT_EQ(PalomirButton::metrics(true).radius, 9);
    EXPECT_EQ(PalomirButton::metrics(false).radius, 11);
    // The radius shows: the compact corner is covered one pixel nearer the corner than the regular.
    Mounted compact(PalomirPrimaryButtonStyle { true, kFill });
    Mounted regular(PalomirPrimaryButtonStyle { false, kFill });
    // The centre of pixel (2, 2) is 6.5 * 1.414 = 9.2 from the centre of a corner of radius 9, so
    // the edge still covers part of it. With radius 11 the distance is 8.5 * 1.414 = 12.0, which
    // leaves the pixel black.
    EXPECT_GT(compact.image().pixelColor(2, 2).red(), regular.image().pixelColor(2, 2).red());
}

TEST(PalomirButton, HoverChangesNothingAndSetVariantSwitchesTheLook)
{
    Mounted mounted(PalomirPrimaryButtonStyle {});
    mounted.parent.show();
    const QImage before = mounted.image();
    QTest::mouseMove(mounted.button, mounted.padding());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(mounted.button, &enter);
    EXPECT_EQ(mounted.image(), before);

    mounted.button->setVariant(PalomirGhostButtonStyle {});
    EXPECT_EQ(mounted.image().pixelColor(mounted.padding()), Palette::panel());
    // A change of variant must renew the font too, since the primary look it started with is bold.
    EXPECT_EQ(mounted.button->font().weight(), Font::semibold);
}

} // namespace
} // namespace palomir
