/*
 * Checks the look that Style::apply gives the application, first through its style and palette,
 * then by drawing real controls and reading pixels. Every test starts by applying the style to the
 * shared qApp. That call can't be left to an earlier test, because the first one removes the style
 * sheet again. The drawing tests place their controls by hand on a bare page and take one image of
 * it with grabbed. They then read that image at points worked out from the controls' positions, so
 * moving a control or changing its size also moves what is sampled.
 */
#include "UI/Design/Palette.h"
#include "UI/Design/Style.h"

#include "TestSupport/UI/PixelTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace palomir {
namespace {

using test::colourDistance;
using test::grabbed;

// Looks at the application's style and palette directly, with no widget drawn, so a failure here
// points at Style::apply and not at one control's rules in the sheet.
TEST(Style, FusionWithTheDarkPaletteRoles)
{
    Style::apply(*qApp);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    // The sheet wraps the style it was given: Fusion, with the design's own check box.
    qApp->setStyleSheet(QString());
    // The cast only works once the sheet is gone: while one is set, QApplication::style() returns
    // Qt's own sheet style, which is not a QProxyStyle. The sheet stays cleared when the test
    // ends.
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
        {QPalette::Window, "Window", Palette::background()},
        {QPalette::Base, "Base", Palette::inputSurface()},
        {QPalette::Text, "Text", Palette::text()},
        {QPalette::WindowText, "WindowText", Palette::text()},
        {QPalette::Button, "Button", Palette::panel()},
        {QPalette::Highlight, "Highlight", Palette::accent()},
        {QPalette::HighlightedText, "HighlightedText", Palette::onAccent()},
        {QPalette::PlaceholderText, "PlaceholderText", Palette::faint()},
        {QPalette::ToolTipBase, "ToolTipBase", Palette::panel()},
    };
    // Only the Active group is compared, so inactive and disabled colours are not covered here.
    // The role's name goes into the message because the loop would otherwise not tell which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(palette.color(QPalette::Active, c.role), c.colour) << c.name;
}

// Compares a marked field with an unmarked one of the same kind, so that the strong outline is
// shown to come from palomirField and not from the sheet's rule for line edits in general.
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
    // These checks run before the page is grabbed, so the property and font must be in place
    // without the page having been drawn. QFontInfo reports the font really in use, so the family
    // check fails if Inter can't be loaded and another font steps in.
    for (QWidget* edit : {static_cast<QWidget*>(field), static_cast<QWidget*>(notes)}) {
        EXPECT_TRUE(edit->property("palomirField").toBool());
        EXPECT_EQ(edit->font().pixelSize(), 14);
        EXPECT_EQ(QFontInfo(edit->font()).family(), "Inter");
    }
    field->setGeometry(0, 0, 200, field->sizeHint().height());
    // The unmarked field takes the marked one's height and starts at y 60, so its top edge is the
    // pixel row read at (100, 60) below.
    plain->setGeometry(0, 60, 200, field->sizeHint().height());
    // Body text (about 17 high) with 8 above and below inside a 1-point outline.
    EXPECT_GE(field->sizeHint().height(), 8 + 8 + 2 + 16);

    const QImage image = grabbed(page);
    const int middle = field->height() / 2;
    EXPECT_EQ(image.pixelColor(100, 0), Palette::lineStrong());
    EXPECT_EQ(image.pixelColor(0, middle), Palette::lineStrong());
    // The field is 200 wide, so x 195 is just inside its right edge, well past the end of the
    // short text, and reads the fill and not a letter.
    EXPECT_EQ(image.pixelColor(195, middle), Palette::inputSurface());
    EXPECT_GT(colourDistance(image.pixelColor(100, 60), Palette::lineStrong()), 3);
    // Radius 8: the very corner is the page behind the field.
    EXPECT_EQ(image.pixelColor(0, 0), Palette::background());
}

// Where a check box draws its indicator, in its parent's coordinates.
QRect indicator(const QCheckBox& box)
{
    // The style is asked where the indicator goes, so the tests follow a change to its size or
    // margin. initFrom copies the widget's general state but not its text, which is set
    // separately. The final shift by pos() gives page coordinates only while the box is a direct
    // child of the grabbed page.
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
    // All four pairs of ticked and enabled. An empty tick means that none may be drawn. The two
    // disabled rows must differ in fill as well as in tick, which keeps a locked box readable.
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
        // The row comes from the count before this box is added, giving y 0, 30, 60 and 90. Each
        // box is 26 high, so they don't overlap. Adding them in this order also keeps boxes[i]
        // matched to cases[i] below.
        box->setGeometry(0, int(boxes.size()) * 30, 240, 26);
        boxes.push_back(box);
    }
    const QImage image = grabbed(page);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QRect box = indicator(*boxes[i]);
        // Stops the test if the indicator is too small, since the fixed offset of 4 below would
        // then no longer be a fair sample of its fill.
        ASSERT_GE(box.width(), 14);
        // Inside the corner radius and clear of the tick: the fill.
        EXPECT_EQ(image.pixelColor(box.topLeft() + QPoint(4, 4)), c.fill);
        const QImage inside = image.copy(box);
        // An unticked box may show neither the accent fill of a ticked box nor the muted tick of a
        // locked one.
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
    // Index 0 stays enabled and index 1 is disabled below, so each pair differs only in that state
    // and position.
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
    // Eight down the indicator's left edge is clear of the rounded corners, so the outline itself
    // is read.
    EXPECT_EQ(image.pixelColor(indicator(*boxes[0]).topLeft() + QPoint(0, 8)), Palette::lineStrong());
    EXPECT_EQ(image.pixelColor(indicator(*boxes[1]).topLeft() + QPoint(0, 8)), Palette::line());
    // Half way along the 200-wide box, away from its corners. For the second combo this is the
    // point (100, 150).
    auto topEdge = [&](const QComboBox* combo) { return image.pixelColor(combo->x() + 100, combo->y()); };
    EXPECT_EQ(topEdge(combos[0]), Palette::lineStrong());
    EXPECT_EQ(topEdge(combos[1]), Palette::line());
    // The label's strokes: text colour where enabled, none of it where disabled.
    auto drawsInTextColour = [&](const QWidget* control) {
        // Scans the control's whole rectangle, so a combo's arrow counts as well as its label. One
        // close pixel is enough. The margin of 24 is needed because smoothed letter edges blend
        // with the background and may not hit the exact colour.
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

// The stock controls a page or a sheet shows are drawn in the design's colours and type, not the
// platform's: the menu bar, a picker's arrow inside its rounded field, date and time fields,
// lists, progress bars and a disclosure toggle.
TEST(Style, StockControlsAreDrawnInTheDesignsColoursAndType)
{
    Style::apply(*qApp);
    QWidget page;
    page.setAutoFillBackground(true);
    page.resize(420, 400);
    auto* bar = new QMenuBar(&page);
    bar->addMenu(QStringLiteral("File"));
    bar->addMenu(QStringLiteral("View"));
    bar->setGeometry(0, 0, 420, bar->sizeHint().height());
    auto* picker = new QComboBox(&page);
    picker->addItem(QStringLiteral("ProRes 422"));
    picker->setGeometry(10, 60, 200, 34);
    auto* time = new QTimeEdit(QTime(9, 30), &page);
    time->setButtonSymbols(QAbstractSpinBox::NoButtons);
    time->setGeometry(10, 110, 120, time->sizeHint().height());
    auto* date = new QDateEdit(QDate(2026, 12, 24), &page);
    // With the calendar popup the date field has a drop-down arrow in place of its up and down
    // buttons, and the samples below are taken around it.
    date->setCalendarPopup(true);
    date->setGeometry(200, 110, 160, date->sizeHint().height());
    auto* list = new QListWidget(&page);
    list->addItems({QStringLiteral("Input 1"), QStringLiteral("Input 2")});
    list->setCurrentRow(0);
    list->setGeometry(10, 170, 200, 100);
    auto* progress = new QProgressBar(&page);
    // Without this, the percentage could be drawn over the bar. At 50 of the default 0 to 100 the
    // fill ends about half way along the 200-wide bar, so x 20 reads the done part and x 180 the
    // rest.
    progress->setTextVisible(false);
    progress->setValue(50);
    progress->setGeometry(10, 300, 200, progress->sizeHint().height());
    auto* disclosure = new QToolButton(&page);
    disclosure->setText(QStringLiteral("Show what will be sent"));
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setAutoRaise(true);
    disclosure->setCheckable(true);
    // Checked is the open state, in which a tool button would normally get a box behind it.
    disclosure->setChecked(true);
    palomirDisclosure(disclosure);
    disclosure->setGeometry(10, 340, 200, disclosure->sizeHint().height());
    page.ensurePolished();
    const QImage image = grabbed(page);

    struct Font {
        const char* name;
        const QWidget* widget;
        int pixelSize;
    };
    for (const Font& f : {Font {"menu bar", bar, 13}, Font {"time field", time, 14}, Font {"date field", date, 14},
                          Font {"list", list, 13}}) {
        EXPECT_EQ(QFontInfo(f.widget->font()).family(), "Inter") << f.name;
        EXPECT_EQ(f.widget->font().pixelSize(), f.pixelSize) << f.name;
    }
    struct Pixel {
        const char* name;
        QPoint at;
        QColor colour;
    };
    // Turns a point within a control into a point on the page image, which holds because each
    // control is a direct child of the page.
    const auto on = [](const QWidget* widget, int x, int y) { return widget->pos() + QPoint(x, y); };
    // The points are kept off text and arrows. For example, the picker sits at (10, 60) and is 200
    // by 34, so "above its arrow" is (198, 60) on the outline and "below its arrow" is (198, 92),
    // one row inside the bottom edge.
    const Pixel pixels[] = {
        {"menu bar, beside its titles", on(bar, bar->width() - 4, bar->height() / 2), Palette::background()},
        {"menu bar, its lower edge", on(bar, bar->width() - 4, bar->height() - 1), Palette::line()},
        // The arrow lies inside the field: above it the field's own outline and body, at its right
        // end the field's outline.
        {"picker, above its arrow", on(picker, picker->width() - 12, 0), Palette::lineStrong()},
        {"picker, below its arrow", on(picker, picker->width() - 12, picker->height() - 2), Palette::panel()},
        {"picker, right of its arrow", on(picker, picker->width() - 3, picker->height() / 2), Palette::panel()},
        {"time field, its outline", on(time, time->width() / 3, 0), Palette::lineStrong()},
        {"time field, its body", on(time, 4, time->height() / 2), Palette::inputSurface()},
        {"date field, above its arrow", on(date, date->width() - 12, 0), Palette::lineStrong()},
        {"date field, right of its arrow", on(date, date->width() - 3, date->height() / 2), Palette::inputSurface()},
        {"list, its body", on(list, list->width() / 2, list->height() - 6), Palette::panel()},
        {"list, the chosen row", on(list, list->width() - 8, list->visualItemRect(list->item(0)).center().y() + 1),
         Palette::elevated()},
        {"progress bar, done", on(progress, 20, progress->height() / 2), Palette::accent()},
        {"progress bar, to do", on(progress, progress->width() - 20, progress->height() / 2), Palette::inputSurface()},
        {"progress bar, its outline", on(progress, progress->width() / 2 + 30, 0), Palette::lineStrong()},
        // Open, it is still words and an arrow on the page, with no box drawn behind them.
        {"disclosure toggle, open", on(disclosure, disclosure->width() - 2, 1), Palette::background()},
    };
    // A mismatch doesn't end the loop, so one run reports every wrong pixel, with the colour
    // found.
    for (const Pixel& p : pixels)
        EXPECT_EQ(image.pixelColor(p.at), p.colour) << p.name << ": " << image.pixelColor(p.at).name().toStdString();
}

} // namespace
} // namespace palomir
