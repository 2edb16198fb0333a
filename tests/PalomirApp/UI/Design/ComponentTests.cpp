/*
 * Checks the small display widgets by their painted pixels, their layout and the text they keep.
 * Page gives a card a black margin, so that a glow outside the card's edge can be read. Widgets
 * that cut or capitalise text are checked twice: for what they show, and for the unchanged string
 * they return. Where positions are read from a layout, activate() is called first, so the tests
 * need no event loop.
 */
#include "UI/Design/ElidedLabel.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Design/PalomirMark.h"
#include "UI/Design/PalomirTag.h"
#include "UI/Design/SectionTitle.h"
#include "UI/Design/StatTile.h"
#include "UI/Design/StatusPill.h"
#include "UI/Design/SymbolView.h"

#include "TestSupport/UI/PixelTestSupport.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace palomir {
namespace {

using test::colourDistance;
using test::containsColour;
using test::grabbed;

// An opaque black page holding one child at (40, 40).
struct Page {
    QWidget page;

    Page()
    {
        page.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::black);
        page.setPalette(palette);
    }
    // Takes over the child, which the page then deletes, so callers may pass a bare new. The 80
    // added to the size leaves a margin of 40 on all four sides, room for a glow to show.
    template <typename W> W* place(W* child, QSize size)
    {
        child->setParent(&page);
        child->setGeometry(QRect(QPoint(40, 40), size));
        page.resize(size + QSize(80, 80));
        return child;
    }
};

TEST(PalomirCard, AHighlightGivesAThickerOutlineAndAGlowOutsideTheEdge)
{
    const QColor highlight = Palette::live();
    struct Case {
        const char* name;
        std::optional<QColor> highlight;
        QColor edge;
        bool secondColumnIsPanel;
        bool glows;
    };
    const Case cases[] = {
        { "highlight", highlight, highlight, false, true },
        { "plain", std::nullopt, Palette::line(), true, false },
    };
    for (const Case& c : cases) {
        Page page;
        page.place(new PalomirCard(16, 14, c.highlight), QSize(200, 120));
        const QImage image = grabbed(page.page);
        // The card starts at 40 and is 120 high, so this is its middle row, clear of the rounded
        // corners.
        const int middle = 40 + 60;
        EXPECT_LE(colourDistance(image.pixelColor(40, middle), c.edge), 1) << c.name;
        // Column 40 is the card's first. A plain outline ends there and the panel follows, while a
        // highlighted one also covers column 41.
        EXPECT_EQ(image.pixelColor(41, middle) == Palette::panel(), c.secondColumnIsPanel) << c.name;
        EXPECT_EQ(image.pixelColor(120, middle), Palette::panel()) << c.name;
        // The four points lie 4 pixels outside the left, top, right and bottom edges. The card
        // covers columns 40 to 239 and rows 40 to 159, hence 243 and 163.
        for (const QPoint outside : { QPoint(36, middle), QPoint(140, 36), QPoint(243, middle), QPoint(140, 163) }) {
            const QColor pixel = image.pixelColor(outside);
            EXPECT_EQ(pixel.red() > 8, c.glows) << c.name << " at " << outside.x() << "," << outside.y();
            if (!c.glows) {
                EXPECT_EQ(pixel, QColor(Qt::black)) << c.name;
            }
        }
    }
}

TEST(PalomirCard, ContentIsPaddedAndTheGlowFollowsTheCard)
{
    Page page;
    auto* card = page.place(new PalomirCard(18, 14, Palette::accent()), QSize(200, 120));
    auto* label = new QLabel(QStringLiteral("Inside"));
    card->contentLayout()->addWidget(label);
    // Lays the label out at once; without it the geometry read next would not be set yet.
    card->contentLayout()->activate();
    EXPECT_EQ(label->geometry().topLeft(), QPoint(18, 18));

    // The left edge is now at 60, so column 56 is again 4 pixels outside. The glow lies beyond the
    // card's own rectangle, so it has to move along with the card and go when the highlight is
    // cleared.
    card->move(60, 40);
    const QImage moved = grabbed(page.page);
    EXPECT_GT(moved.pixelColor(56, 100).blue(), 8);
    card->setHighlight(std::nullopt);
    EXPECT_EQ(grabbed(page.page).pixelColor(56, 100), QColor(Qt::black));
}

TEST(StatusPill, DotsAreTheirStateColourAndOnlyOffHasNoGlow)
{
    struct Case {
        StatusPill::State state;
        QColor dot;
        bool glows;
    };
    const Case cases[] = {
        { StatusPill::State::on, Palette::ok(), true },
        { StatusPill::State::off, Palette::faint(), false },
        { StatusPill::State::live, Palette::live(), true },
        { StatusPill::State::warn, Palette::warn(), true },
    };
    for (const Case& c : cases) {
        StatusPill pill(c.state, QStringLiteral("Recorder"));
        pill.resize(pill.sizeHint());
        const QImage image = grabbed(pill);
        const int middle = image.height() / 2;
        // Column 15 lies inside the dot, in a pill that has the size of its own hint.
        EXPECT_LE(colourDistance(image.pixelColor(15, middle), c.dot), 1) << int(c.state);
        // Two points left of the dot lies the pill's panel, tinted only by a glow.
        EXPECT_EQ(colourDistance(image.pixelColor(9, middle), Palette::panel()) > 4, c.glows) << int(c.state);
    }
}

TEST(StatusPill, ALongLabelIsCutWithAnEllipsisOnOneLine)
{
    const QString label = QStringLiteral("Recording to an external drive that is nearly full");
    StatusPill pill(StatusPill::State::warn, label);
    const int height = pill.sizeHint().height();
    // Keeps the hinted height and takes away width only, so the label must be cut and not wrapped.
    pill.resize(140, height);
    EXPECT_TRUE(pill.shownLabel().endsWith(QChar(0x2026)));
    EXPECT_LT(pill.shownLabel().size(), label.size());
    EXPECT_EQ(pill.label(), label);
    EXPECT_EQ(height, 2 * 6 + QFontMetrics(Font::label()).height());
    // The hint has to be measured from the whole label even while a cut one is shown. Measured
    // from the cut text, it would never let the pill grow back.
    pill.resize(pill.sizeHint());
    EXPECT_EQ(pill.shownLabel(), label);
}

TEST(ElidedLabel, AScreenReaderHearsTheWholeTextWhileTheLabelShowsItCut)
{
    // ElideLeft cuts the beginning, so the end of a file name stays readable.
    ElidedLabel label(Font::caption(), Palette::faint(), nullptr, Qt::ElideLeft);
    const QString name = QStringLiteral("Programme 2026-12-17 22-15-43.mov");
    label.setFullText(name);
    label.resize(60, label.sizeHint().height());
    // Qt holds back the resize event of a hidden widget until it is shown, so this comes before
    // the cut text is read.
    label.show();
    ASSERT_NE(label.text(), name) << "cut to its width";
    ASSERT_TRUE(label.text().endsWith(QStringLiteral(".mov"))) << label.text().toStdString();
    // A QLabel would normally offer its shown text as the name, which here is the cut one.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name), name);
}

TEST(DesignText, TitlesKeysAndTagsShowUpperCaseAndKeepTheStringPassed)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>(const QString&)> make;
        std::function<QString(QWidget&)> stored;
    };
    // Both functions of a row must agree on the type, since the second casts to what the first one
    // made.
    const Case cases[] = {
        { "SectionTitle", [](const QString& s) { return std::make_unique<SectionTitle>(s); },
            [](QWidget& w) { return static_cast<SectionTitle&>(w).text(); } },
        { "StatTile key", [](const QString& s) { return std::make_unique<StatTile>(s, QStringLiteral("12")); },
            [](QWidget& w) { return static_cast<StatTile&>(w).key(); } },
        { "PalomirTag", [](const QString& s) { return std::make_unique<PalomirTag>(s); },
            [](QWidget& w) { return static_cast<PalomirTag&>(w).text(); } },
    };
    for (const Case& c : cases) {
        const auto shown = [&c](const QString& text) {
            auto widget = c.make(text);
            widget->resize(widget->sizeHint());
            return grabbed(*widget);
        };
        auto mixed = c.make(QStringLiteral("Cameras"));
        EXPECT_EQ(c.stored(*mixed), "Cameras") << c.name;
        // Equal images show that both spellings are painted alike. The one-letter change to
        // "Cameros" then proves that the comparison can tell texts apart and is not just matching
        // blank images.
        EXPECT_EQ(shown(QStringLiteral("Cameras")), shown(QStringLiteral("CAMERAS"))) << c.name;
        EXPECT_NE(shown(QStringLiteral("Cameras")), shown(QStringLiteral("Cameros"))) << c.name;
    }
}

TEST(StatTile, TheSuffixSitsOnTheValueBaselineFourPointsAfterIt)
{
    StatTile plain(QStringLiteral("Disk free"), QStringLiteral("412"));
    StatTile suffixed(QStringLiteral("Disk free"), QStringLiteral("412"), QStringLiteral("GB"));
    const StatTile::Layout p = plain.layout();
    const StatTile::Layout s = suffixed.layout();
    EXPECT_FALSE(p.suffixOrigin.has_value());
    ASSERT_TRUE(s.suffixOrigin.has_value());
    const qreal valueWidth = QFontMetricsF(Font::statValue()).horizontalAdvance(QStringLiteral("412"));
    // The suffix starts after the full advance of "412" plus a gap of 4, and shares the value's y
    // because both origins are baselines.
    EXPECT_DOUBLE_EQ(s.suffixOrigin->x(), s.valueOrigin.x() + valueWidth + 4);
    EXPECT_DOUBLE_EQ(s.suffixOrigin->y(), s.valueOrigin.y());
    // From the top this adds 18 of padding, the key's line, a gap of 6 and the value's ascent,
    // which leads down to the baseline and not to the top of the digits.
    EXPECT_EQ(s.valueOrigin, QPointF(20, 18 + QFontMetricsF(Font::sectionTitle()).height() + 6
                                          + QFontMetricsF(Font::statValue()).ascent()));

    // The suffix is drawn in `muted` right of the value, and only when given.
    const auto suffixArea = [](StatTile& tile) {
        // The extra 40 of width gives the tile without a suffix some area to the right of its
        // value as well.
        tile.resize(tile.sizeHint().width() + 40, tile.sizeHint().height());
        const StatTile::Layout l = tile.layout();
        // The 70 has to be more than the drawn width of "412", or the value itself would be in the
        // cut-out part.
        const int left = static_cast<int>(l.valueOrigin.x() + 70);
        return grabbed(tile).copy(left, 0, tile.width() - left, tile.height());
    };
    EXPECT_TRUE(containsColour(suffixArea(suffixed), Palette::muted(), 6));
    EXPECT_FALSE(containsColour(suffixArea(plain), Palette::muted(), 6));
}

TEST(EmptyStateView, ShowsTheSymbolOnlyWhenGivenAndWrapsALongMessageCentred)
{
    const QString message = QStringLiteral(
        "Add a camera by hand or let discovery find the cameras on this network; each one you add shows here "
        "with its live picture, its name and its number.");
    EmptyStateView bare(QStringLiteral("No cameras"), message);
    EmptyStateView withSymbol(QStringLiteral("No cameras"), message, Symbol::VideoSlash);
    EXPECT_TRUE(bare.findChildren<SymbolView*>().isEmpty());
    // Must be an assertion that stops the test, as the next line takes the first element.
    ASSERT_EQ(withSymbol.findChildren<SymbolView*>().size(), 1);
    EXPECT_EQ(withSymbol.findChildren<SymbolView*>().front()->size(), QSize(26, 26));

    bare.resize(900, 400);
    bare.layout()->activate();
    const QLabel* text = bare.messageLabel();
    // Plain text keeps any markup in a message from being interpreted.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->width(), 420);
    // Every wrapped line is shown, none cut off at the bottom.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    // More than two lines proves that the message really wrapped at 420.
    EXPECT_GT(text->height(), 2 * QFontMetrics(Font::caption()).lineSpacing());
    // Centred in 900, the label covers columns 240 to 659, whose whole-number centre is 449; hence
    // the tolerance of 1.
    EXPECT_NEAR(text->geometry().center().x(), 450, 1);
    EXPECT_TRUE(text->alignment() & Qt::AlignHCenter);
    EXPECT_NEAR(bare.titleLabel()->geometry().center().x(), 450, 1);
    EXPECT_EQ(bare.titleLabel()->y(), 44);
}

TEST(PalomirMark, TheGridScalesBySmallerSideAndKeepsItsProportions)
{
    struct Case {
        QSizeF surface;
        qreal unit;
        QPointF origin;
        qreal stroke;
        qreal dot;
    };
    // The unit is the smaller side divided by 40, the stroke is 3.5 units and the dot 9. For 200
    // by 100 that is 2.5, 8.75 and 22.5, and the spare width of 100 is split evenly, which puts
    // the origin at x = 50.
    const Case cases[] = {
        { { 30, 30 }, 0.75, { 0, 0 }, 2.625, 6.75 },
        { { 120, 120 }, 3, { 0, 0 }, 10.5, 27 },
        { { 200, 100 }, 2.5, { 50, 0 }, 8.75, 22.5 },
    };
    for (const Case& c : cases) {
        const PalomirMark::Geometry g = PalomirMark::geometry(c.surface);
        EXPECT_DOUBLE_EQ(g.unit, c.unit);
        EXPECT_EQ(g.origin, c.origin);
        EXPECT_DOUBLE_EQ(g.strokeWidth, c.stroke);
        EXPECT_DOUBLE_EQ(g.dotDiameter, c.dot);
    }
    PalomirMark mark(30, Palette::accent());
    EXPECT_EQ(mark.size(), QSize(30, 30));
    QImage surface(200, 100, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the alpha checks need this fill.
    surface.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&surface);
        PalomirMark::paint(painter, surface.size(), Palette::accent());
    }
    EXPECT_EQ(surface.pixelColor(100, 50), Palette::accent());
    // The mark's square covers x from 50 to 150, so 20 and 180 lie in the spare width on either
    // side and must stay transparent.
    EXPECT_EQ(surface.pixelColor(20, 50).alpha(), 0);
    EXPECT_EQ(surface.pixelColor(180, 50).alpha(), 0);
}

} // namespace
} // namespace palomir
