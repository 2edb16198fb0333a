/*
 * Checks when a control wears the focus ring, by moving the focus with clicks, Tab and window
 * activation and looking for a `FocusRing` child after each move. A fixture builds a window
 * holding a text field, a switch and a combo box, and waits until it is active, since focus
 * depends on that. The tests then walk the focus between the three.
 */
#include "UI/Design/FocusRing.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Style.h"
#include "UI/Design/Switch.h"

#include "TestSupport/UI/PixelTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace palomir {
namespace {

using test::containsColour;
using test::grabbed;

// Three controls in the tab order, the window active so they can take the focus.
class FocusPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        Style::apply(*qApp);
        auto* column = new QVBoxLayout(&window_);
        // The order of adding gives the tab order the tests rely on: field, switch, picker. The
        // window becomes the parent of all three and deletes them.
        column->addWidget(field_ = new QLineEdit);
        column->addWidget(toggle_ = new Switch);
        column->addWidget(picker_ = new QComboBox);
        picker_->addItem(QStringLiteral("ProRes 422"));
        window_.show();
        window_.activateWindow();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with an
        // inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    // A control without a ring child counts as not ringed, and so does one whose ring is hidden or
    // does not cover it exactly. Only direct children are searched, so a ring inside a nested
    // widget is not taken for the control's own.
    static bool ringed(const QWidget& control)
    {
        const auto* ring = control.findChild<const FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
        return ring && ring->isVisible() && ring->geometry() == control.rect();
    }

    QWidget window_;
    QLineEdit* field_ = nullptr;
    Switch* toggle_ = nullptr;
    QComboBox* picker_ = nullptr;
};

// A clicked control keeps the focus without looking selected: only the keyboard brings the ring.
TEST_F(FocusPage, OnlyTheFocusTheKeyboardMovedWearsTheRing)
{
    ASSERT_TRUE(field_->hasFocus()) << "a window shown focuses its first control";
    EXPECT_FALSE(ringed(*field_)) << "the window gave that focus, not the keyboard";

    QTest::mouseClick(toggle_, Qt::LeftButton);
    ASSERT_TRUE(toggle_->hasFocus());
    EXPECT_FALSE(ringed(*toggle_));
    // The click also turned the switch on, which paints the accent. Turning it off means any
    // accent left would have to be a ring.
    toggle_->setOn(false);
    EXPECT_FALSE(containsColour(grabbed(*toggle_), Palette::accent(), 24)) << "no ring painted by the switch itself";

    QTest::keyClick(toggle_, Qt::Key_Tab);
    ASSERT_TRUE(picker_->hasFocus());
    EXPECT_TRUE(ringed(*picker_));
    EXPECT_TRUE(containsColour(grabbed(*picker_), Palette::accent(), 8));

    QTest::keyClick(picker_, Qt::Key_Backtab);
    ASSERT_TRUE(toggle_->hasFocus());
    EXPECT_TRUE(ringed(*toggle_));
    EXPECT_FALSE(ringed(*picker_)) << "the ring leaves with the focus";

    QTest::mouseClick(field_, Qt::LeftButton);
    ASSERT_TRUE(field_->hasFocus());
    EXPECT_FALSE(ringed(*field_));
    EXPECT_FALSE(ringed(*toggle_));
}

// The window losing and regaining the focus gives the ring back to the control that wore it.
TEST_F(FocusPage, TheRingComesBackWithTheWindow)
{
    // Puts the focus on the last control as a mouse would, so the Tab that follows is what earns
    // the field its ring.
    picker_->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(picker_, Qt::Key_Tab);
    ASSERT_TRUE(field_->hasFocus()) << "Tab from the last control comes round to the first";
    ASSERT_TRUE(ringed(*field_));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(ringed(*field_));
    // Activation hands the focus back here, not a key, yet the ring must return because the field
    // wore it before.
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    EXPECT_TRUE(field_->hasFocus());
    EXPECT_TRUE(ringed(*field_));
}

} // namespace
} // namespace palomir
