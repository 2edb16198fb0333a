/*
 * Holds the palette to written-out values, so changing a colour or gradient means changing the
 * tables here too. One test calls each listed role and compares its colour; the other builds two
 * gradients over one rectangle and compares their stops and geometry.
 */
#include "UI/Design/Palette.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

TEST(Palette, EveryRoleHasItsColour)
{
    struct Case {
        const char* role;
        // A pointer to the role's function, so the loop can call each one and name the role on
        // failure.
        QColor (*colour)();
        const char* hex;
    };
    const Case cases[] = {
        { "background", &Palette::background, "#0a0e14" },
        { "backgroundRaised", &Palette::backgroundRaised, "#0c121b" },
        { "inputSurface", &Palette::inputSurface, "#0f1621" },
        { "panel", &Palette::panel, "#161f2e" },
        { "highlightSurface", &Palette::highlightSurface, "#16232f" },
        { "dial", &Palette::dial, "#1b2937" },
        { "line", &Palette::line, "#1e293b" },
        { "lineStrong", &Palette::lineStrong, "#26364a" },
        { "elevated", &Palette::elevated, "#2b3a4e" },
        { "panelRaised", &Palette::panelRaised, "#161f2e" },
        { "mediaPlaceholder", &Palette::mediaPlaceholder, "#05080d" },
        { "text", &Palette::text, "#e8eef6" },
        { "muted", &Palette::muted, "#93a3b8" },
        { "faint", &Palette::faint, "#7588a3" },
        { "accent", &Palette::accent, "#34dcef" },
        { "accentSecondary", &Palette::accentSecondary, "#26cdb8" },
        { "accentDim", &Palette::accentDim, "#0e2a33" },
        { "onAccent", &Palette::onAccent, "#04121a" },
        { "live", &Palette::live, "#ff4d5e" },
        { "ok", &Palette::ok, "#34d399" },
        { "warn", &Palette::warn, "#f5a623" },
    };
    for (const Case& c : cases) {
        const QColor colour = c.colour();
        // `name()` gives lowercase #rrggbb without alpha, so the table must be lowercase and
        // opacity needs its own check.
        EXPECT_EQ(colour.name().toStdString(), c.hex) << c.role;
        EXPECT_EQ(colour.alpha(), 255) << c.role;
        // `QColor` equality also compares the spec, so the same shade held as HSV would not equal
        // its RGB form.
        EXPECT_EQ(colour.spec(), QColor::Rgb) << c.role;
    }
    // The two roles share one colour, both as functions and as `Rgb` constants, so they have to
    // change together.
    EXPECT_EQ(Palette::panelRaised(), Palette::panel());
    EXPECT_EQ(Palette::Rgb::panelRaised, Palette::Rgb::panel);
}

TEST(Palette, GradientsRunTheirStopsOverTheGivenRect)
{
    // The rectangle starts away from the origin, so a gradient that ignored its position would
    // fail. The accent must run from (10, 20) to (410, 320).
    const QRectF rect(10, 20, 400, 300);
    const QLinearGradient accent = Palette::accentGradient(rect);
    const QRadialGradient window = Palette::windowBackground(rect);
    struct Case {
        const char* gradient;
        QGradientStops stops;
        QGradientStops expected;
    };
    const Case cases[] = {
        { "accentGradient", accent.stops(), { { 0.0, QColor("#3fe4f5") }, { 1.0, QColor("#26cdb8") } } },
        { "windowBackground", window.stops(), { { 0.0, QColor("#16202e") }, { 1.0, QColor("#0a0e14") } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.stops, c.expected) << c.gradient;

    EXPECT_EQ(accent.start(), rect.topLeft());
    EXPECT_EQ(accent.finalStop(), rect.bottomRight());
    // The centre is (210, -10): halfway across the width of 400 and 30 above the top edge, so it
    // lies outside the rectangle.
    EXPECT_EQ(window.center(), QPointF(10 + 200, 20 - 30));
    EXPECT_EQ(window.centerRadius(), 900);
    EXPECT_EQ(window.focalRadius(), 0);
}

} // namespace
} // namespace palomir
