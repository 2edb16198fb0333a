#include "UI/Design/Palette.h"
#include "UI/Design/Style.h"

#include "PixelTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>

#include <gtest/gtest.h>

namespace palomir {
namespace {

using test::colourDistance;
using test::grabbed;

TEST(Style, FusionWithTheDarkPaletteRoles)
{
    Style::apply(*qApp);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    // The sheet wraps the style it was given; without the sheet that style shows by name.
    qApp->setStyleSheet(QString());
    EXPECT_EQ(QApplication::style()->name(), "fusion");
    const QPalette palette = QApplication::palette();
    struct Case {
        QPalette::ColorRole role;
        const char* name;
        QColor colour;
    };
    const Case cases[] = {
        { QPalette::Window, "Window", Palette::background() },
        { QPalette::Base, "Base", Palette::inputSurface() },
        { QPalette::Text, "Text", Palette::text() },
        { QPalette::WindowText, "WindowText", Palette::text() },
        { QPalette::Button, "Button", Palette::panel() },
        { QPalette::Highlight, "Highlight", Palette::accent() },
        { QPalette::HighlightedText, "HighlightedText", Palette::onAccent() },
        { QPalette::PlaceholderText, "PlaceholderText", Palette::faint() },
        { QPalette::ToolTipBase, "ToolTipBase", Palette::panel() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(palette.color(QPalette::Active, c.role), c.colour) << c.name;
}

TEST(Style, AFieldGetsTheBodyFontInputSurfaceAndALineStrongOutline)
{
    Style::apply(*qApp);
    QWidget page;
    page.setAutoFillBackground(true);
    auto* field = new QLineEdit(QStringLiteral("Studio A"), &page);
    auto* plain = new QLineEdit(QStringLiteral("Studio A"), &page);
    auto* notes = new QPlainTextEdit(&page);
    palomirField(field);
    palomirField(notes);
    for (QWidget* edit : { static_cast<QWidget*>(field), static_cast<QWidget*>(notes) }) {
        EXPECT_TRUE(edit->property("palomirField").toBool());
        EXPECT_EQ(edit->font().pixelSize(), 14);
        EXPECT_EQ(QFontInfo(edit->font()).family(), "Inter");
    }
    field->setGeometry(0, 0, 200, field->sizeHint().height());
    plain->setGeometry(0, 60, 200, field->sizeHint().height());
    // Body text (about 17 high) with 8 above and below inside a 1-point outline.
    EXPECT_GE(field->sizeHint().height(), 8 + 8 + 2 + 16);

    const QImage image = grabbed(page);
    const int middle = field->height() / 2;
    EXPECT_EQ(image.pixelColor(100, 0), Palette::lineStrong());
    EXPECT_EQ(image.pixelColor(0, middle), Palette::lineStrong());
    EXPECT_EQ(image.pixelColor(195, middle), Palette::inputSurface());
    EXPECT_GT(colourDistance(image.pixelColor(100, 60), Palette::lineStrong()), 3);
    // Radius 8: the very corner is the page behind the field.
    EXPECT_EQ(image.pixelColor(0, 0), Palette::background());
}

// A control the page locks must look locked: the sheet's own colours would otherwise draw it as
// though it could still be changed.
TEST(Style, DisabledStockControlsAreDimmed)
{
    Style::apply(*qApp);
    QWidget page;
    page.setAutoFillBackground(true);
    QCheckBox* boxes[2];
    QComboBox* combos[2];
    for (int i = 0; i < 2; ++i) {
        boxes[i] = new QCheckBox(QStringLiteral("Include programme sound"), &page);
        boxes[i]->setChecked(true);
        boxes[i]->setGeometry(0, i * 40, 240, 30);
        combos[i] = new QComboBox(&page);
        combos[i]->addItem(QStringLiteral("ProRes 422"));
        combos[i]->setGeometry(0, 100 + i * 50, 200, 36);
    }
    boxes[1]->setEnabled(false);
    combos[1]->setEnabled(false);

    const QImage image = grabbed(page);
    auto indicatorCentre = [&](const QCheckBox* box) {
        const int y = box->y() + box->height() / 2;
        return image.pixelColor(box->x() + 8 + 1, y);
    };
    EXPECT_EQ(indicatorCentre(boxes[0]), Palette::accent());
    EXPECT_EQ(indicatorCentre(boxes[1]), Palette::lineStrong());
    auto topEdge = [&](const QComboBox* combo) { return image.pixelColor(combo->x() + 100, combo->y()); };
    EXPECT_EQ(topEdge(combos[0]), Palette::lineStrong());
    EXPECT_EQ(topEdge(combos[1]), Palette::line());
    // The label's strokes: text colour where enabled, none of it where disabled.
    auto drawsInTextColour = [&](const QWidget* control) {
        for (int y = control->y(); y < control->y() + control->height(); ++y)
            for (int x = control->x(); x < control->x() + control->width(); ++x)
                if (colourDistance(image.pixelColor(x, y), Palette::text()) < 24)
                    return true;
        return false;
    };
    EXPECT_TRUE(drawsInTextColour(boxes[0]));
    EXPECT_FALSE(drawsInTextColour(boxes[1]));
    EXPECT_TRUE(drawsInTextColour(combos[0]));
    EXPECT_FALSE(drawsInTextColour(combos[1]));
}

} // namespace
} // namespace palomir
