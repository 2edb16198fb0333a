/*
 * Checks that a slider row keeps its value text in step with its slider, tells its owner only of
 * changes made at the slider, and sets its lower gap by the compact flag.
 */
#include "UI/Design/SliderRow.h"

#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>

#include <cmath>

namespace palomir {
namespace {

// Cuts instead of rounding, so 0.999 gives "99%".
QString percent(double value) { return QString("%1%").arg(std::trunc(value * 100)); }

TEST(SliderRowTest, TheValueTextFollowsTheSliderToBothEndsAndShowsAnOutsideValueUnclamped)
{
    SliderRow row("Zoom speed", {0.05, 1.0}, percent, std::nullopt, true);
    std::vector<double> told;
    row.onChange = [&](double value) { told.push_back(value); };
    row.slider().setValue(row.slider().maximum());
    EXPECT_EQ(row.valueText(), "100%");
    row.slider().setValue(row.slider().minimum());
    EXPECT_EQ(row.valueText(), "5%");
    EXPECT_EQ(told, (std::vector<double> {1.0, 0.05}));

    // This takes the slider from its minimum to its maximum, yet that movement must not reach
    // onChange. The row also has to hold 1.7 itself, since the slider ends at 1.0.
    row.setValue(1.7);
    EXPECT_EQ(row.valueText(), "170%");
    EXPECT_EQ(row.value(), 1.7);
    EXPECT_EQ(row.slider().value(), row.slider().maximum());
    EXPECT_EQ(told.size(), 2u) << "the owner's own value is not told back";
}

TEST(SliderRowTest, TheSpaceBelowIsFourWhenCompactElseSeventeenAndTheTooltipOnlyWithHelp)
{
    struct Case {
        bool compact;
        std::optional<QString> help;
        int gap;
    };
    for (const auto& c : {Case {true, std::nullopt, 4}, Case {false, QString("Easing of keyboard driving"), 17}}) {
        SliderRow row("Ramp", {0, 1.5}, percent, c.help, c.compact);
        row.resize(row.sizeHint());
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        // bottom() is the last pixel row inside the slider, so the + 1 gives the first row below
        // it.
        EXPECT_EQ(row.height() - (row.slider().geometry().bottom() + 1), c.gap);
        EXPECT_EQ(row.toolTip(), c.help.value_or(QString()));
        EXPECT_TRUE(row.slider().toolTip().isEmpty()) << "the slider shows the row's tooltip";
    }
}

} // namespace
} // namespace palomir
