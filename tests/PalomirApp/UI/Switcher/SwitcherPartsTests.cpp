// The switcher's pure parts: the monitors' geometry, the whole-second slider and the meter's
// caption and width.
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/Design/Palette.h"
#include "UI/Switcher/ProgramMeter.h"
#include "UI/Switcher/SwitcherGeometry.h"
#include "UI/Switcher/WholeSecondSlider.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace palomir::test {
namespace {

TEST(SwitcherGeometryTest, TheRowsLeftInViewCapTheBlockAndTheProgrammeTakesItsShare)
{
    struct Case {
        double viewport;
        double otherRows;
        double cap;
    };
    // A viewport of 0 gives no cap at all instead of the shortest block. Otherwise the cap is the
    // viewport less the other rows less 16: 680 - 400 - 16 = 264. For 500 the same sum gives 84,
    // so the floor of 160 takes over.
    const double none = std::numeric_limits<double>::infinity();
    // What the other rows and the spare room leave, but never below the shortest block.
    for (const Case c : {Case {680, 400, 264}, Case {1000, 400, 584}, Case {500, 400, 160}, Case {0, 400, none}})
        EXPECT_DOUBLE_EQ(SwitcherGeometry::heightCap(c.viewport, c.otherRows), c.cap) << c.viewport;

    // The notices take what the capped block leaves.
    const auto capped = SwitcherGeometry::fit(1600, 220);
    EXPECT_NEAR(capped.block.height(), 220, 1e-9);
    EXPECT_NEAR(capped.block.width(), 220 * SwitcherGeometry::kAspect, 1e-9);
    EXPECT_NEAR(capped.notices.left(), capped.block.right() + SwitcherGeometry::kGap, 1e-9);
    EXPECT_NEAR(capped.notices.right(), 1600, 1e-9);
    EXPECT_NEAR(capped.notices.height(), 220, 1e-9);

    // An uncapped block leaves the notices their narrowest.
    const auto free = SwitcherGeometry::fit(1200, none);
    EXPECT_NEAR(free.block.width(), 1200 - SwitcherGeometry::kNarrowestNotices - SwitcherGeometry::kGap, 1e-9);
    EXPECT_NEAR(free.notices.width(), SwitcherGeometry::kNarrowestNotices, 1e-9);
    // The columns weigh 1 and 1.55, hence 2.55 in all, and the height is that of a 16:9 picture
    // 1.55 wide, about 2.92 to 1. The gap between the columns does not enter the ratio.
    EXPECT_NEAR(free.block.width() / free.block.height(), 2.55 * 16 / (1.55 * 9), 1e-9);
    EXPECT_NEAR(free.programmePane.width() / free.previewColumn.width(), 1.55, 1e-9);
    EXPECT_NEAR(free.programmePane.left() - free.previewColumn.right(), SwitcherGeometry::kGap, 1e-9);
    EXPECT_NEAR(free.previewPane.height(), free.previewColumn.width() * 9 / 16, 1e-9);
    EXPECT_NEAR(free.programmePane.height(), free.block.height(), 1e-9);
}

TEST(WholeSecondSliderTest, PressesSetWholeStepsFromTheLowerEnd)
{
    struct Case {
        double x;
        double width;
        double lower;
        double upper;
        double value;
    };
    // The press is taken as a share of the width, scaled to the range and rounded before the lower
    // end is added. Presses off the track, -30 and 250, land on the ends. In the last case
    // dividing by the real width of 0.5 would give 5; with 1 in its place the result is 1 +
    // round(0.5 * 4) = 3.
    const Case cases[] {
        {62.5, 100, 1, 5, 4},   // 1 + round(2.5): halves away from zero
        {0, 100, 1, 5, 1},     {-30, 100, 1, 5, 1}, {100, 100, 1, 5, 5}, {250, 100, 1, 5, 5},
        {50, 100, 1, 5, 3},    {90, 100, 1, 1.5, 1}, // narrower than 1: always L
        {0.5, 0.5, 1, 5, 3},   // a width of 1 or less counts as 1
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(WholeSecondSlider::valueAt(c.x, c.width, c.lower, c.upper), c.value)
            << c.x << " of " << c.width << " over " << c.lower << "-" << c.upper;
}

TEST(WholeSecondSliderTest, ABoundValueShowsRoundedWithTheThumbOnTheTrack)
{
    EXPECT_EQ(WholeSecondSlider::label(2.4), "2s");
    EXPECT_EQ(WholeSecondSlider::label(2.5), "3s");
    const double f = WholeSecondSlider::fraction(2.4, 1, 5);
    // (2.4 - 1) / (5 - 1) = 0.35, so the thumb keeps the exact value although the label rounds it.
    // thumbX gives the left edge, and half a thumb is added to reach the centre at 0.35 * 200 =
    // 70.
    EXPECT_NEAR(f, 0.35, 1e-12);
    EXPECT_NEAR(WholeSecondSlider::thumbX(200, f) + WholeSecondSlider::kThumbSize / 2, 70, 1e-9) << "centred at 35 %";
    EXPECT_DOUBLE_EQ(WholeSecondSlider::thumbX(200, 1.5), 200 - WholeSecondSlider::kThumbSize);
    EXPECT_DOUBLE_EQ(WholeSecondSlider::thumbX(200, -0.5), 0);
    EXPECT_DOUBLE_EQ(WholeSecondSlider::fraction(1.5, 1, 1.5), 0.5) << "a range of 1 or less divides by 1";

    WholeSecondSlider slider(1, 5);
    QSignalSpy chosen(&slider, &WholeSecondSlider::chosen);
    slider.setValue(2.4);
    EXPECT_EQ(chosen.count(), 0) << "a value set elsewhere is not a choice";
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(slider.value(), 3.4) << "the step acts on the value as it is";
    EXPECT_EQ(slider.accessibleName(), "Transition duration");
    EXPECT_EQ(slider.accessibleDescription(), "3 seconds");
    slider.setValue(5);
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(slider.value(), 5);
    slider.setValue(1);
    QTest::keyClick(&slider, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(slider.value(), 1);
    // One signal for each of the three key presses, including the two at the ends that left the
    // value alone.
    EXPECT_EQ(chosen.count(), 3);
}

TEST(WholeSecondSliderTest, APressInTheBandJumpsAndAValueBelowTheRangeHasNoFill)
{
    WholeSecondSlider slider(1, 5);
    slider.resize(200, slider.sizeHint().height());
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    // The band lies along the bottom edge, so half its height up from there is its middle. At x =
    // 125 of 200 the press gives 1 + round(0.625 * 4) = 4.
    const int band = slider.height() - WholeSecondSlider::kBandHeight / 2;
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(125, band));
    EXPECT_DOUBLE_EQ(slider.value(), 4);
    EXPECT_TRUE(containsColour(grabbed(slider), Palette::accent(), 8));

    slider.setValue(0.5);
    // The same colour was found at 4, which is what gives its absence here a meaning.
    EXPECT_FALSE(containsColour(grabbed(slider), Palette::accent(), 8)) << "below L no fill";
}

TEST(ProgramMeterTest, TheCaptionNamesTheSoundAndTheFrameFollowsTheChannels)
{
    // Without a name the last flag picks the caption; with one, the middle flag decides whether
    // the note about not running is added.
    EXPECT_EQ(ProgramMeter::sourceLabel("", false, true), "On air");
    EXPECT_EQ(ProgramMeter::sourceLabel("", false, false), "No programme sound");
    EXPECT_EQ(ProgramMeter::sourceLabel("Desk & Co", true, false), "Desk & Co");
    EXPECT_EQ(ProgramMeter::sourceLabel("Desk", false, false), QString::fromUtf8("Desk \u2014 not running"));
    // No channels still get the two-channel frame. From 2 to 8 the width grows by 48, an average
    // of 8 a channel.
    EXPECT_EQ(ProgramMeter::frameWidth(0), 28);
    EXPECT_EQ(ProgramMeter::frameWidth(2), 28);
    EXPECT_EQ(ProgramMeter::frameWidth(8), 76);
}

} // namespace
} // namespace palomir::test
