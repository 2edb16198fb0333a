/*
 * Pins down when a hold button calls its press and release callbacks, whether it is worked by the
 * pointer, by keys or by the accessible action, and what happens when it goes away while held. A
 * shown button appends a word to one shared list on each callback, so comparing the list checks
 * the number of calls and their order together. Time passes through a scheduler that the tests
 * advance by hand, which lets them check a timed release to the millisecond.
 */
#include "UI/Control/HoldButton.h"

#include "Scheduling/ManualMainThreadScheduler.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;

class HoldButtonTest : public testing::Test {
protected:
    void SetUp() override
    {
        button = std::make_unique<HoldButton>(Symbol::PlusMagnifyingglass, "Zoom in", scheduler);
        button->onPress = [this] { events.push_back("press"); };
        button->onRelease = [this] { events.push_back("release"); };
        button->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));
    }

    // Declared before the button, so it is destroyed after the button that was built on it.
    ManualMainThreadScheduler scheduler;
    std::unique_ptr<HoldButton> button;
    std::vector<std::string> events;
};

TEST_F(HoldButtonTest, OnePressGivesOneOnPressHoweverLongItIsHeldAndMovesOver)
{
    QTest::mousePress(button.get(), Qt::LeftButton, {}, {10, 10});
    for (int x = 11; x < 30; ++x)
        QTest::mouseMove(button.get(), {x, 10});
    // Two seconds is eight times the 250 ms after which a key press lets go, so a pointer hold
    // that ran on the same timer would show a release here.
    scheduler.advance(2s);
    EXPECT_EQ(events, std::vector<std::string> {"press"});
    EXPECT_TRUE(button->isHeld());
    QTest::mouseRelease(button.get(), Qt::LeftButton, {}, {29, 10});
    EXPECT_EQ(events, (std::vector<std::string> {"press", "release"}));
    EXPECT_FALSE(button->isHeld());
}

TEST_F(HoldButtonTest, ReleaseAfterThePointerSlidOffStillReleases)
{
    QTest::mousePress(button.get(), Qt::LeftButton, {}, {10, 10});
    QTest::mouseMove(button.get(), {200, 90});
    QTest::mouseRelease(button.get(), Qt::LeftButton, {}, {200, 90});
    EXPECT_EQ(events, (std::vector<std::string> {"press", "release"}));
}

TEST_F(HoldButtonTest, HidingOrDestroyingItWhileHeldReleases)
{
    QTest::mousePress(button.get(), Qt::LeftButton, {}, {10, 10});
    button->hide();
    EXPECT_EQ(events, (std::vector<std::string> {"press", "release"}));

    // The list is not cleared between the two rounds, so the second pair is expected after the
    // first.
    button->show();
    QTest::mousePress(button.get(), Qt::LeftButton, {}, {10, 10});
    // The callbacks write to the fixture's list, not to the button, so the release sent during
    // destruction can still be read afterwards.
    button.reset();
    EXPECT_EQ(events, (std::vector<std::string> {"press", "release", "press", "release"}));
}

TEST_F(HoldButtonTest, AccessiblePressActionAndItsKeysPressThenReleaseAQuarterSecondLater)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button.get());
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Zoom in");
    EXPECT_EQ(accessible->childCount(), 0);
    EXPECT_EQ(accessible->actionInterface()->actionNames(), QStringList {QAccessibleActionInterface::pressAction()});

    const std::vector<std::pair<const char*, std::function<void()>>> activations {
        {"Space", [&] { QTest::keyClick(button.get(), Qt::Key_Space); }},
        {"Up", [&] { QTest::keyClick(button.get(), Qt::Key_Up); }},
        {"press action", [&] { accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }},
    };
    for (const auto& [name, activate] : activations) {
        events.clear();
        activate();
        EXPECT_EQ(events, std::vector<std::string> {"press"}) << name;
        EXPECT_FALSE(button->isHeld()) << name << ": the pointer's hold is not shown";
        // 249 ms and then 1 ms bracket the release at exactly 250 ms: still only a press before
        // it, and the release once it is reached.
        scheduler.advance(249ms);
        EXPECT_EQ(events, std::vector<std::string> {"press"}) << name;
        scheduler.advance(1ms);
        EXPECT_EQ(events, (std::vector<std::string> {"press", "release"})) << name;
    }
    events.clear();
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Destroyed before the 250 ms are up, the button has to release at once. The second that
    // passes afterwards would expose a leftover timer as a third event.
    button.reset();
    EXPECT_EQ(events, (std::vector<std::string> {"press", "release"})) << "destroyed mid-move, it still stops";
    scheduler.advance(1s);
    EXPECT_EQ(events.size(), 2u);
}

} // namespace
} // namespace palomir
