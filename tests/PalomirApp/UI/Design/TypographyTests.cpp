#include "UI/Design/Font.h"
#include "UI/Design/TabularText.h"
#include "UI/Design/Typography.h"

#include "TestSupport/StandardErrorCapture.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

namespace palomir {
namespace {

using Font::Role;

TEST(FontRoles, EachRoleIsInterAtItsSizeWeightAndDigits)
{
    struct Case {
        Role role;
        const char* name;
        int pixelSize;
        int weight;
        bool tabular;
    };
    const Case cases[] = {
        { Role::sectionTitle, "sectionTitle", 13, 700, false },
        { Role::cardTitle, "cardTitle", 16, 600, false },
        { Role::body, "body", 14, 400, false },
        { Role::label, "label", 13, 600, false },
        { Role::caption, "caption", 12, 400, false },
        { Role::statValue, "statValue", 28, 700, false },
        { Role::heroTitle, "heroTitle", 26, 700, false },
        { Role::numeric, "numeric", 13, 400, true },
        { Role::timecode, "timecode", 20, 600, true },
    };
    for (const Case& c : cases) {
        const QFont font = Font::role(c.role);
        // A QFont holds only what was asked for, while QFontInfo reports the font that was
        // matched. Without Inter the requested size and weight would still be right, and only the
        // resolved family would give the substitute away.
        const QFontInfo resolved(font);
        EXPECT_EQ(resolved.family(), "Inter") << c.name;
        EXPECT_EQ(font.pixelSize(), c.pixelSize) << c.name;
        EXPECT_EQ(resolved.pixelSize(), c.pixelSize) << c.name;
        EXPECT_EQ(font.weight(), c.weight) << c.name;
        EXPECT_EQ(resolved.weight(), c.weight) << c.name;
        EXPECT_EQ(Font::hasTabularDigits(c.role), c.tabular) << c.name;
    }
}

// Half sizes have no pixel size: they are point sizes that render at that many logical pixels.
TEST(FontRoles, NamedSizesOutsideTheRolesKeepTheirSizeAndFace)
{
    // Turns points into logical pixels at 72 points to the inch: at 96 dpi a font of 10.125 pt
    // gives 10.125 * 96 / 72 = 13.5 pixels.
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // The face the platform puts behind the generic name, looked up at run time because it differs
    // between machines.
    const QString systemFamily = QFontInfo(QFont(QStringLiteral("sans-serif"))).family();
    struct Case {
        const char* name;
        QFont font;
        qreal size;
        int weight;
        QString family;
    };
    const Case cases[] = {
        { "navTitle", Font::navTitle(), 13.5, 600, "Inter" },
        { "productName", Font::productName(), 18, 800, "Inter" },
        { "statSuffix", Font::statSuffix(), 15, 600, "Inter" },
        { "tag", Font::tag(), 10.5, 800, systemFamily },
        { "caption 11", Font::inter(11, Font::semibold), 11, 600, "Inter" },
    };
    for (const Case& c : cases) {
        // pixelSize() is -1 for a font sized in points, so a positive value means the size was set
        // in whole pixels.
        const qreal pixels = c.font.pixelSize() > 0 ? c.font.pixelSize() : c.font.pointSizeF() * dpi / 72;
        EXPECT_NEAR(pixels, c.size, 1e-9) << c.name;
        EXPECT_EQ(c.font.weight(), c.weight) << c.name;
        EXPECT_EQ(QFontInfo(c.font).family(), c.family) << c.name;
    }
    // Were Inter the system face as well, the "tag" row could not tell the two apart.
    EXPECT_NE(systemFamily, "Inter");
}

TEST(TabularText, RunsOfOnesAndEightsAreEquallyWide)
{
    for (const Role role : { Role::numeric, Role::timecode }) {
        const QFont font = Font::role(role);
        const qreal cell = TabularText::digitCell(font);
        EXPECT_GT(cell, 0);
        // In Inter's proportional digits a 1 is narrower than an 8, so equal widths show that each
        // digit takes a full cell.
        EXPECT_DOUBLE_EQ(TabularText::width(font, "1111"), TabularText::width(font, "8888"));
        EXPECT_DOUBLE_EQ(TabularText::width(font, "1111"), 4 * cell);
        const qreal colon = QFontMetricsF(font).horizontalAdvance(':');
        // Six digits take a cell each, while the two colons keep their own advance.
        EXPECT_DOUBLE_EQ(TabularText::width(font, "01:11:11"), 6 * cell + 2 * colon);
    }
}

// A clock redrawn with every new value lays its characters out once, and draws them where drawing
// each character anew in its cell puts them, pixel for pixel.
TEST(TabularText, AClockLaysEachCharacterOutOnceAndDrawsItInItsCell)
{
    const QFont font = Font::role(Role::timecode);
    // Draws `text` on a fresh image, through TabularText when `kept` is true and otherwise
    // character by character as the reference. Both share the font, pen, render hint and origin,
    // so a differing pixel can come only from the layout.
    auto drawn = [&](const QString& text, bool kept) {
        QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QPointF origin(4.25, 28);
        if (kept) {
            TabularText::draw(painter, origin, text);
            return image;
        }
        const QFontMetricsF metrics(font);
        qreal x = origin.x();
        for (const QChar c : text) {
            const qreal slot = c.isDigit() ? TabularText::digitCell(font) : metrics.horizontalAdvance(c);
            // Centres the character in its slot: a digit 8 wide in a cell of 12 starts 2 to the
            // right. For a colon the slot equals its advance, so the shift is 0.
            painter.drawText(QPointF(x + (slot - metrics.horizontalAdvance(c)) / 2, origin.y()), QString(c));
            x += slot;
        }
        return image;
    };
    const QString first = QStringLiteral("01:23:45:67");
    EXPECT_EQ(drawn(first, true), drawn(first, false));
    // Read after the first string has been drawn, which already used the digits 0 to 7 and the
    // colon.
    const auto laidOut = TabularText::charactersLaidOut();
    for (int frame = 0; frame < 250; ++frame) {
        // The fields only run through changing digits and do not add up to a real timecode: frame
        // 249 gives "02:09:09:24".
        const QString text = QStringLiteral("%1:%2:%3:%4")
                                 .arg(frame / 100, 2, 10, QLatin1Char('0'))
                                 .arg(frame / 25 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(frame % 60, 2, 10, QLatin1Char('0'))
                                 .arg(frame % 25, 2, 10, QLatin1Char('0'));
        // Frames 0, 50, 100, 150 and 200 are compared pixel for pixel; the others are only drawn,
        // to add to the layout count.
        if (frame % 50 == 0)
            EXPECT_EQ(drawn(text, true), drawn(text, false)) << text.toStdString();
        else
            drawn(text, true);
    }
    EXPECT_LE(TabularText::charactersLaidOut() - laidOut, 2u) << "only the digits not drawn before (8 and 9)";
}

// Supplies Typography's two steps and counts the calls to each. The callbacks hold a pointer to
// the probe and read `faces` and `refused` when called, so the probe must stay in place for as
// long as the Typography is used.
struct RegistrationProbe {
    int lookups = 0;
    int registrations = 0;
    QStringList faces;
    // No value means the registration succeeds. A null string is still a failure, one without a
    // face to name.
    std::optional<QString> refused;

    Typography typography()
    {
        return Typography(
            [this] {
                ++lookups;
                return faces;
            },
            [this](const QStringList&) {
                ++registrations;
                return refused;
            });
    }
};

TEST(Typography, RegistersAtMostOncePerInstance)
{
    RegistrationProbe probe;
    probe.faces = { ":/Fonts/Inter-Regular.otf" };
    Typography typography = probe.typography();
    test::StandardErrorCapture capture;
    typography.registerIfNeeded();
    typography.registerIfNeeded();
    // The second call must stop before the lookup, not merely before the registration.
    EXPECT_EQ(probe.lookups, 1);
    EXPECT_EQ(probe.registrations, 1);
    EXPECT_EQ(capture.text(), "");
}

TEST(Typography, AFailureWritesOneLineOnceAndIsNeverRetried)
{
    const std::string tail = " — falling back to the system font.\n";
    struct Case {
        const char* name;
        QStringList faces;
        std::optional<QString> refused;
        int registrations;
        std::string line;
    };
    // An empty face list ends the attempt after the lookup, hence 0 registrations in the first
    // row. The last row holds a null QString, which must be reported as an unknown error rather
    // than taken for success.
    const Case cases[] = {
        { "absent", {}, std::nullopt, 0,
            "Palomir: Inter fonts not found in the application resources — check that the build embedded the "
            "fonts-inter files."
                + tail },
        { "refused", { "a/Inter-Bold.otf" }, QString("Inter-Bold.otf"), 1,
            "Palomir: Registering the Inter fonts failed: Inter-Bold.otf" + tail },
        { "refused unnamed", { "a/Inter-Bold.otf" }, QString(), 1,
            "Palomir: Registering the Inter fonts failed: unknown error" + tail },
    };
    for (const Case& c : cases) {
        RegistrationProbe probe;
        probe.faces = c.faces;
        probe.refused = c.refused;
        Typography typography = probe.typography();
        {
            // The inner scope ends this capture before the second one starts, so each sees the
            // output of one call only.
            test::StandardErrorCapture first;
            typography.registerIfNeeded();
            EXPECT_EQ(first.text(), c.line) << c.name;
        }
        test::StandardErrorCapture second;
        typography.registerIfNeeded();
        EXPECT_EQ(second.text(), "") << c.name;
        EXPECT_EQ(probe.lookups, 1) << c.name;
        EXPECT_EQ(probe.registrations, c.registrations) << c.name;
    }
}

TEST(Typography, TheBuildEmbedsTheFourInterFaces)
{
    QStringList names;
    // Keeps the part after the last slash; sorting then makes the comparison independent of the
    // order in which the resources are listed.
    for (const QString& face : Typography::embeddedFaces())
        names << face.section('/', -1);
    names.sort();
    EXPECT_EQ(names, QStringList({ "Inter-Bold.otf", "Inter-ExtraBold.otf", "Inter-Regular.otf", "Inter-SemiBold.otf" }));
    EXPECT_EQ(Typography::addApplicationFonts(Typography::embeddedFaces()), std::nullopt);
    // A face that cannot be added comes back as its bare file name, the form the failure message
    // prints.
    EXPECT_EQ(Typography::addApplicationFonts({ ":/Fonts/Inter-Missing.otf" }), QString("Inter-Missing.otf"));
}

} // namespace
} // namespace palomir
