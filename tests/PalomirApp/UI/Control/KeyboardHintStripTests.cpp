/*
 * Feeds key events straight into a keyboard driver and checks which caps the hint strip lights,
 * how a lit cap is painted, and how the strip arranges itself when space is short. The strip takes
 * its state from the driver, so the fixture enables and starts the driver before a test builds a
 * strip on it. The painting test reads pixels from grabbed caps, while the layout test needs a
 * shown window and a running event loop.
 */
#include "UI/Shared/KeyboardHintStrip.h"

#include "UI/Control/ControlPageWidths.h"
#include "UI/Design/Palette.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "TestSupport/MainLoop.h"
#include "UI/Shared/KeyCap.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Key = KeyboardDriver::Key;

class KeyboardHintStripTest : public testing::Test {
protected:
    void SetUp() override
    {
        driver.setEnabled(true);
        driver.start();
    }

    // Goes through every key the driver knows, so comparing the result with a single key also
    // proves that no other cap is lit.
    std::vector<Key> lit(const KeyboardHintStrip& strip) const
    {
        std::vector<Key> keys;
        for (const Key key : KeyboardDriver::allKeys)
            if (strip.cap(key).isHeld())
                keys.push_back(key);
        return keys;
    }

    ManualMainThreadScheduler scheduler;
    KeyboardDriver driver {scheduler};
};

TEST_F(KeyboardHintStripTest, AHeldKeyLightsOnlyItsCapUntilItIsLetGo)
{
    KeyboardHintStrip strip(driver);
    EXPECT_TRUE(lit(strip).empty());
    driver.handleKey({.key = Key::w, .isPress = true});
    EXPECT_EQ(lit(strip), std::vector<Key> {Key::w});
    // A repeated press while the key is down must neither put the cap out nor light another.
    driver.handleKey({.key = Key::w, .isPress = true, .isAutoRepeat = true});
    EXPECT_EQ(lit(strip), std::vector<Key> {Key::w});
    driver.handleKey({.key = Key::w, .isPress = false});
    EXPECT_TRUE(lit(strip).empty());
}

TEST_F(KeyboardHintStripTest, ShiftLightsTheArrowCapOnTheAccentWithDarkText)
{
    KeyboardHintStrip strip(driver);
    // This strip is neither shown nor held by a layout, so it gets its preferred size by hand
    // before its caps are grabbed.
    strip.resize(strip.sizeHint());
    driver.handleShift(true, false);
    EXPECT_EQ(lit(strip), std::vector<Key> {Key::shift});
    const KeyCap& shift = strip.cap(Key::shift);
    EXPECT_EQ(shift.label(), QString::fromUtf8("\u21E7"));

    // From here on this image hides the helper of the same name. The cast is needed because grab()
    // is not const.
    const QImage lit = const_cast<KeyCap&>(shift).grab().toImage();
    const QImage unlit = const_cast<KeyCap&>(strip.cap(Key::w)).grab().toImage();
    // Three pixels in from the left edge at mid height, meant to hit the cap's background beside
    // its label.
    const QPoint inside(3, lit.height() / 2);
    EXPECT_EQ(lit.pixelColor(inside), Palette::accent());
    EXPECT_EQ(unlit.pixelColor(inside), Palette::backgroundRaised());
    bool darkText = false;
    // Smoothed letter edges blend into the background, so one pixel of the exact text colour on
    // the middle row is enough.
    for (int x = 0; x < lit.width(); ++x)
        darkText = darkText || lit.pixelColor(x, lit.height() / 2) == Palette::onAccent();
    EXPECT_TRUE(darkText);
}

// The stage column at 1280 × 760 is about 500 wide, too narrow for the question and the keys on
// one line: at the narrowest the column allows, and at the strip's own minimum, the question goes
// above the keys with every label whole inside the strip; a wide strip keeps them on one line.
TEST_F(KeyboardHintStripTest, ANarrowStripPutsTheQuestionAboveTheKeysWithEveryLabelWhole)
{
    // Laid out in a column, as the page holds it: the column gives the width.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    // The column is the strip's parent and deletes it, so the reference must not be used after the
    // column is gone.
    auto& strip = *new KeyboardHintStrip(driver, &column);
    layout->addWidget(&strip);
    layout->addStretch(1);
    const int narrowest = int(ControlPageWidths::kMinStageWidth);
    ASSERT_LE(strip.minimumSizeHint().width(), narrowest);
    column.resize(1000, 200);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    for (const int width : {1000, narrowest, strip.minimumSizeHint().width()}) {
        SCOPED_TRACE(width);
        const bool oneRow = width == 1000;
        column.resize(width, 200);
        ASSERT_TRUE(test::runEventsUntil([&] { return strip.inOneRow() == oneRow && strip.width() == width; }, 5s));
        // Applies any pending layout now, so the geometry read below belongs to the width just
        // set.
        strip.layout()->activate();
        for (const QWidget* label : strip.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect area(label->mapTo(&strip, QPoint(0, 0)), label->size());
            EXPECT_TRUE(strip.rect().contains(area)) << label->metaObject()->className();
            // A label narrower than its size hint would have its text cut even though it lies
            // inside the strip.
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->metaObject()->className();
        }
        // The W cap starts below the question's bottom edge exactly when the strip is not in one
        // row.
        EXPECT_EQ(strip.cap(Key::w).geometry().top() > strip.lead().geometry().bottom(), !oneRow);
    }
}

} // namespace
} // namespace palomir
