#include "UI/Control/KeyboardHintStrip.h"

#include "UI/Control/KeyCap.h"
#include "UI/Design/Palette.h"
#include "Scheduling/ManualMainThreadScheduler.h"

#include <gtest/gtest.h>

#include <QTest>

namespace palomir {
namespace {

using Key = KeyboardDriver::Key;

class KeyboardHintStripTest : public testing::Test {
protected:
    void SetUp() override
    {
        driver.setEnabled(true);
        driver.start();
    }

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
    driver.handleKey({.key = Key::w, .isPress = true, .isAutoRepeat = true});
    EXPECT_EQ(lit(strip), std::vector<Key> {Key::w});
    driver.handleKey({.key = Key::w, .isPress = false});
    EXPECT_TRUE(lit(strip).empty());
}

TEST_F(KeyboardHintStripTest, ShiftLightsTheArrowCapOnTheAccentWithDarkText)
{
    KeyboardHintStrip strip(driver);
    strip.resize(strip.sizeHint());
    driver.handleShift(true, false);
    EXPECT_EQ(lit(strip), std::vector<Key> {Key::shift});
    const KeyCap& shift = strip.cap(Key::shift);
    EXPECT_EQ(shift.label(), QString::fromUtf8("\u21E7"));

    const QImage lit = const_cast<KeyCap&>(shift).grab().toImage();
    const QImage unlit = const_cast<KeyCap&>(strip.cap(Key::w)).grab().toImage();
    const QPoint inside(3, lit.height() / 2);
    EXPECT_EQ(lit.pixelColor(inside), Palette::accent());
    EXPECT_EQ(unlit.pixelColor(inside), Palette::backgroundRaised());
    bool darkText = false;
    for (int x = 0; x < lit.width(); ++x)
        darkText = darkText || lit.pixelColor(x, lit.height() / 2) == Palette::onAccent();
    EXPECT_TRUE(darkText);
}

} // namespace
} // namespace palomir
