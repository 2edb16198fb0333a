/*
 * Checks the level scale, the falling hold marks and the smoothing of an audio meter, partly on
 * the plain MeterModel and partly on the pixels of the painted widget. For the pixels, MeterPage
 * puts a meter on a black page, column() cuts one bar out of the grabbed image, and filledPixels()
 * or atShare() reads that bar. Displayed values are levels while holds are fractions of the scale,
 * so a level of 0.1 is displayed as 0.1 but held at 2/3. Hold values depend on how many differing
 * lists came before, so the order of the setLevels() calls matters.
 */
#include "UI/Design/AudioMeter.h"
#include "UI/Design/MeterModel.h"

#include "TestSupport/UI/AccessibilitySpy.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/UI/SpokenDescription.h"
#include "UI/Design/PreviewPull.h"

#include <QPalette>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace palomir {
namespace {

using test::blended;
using test::colourDistance;
using test::grabbed;

constexpr int kMeterHeight = 100;
constexpr qreal kBarHeight = kMeterHeight - 2 * AudioMeter::kPadding;
const QColor kGreen(46, 211, 183);
const QColor kAmber(232, 193, 90);
const QColor kRed(229, 72, 77);

// A meter on an opaque black page, at the page's origin.
struct MeterPage {
    QWidget page;
    AudioMeter* meter = new AudioMeter(&page);

    MeterPage()
    {
        // The translucent track and the dimmed state mix with what lies behind them, so the page
        // must have a known, opaque colour.
        page.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::black);
        page.setPalette(palette);
        page.resize(60, kMeterHeight);
        meter->setGeometry(0, 0, meter->width(), kMeterHeight);
    }
    void setLevels(std::vector<float> levels)
    {
        meter->setLevels(std::move(levels));
        // The width is read after the new levels are in, because it changes with the channel
        // count; the height is put back to the one that kBarHeight is worked out from.
        meter->setGeometry(0, 0, meter->width(), kMeterHeight);
    }
    // The pixels down the middle of bar `channel`, top to bottom.
    std::vector<QColor> column(std::size_t channel)
    {
        const QImage image = grabbed(page);
        // Steps over one bar and one gap per channel; the + 1 moves off the bar's left edge, whose
        // pixels may be softened.
        const int x = static_cast<int>(AudioMeter::kPadding + channel * (AudioMeter::kBarWidth + AudioMeter::kBarSpacing) + 1);
        std::vector<QColor> pixels;
        for (int y = 0; y < image.height(); ++y)
            pixels.push_back(image.pixelColor(x, y));
        return pixels;
    }
};

// A pixel of a fill or a hold mark: far brighter than the 9 % white track.
bool isColoured(const QColor& pixel) { return std::max({pixel.red(), pixel.green(), pixel.blue()}) > 80; }

// On black the track is about 0.09 * 255 = 23, well under the limit of 80, while the three fill
// colours peak at 211, 232 and 229. A pixel half covered by a fill therefore still counts.
int filledPixels(const std::vector<QColor>& column)
{
    return static_cast<int>(std::count_if(column.begin(), column.end(), isColoured));
}

// The bar's pixel at a height share above its bottom.
QColor atShare(const std::vector<QColor>& column, double share)
{
    // Rows count downwards, hence 1 - share. Share 1 is the bar's top row, but share 0 would be
    // the first row below the bar, so callers pass a little more than 0.
    return column[static_cast<std::size_t>(AudioMeter::kPadding + kBarHeight * (1 - share))];
}

TEST(MeterModel, ScaleAndSpokenValues)
{
    struct Case {
        double level;
        double decibels;
        double fraction;
    };
    // Decibels are 20 * log10(level) with a floor of -60, and the fraction is (decibels + 60) / 60
    // with a ceiling of 1. So 0.1 gives -20 and 40 / 60, while 2.0 keeps its 6.02 decibels but
    // stops at fraction 1.
    for (const Case& c : std::vector<Case> {
             {0, -60, 0}, {1e-7, -60, 0}, {2e-6, -60, 0}, {0.001, -60, 0}, {0.1, -20, 2.0 / 3}, {1.0, 0, 1}, {2.0, 6.0206, 1}}) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(MeterModel::decibels(c.level), c.decibels, 1e-3);
        EXPECT_NEAR(MeterModel::fraction(c.level), c.fraction, 1e-9);
    }
    EXPECT_EQ(MeterModel::accessibleLabel(), "Embedded audio meters");
    EXPECT_EQ(MeterModel::accessibleValue({}), "No embedded audio");
    EXPECT_EQ(MeterModel::accessibleValue({1.0f, 0.0f}), "0 decibels, -60 decibels");
    EXPECT_EQ(MeterModel::accessibleValue({0.5f}), "-6 decibels");
}

TEST(MeterModel, HoldColourBands)
{
    struct Case {
        double fraction;
        QColor colour;
    };
    // A limit belongs to the band above it: 0.9 is already red and 0.7 already amber.
    for (const Case& c : std::vector<Case> {{1, kRed}, {0.9, kRed}, {0.899, kAmber}, {0.7, kAmber}, {0.699, kGreen}, {0, kGreen}}) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(MeterModel::holdColour(c.fraction), c.colour);
    }
}

TEST(AudioMeter, WidthFollowsTheChannelCountAndTheValueIsSpoken)
{
    struct Case {
        std::vector<float> levels;
        int width;
        const char* value;
    };
    // Six channels more add 46 - 16 = 30, so each bar takes 5 with its gap. A null value leaves
    // the spoken text unchecked for that row.
    for (const Case& c : std::vector<Case> {{{1.0f, 0.0f}, 16, "0 decibels, -60 decibels"},
                                            {std::vector<float>(8, 0.1f), 46, nullptr},
                                            {{}, 8, "No embedded audio"}}) {
        SCOPED_TRACE(c.width);
        MeterPage page;
        test::AccessibilitySpy told;
        page.setLevels({0.5f});
        page.setLevels(c.levels);
        // Spoken when asked: levels move up to twenty times a second, too often to be told.
        EXPECT_EQ(told.count(page.meter, QAccessible::DescriptionChanged), 0);
        EXPECT_EQ(page.meter->width(), c.width);
        EXPECT_EQ(page.meter->accessibleName(), "Embedded audio meters");
        if (c.value) {
            EXPECT_EQ(test::spokenDescription(*page.meter), c.value);
        }
    }
}

TEST(AudioMeter, FillHeightsFollowTheScale)
{
    struct Case {
        float level;
        int fewest;
        int most;
    };
    // 2e-6 is at the floor but above 0, so it keeps the 1.5-point minimum; 0.1 is two thirds.
    for (const Case& c : std::vector<Case> {{0, 0, 0}, {2e-6f, 1, 2}, {0.1f, 61, 62}, {1.0f, 91, 92}, {3.0f, 91, 92}}) {
        SCOPED_TRACE(c.level);
        MeterPage page;
        page.setLevels({c.level});
        const int filled = filledPixels(page.column(0));
        EXPECT_GE(filled, c.fewest);
        EXPECT_LE(filled, c.most);
    }
}

TEST(AudioMeter, EveryFillShowsTheThreeBandsOverItsOwnHeight)
{
    for (float level : {0.1f, 1.0f}) {
        SCOPED_TRACE(level);
        MeterPage page;
        page.setLevels({level});
        const std::vector<QColor> column = page.column(0);
        // The bands stretch with the fill: at level 0.1 the top is 2/3, so the red sample sits at
        // 0.95 * 2/3 = 0.63 of the bar, a height where a hold mark would be green.
        const double top = MeterModel::fraction(level);
        EXPECT_LE(colourDistance(atShare(column, top * 0.02), kGreen), 6);
        EXPECT_LE(colourDistance(atShare(column, top * 0.8), kAmber), 6);
        EXPECT_LE(colourDistance(atShare(column, top * 0.95), kRed), 6);
    }
}

TEST(AudioMeter, NotLiveDrawsDimmed)
{
    MeterPage page;
    page.setLevels({1.0f});
    page.meter->setLive(false);
    // The sample near the bottom lies in the green band, so the expected colour is that green
    // mixed with the black page.
    EXPECT_LE(colourDistance(atShare(page.column(0), 0.02), blended(kGreen, Qt::black, AudioMeter::kNotLiveOpacity)), 8);
}

TEST(AudioMeter, HoldFallsPerNewListAndVanishes)
{
    MeterPage page;
    page.setLevels({1.0f});
    page.setLevels({0.0f});
    // The first list puts the hold at 1 and each later, differing list takes 0.02 off it.
    EXPECT_NEAR(page.meter->model().hold(0), 0.98, 1e-9);
    std::vector<QColor> column = page.column(0);
    // The fill has gone straight to 0 without smoothing, which leaves the mark alone in the
    // column.
    EXPECT_EQ(filledPixels(column), 2) << "only the 1.5-point mark";
    EXPECT_LE(colourDistance(atShare(column, 0.975), kRed), 10);

    page.setLevels({0.0f});
    EXPECT_NEAR(page.meter->model().hold(0), 0.98, 1e-9) << "an equal list moves nothing";

    // Silent lists that differ, each a new list; the last is 0 again, which draws no fill.
    for (int i = 2; i <= 49; ++i)
        page.setLevels({i % 2 ? 1e-8f : 2e-8f});
    // The loop sends 48 lists, which with the earlier fall makes 49 steps: 1 - 49 * 0.02 = 0.02.
    // One more step brings the hold to 0 and the mark disappears.
    EXPECT_NEAR(page.meter->model().hold(0), 0.02, 1e-9);
    column = page.column(0);
    EXPECT_GT(filledPixels(column), 0);
    EXPECT_LE(colourDistance(column[static_cast<std::size_t>(AudioMeter::kPadding + kBarHeight - 2)], kGreen), 40);

    page.setLevels({0.0f});
    EXPECT_LE(page.meter->model().hold(0), MeterModel::kHoldVisible);
    EXPECT_EQ(filledPixels(page.column(0)), 0);
}

TEST(MeterModel, AChannelCountChangeSnapsTheBarsAndRestartsTheHolds)
{
    MeterModel model;
    model.setLevels({0.5f, 0.5f});
    // A reset clears the holds and puts the displayed values straight on the current levels, which
    // gives the tick below a known start.
    model.reset();
    EXPECT_EQ(model.hold(0), 0);
    EXPECT_DOUBLE_EQ(model.displayed(0), 0.5);
    model.setLevels({1.0f, 1.0f});
    EXPECT_TRUE(model.tick());
    // One tick covers 0.28 of the remaining distance, here from 0.5 to 0.64.
    EXPECT_NEAR(model.displayed(0), 0.5 + 0.28 * 0.5, 1e-6);

    // Going from two channels to three must drop the old state. Otherwise the first hold would be
    // 1 - 0.02 = 0.98, and the tick would leave the first bar near 0.49 instead of 0.1.
    model.setLevels({0.1f, 0.1f, 0.1f});
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(model.hold(i), 2.0 / 3, 1e-6) << i;
    model.tick();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(model.displayed(i), 0.1, 1e-6) << i;
}

TEST(AudioMeter, SmoothsOnlyWhileShownAndStartsAfreshOnShow)
{
    AudioMeter meter;
    meter.resize(AudioMeter::widthFor(1), kMeterHeight);
    meter.setLevels({1.0f});
    meter.setLevels({0.1f});
    EXPECT_FALSE(meter.isSmoothing());
    EXPECT_NEAR(meter.model().hold(0), 0.98, 1e-9);

    // Showing the meter discards the hold of 0.98 gathered while it was hidden, and the bar starts
    // on the current level instead of moving towards it.
    meter.show();
    EXPECT_TRUE(meter.isSmoothing());
    EXPECT_EQ(meter.model().hold(0), 0);
    EXPECT_NEAR(meter.model().displayed(0), 0.1, 1e-7);
    meter.hide();
    EXPECT_FALSE(meter.isSmoothing());
}

// Beside pictures pulled at its interval a shown meter runs no timer of its own, and still smooths.
TEST(AudioMeter, SmoothsOnThePulledPicturesTick)
{
    PreviewPull pictures(AudioMeter::kSmoothingInterval, [] {});
    pictures.start();
    AudioMeter meter;
    meter.resize(AudioMeter::widthFor(1), kMeterHeight);
    meter.setLevels({0.1f});
    meter.show();
    // The pictures and the meter are both running at the same interval, so a count of 1 means they
    // share one timer.
    EXPECT_EQ(PreviewPull::runningTimers(), 1);
    meter.setLevels({1.0f});
    // Showing the meter has put the bar at 0.1, so the new level of 1.0 leaves a distance that
    // only ticks can close.
    const double before = meter.model().displayed(0);
    EXPECT_TRUE(test::runEventsUntil([&] { return meter.model().displayed(0) > before; })) << "smoothed towards the level";
    pictures.stop();
    EXPECT_EQ(PreviewPull::runningTimers(), 1) << "the meter's tick runs on while it is shown";
    meter.hide();
    EXPECT_EQ(PreviewPull::runningTimers(), 0);
}

} // namespace
} // namespace palomir
