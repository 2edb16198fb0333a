#include "UI/Design/Palette.h"
#include "UI/Design/Style.h"

#include "TestSupport/UI/PixelTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace palomir {
namespace {

using test::colourDistance;
using test::grabbed;

TEST(Style, FusionWithTheDarkPaletteRoles)
{
    Style::apply(*qApp);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    // The sheet wraps the style it was given: Fusion, with the design's own check box.
    qApp->setStyleSheet(QString());
    const auto* style = qobject_cast<const QProxyStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name(), "fusion");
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

// Where a check box draws its indicator, in its parent's coordinates.
QRect indicator(const QCheckBox& box)
{
    QStyleOptionButton option;
    option.initFrom(&box);
    option.text = box.text();
    return box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box).translated(box.pos());
}

// A ticked box shows its tick, and a box the page locks still tells ticked from unticked: a locked
// "Include programme sound" during a recording must read as on.
TEST(Style, ACheckBoxDrawsItsTickAndStaysTickedWhenDisabled)
{
    Style::apply(*qApp);
    QWidget page;
    page.setAutoFillBackground(true);
    struct Case {
        const char* name;
        bool ticked;
        bool enabled;
        QColor fill;
        std::optional<QColor> tick;
    };
    const Case cases[] = {
        {"ticked", true, true, Palette::accent(), Palette::onAccent()},
        {"unticked", false, true, Palette::inputSurface(), std::nullopt},
        {"ticked, disabled", true, false, Palette::elevated(), Palette::muted()},
        {"unticked, disabled", false, false, Palette::inputSurface(), std::nullopt},
    };
    std::vector<QCheckBox*> boxes;
    for (const Case& c : cases) {
        auto* box = new QCheckBox(QStringLiteral("Record embedded audio"), &page);
        box->setChecked(c.ticked);
        box->setEnabled(c.enabled);
        box->setGeometry(0, int(boxes.size()) * 30, 240, 26);
        boxes.push_back(box);
    }
    const QImage image = grabbed(page);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QRect box = indicator(*boxes[i]);
        ASSERT_GE(box.width(), 14);
        // Inside the corner radius and clear of the tick: the fill.
        EXPECT_EQ(image.pixelColor(box.topLeft() + QPoint(4, 4)), c.fill);
        const QImage inside = image.copy(box);
        if (c.tick)
            EXPECT_TRUE(test::containsColour(inside, *c.tick, 8)) << "the tick is drawn";
        else
            EXPECT_FALSE(test::containsColour(inside, Palette::accent(), 24)
                         || test::containsColour(inside, Palette::muted(), 24));
    }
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
        boxes[i]->setGeometry(0, i * 40, 240, 30);
        combos[i] = new QComboBox(&page);
        combos[i]->addItem(QStringLiteral("ProRes 422"));
        combos[i]->setGeometry(0, 100 + i * 50, 200, 36);
    }
    boxes[1]->setEnabled(false);
    combos[1]->setEnabled(false);

    const QImage image = grabbed(page);
    EXPECT_EQ(image.pixelColor(indicator(*boxes[0]).topLeft() + QPoint(0, 8)), Palette::lineStrong());
    EXPECT_EQ(image.pixelColor(indicator(*boxes[1]).topLeft() + QPoint(0, 8)), Palette::line());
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
