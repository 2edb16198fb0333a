#include "UI/Design/WheelFocusRule.h"

#include "TestSupport/UI/WheelTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace palomir {
namespace {

// A page taller than its scroll area, scrolled part way so the wheel can move it either way, with
// a field that holds the focus and one control under test in view.
class ScrolledPage {
public:
    explicit ScrolledPage(QWidget* control)
    {
        area_.resize(320, 240);
        auto* page = new QWidget;
        page->setFixedSize(300, 1200);
        field_ = new QLineEdit(page);
        field_->setGeometry(10, 130, 200, 30);
        control->setParent(page);
        control->setGeometry(10, 200, 200, 30);
        area_.setWidget(page);
        area_.show();
        area_.activateWindow();
        area_.verticalScrollBar()->setValue(100);
    }

    bool ready() { return QTest::qWaitForWindowActive(&area_); }
    void focusField() { field_->setFocus(Qt::TabFocusReason); }
    int scrolled() const { return area_.verticalScrollBar()->value(); }

private:
    QScrollArea area_;
    QLineEdit* field_ = nullptr;
};

TEST(WheelFocusRule, AnUnfocusedControlLetsThePageScrollAndAFocusedOneTakesTheWheel)
{
    WheelFocusRule rule;
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        std::function<double(QWidget&)> value;
    };
    const std::vector<Case> cases = {
        {"picker",
         [] {
             auto* picker = new QComboBox;
             picker->addItems({"Holding slide", "Lower third", "Full screen", "Off"});
             picker->setCurrentIndex(1);
             return picker;
         },
         [](QWidget& control) { return static_cast<QComboBox&>(control).currentIndex(); }},
        {"slider",
         [] {
             auto* slider = new QSlider(Qt::Horizontal);
             slider->setRange(0, 20);
             slider->setValue(8);
             return slider;
         },
         [](QWidget& control) { return static_cast<QSlider&>(control).value(); }},
        {"number field",
         [] {
             auto* field = new QSpinBox;
             field->setRange(1, 16);
             field->setValue(8);
             return field;
         },
         [](QWidget& control) { return static_cast<QSpinBox&>(control).value(); }},
        {"decimal field",
         [] {
             auto* field = new QDoubleSpinBox;
             field->setRange(0.0, 20.0);
             field->setValue(8.0);
             return field;
         },
         [](QWidget& control) { return static_cast<QDoubleSpinBox&>(control).value(); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QWidget* control = row.make();
        ScrolledPage page(control);
        ASSERT_TRUE(page.ready());
        page.focusField();
        const double value = row.value(*control);

        // Unfocused, in either direction: the page scrolls and the control keeps its value and
        // does not take the focus.
        for (const int notches : {-1, 1}) {
            const int before = page.scrolled();
            test::turnWheelOver(*control, notches);
            EXPECT_EQ(row.value(*control), value) << notches;
            EXPECT_FALSE(control->hasFocus()) << notches;
            EXPECT_EQ(page.scrolled() < before, notches > 0) << notches << " from " << before;
            EXPECT_NE(page.scrolled(), before) << notches;
        }

        // Given the focus by Tab from the field or by a click, the control takes the wheel and
        // the page stays.
        const std::vector<std::pair<const char*, std::function<void()>>> focusings = {
            {"Tab", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
            {"click",
             [control] {
                 QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
                 // A picker opens its list on a click; the operator closes it again.
                 if (QWidget* list = QApplication::activePopupWidget())
                     list->close();
             }},
        };
        for (const auto& [way, focus] : focusings) {
            SCOPED_TRACE(way);
            page.focusField();
            focus();
            ASSERT_TRUE(control->hasFocus());
            const double focused = row.value(*control);
            const int before = page.scrolled();
            test::turnWheelOver(*control, -1);
            EXPECT_NE(row.value(*control), focused);
            EXPECT_EQ(page.scrolled(), before);
        }
    }
}

} // namespace
} // namespace palomir
