#include "UI/Design/DestructiveConfirmation.h"
#include "UI/Design/ElidedComboBox.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SheetFrame.h"
#include "UI/Design/SheetShade.h"
#include "UI/Design/Style.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace palomir {
namespace {

QWidget* shadeOver(QWidget& window)
{
    for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->autoFillBackground()
            && child->palette().color(QPalette::Window) == QColor(0, 0, 0, SheetShade::kAlpha))
            return child;
    return nullptr;
}

// A sheet opened over the page dims the whole window while it shows, as its own window or laid
// inside the page's.
TEST(SheetShade, DimsTheWholeWindowWhileTheSheetShows)
{
    QWidget window;
    window.resize(640, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QDialog sheet(&window);
    SheetFrame::apply(sheet);
    EXPECT_EQ(shadeOver(window), nullptr);
    sheet.open();
    QWidget* shade = shadeOver(window);
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade->geometry(), window.rect());
    window.resize(800, 500);
    EXPECT_EQ(shade->geometry(), window.rect()) << "it follows the window";
    sheet.reject();
    EXPECT_EQ(shadeOver(window), nullptr);

    QDialog inside(&window);
    SheetFrame::apply(inside);
    inside.setWindowFlags(Qt::Widget);
    inside.show();
    ASSERT_NE(shadeOver(window), nullptr);
    const QObjectList& stack = window.children();
    EXPECT_GT(stack.indexOf(&inside), stack.indexOf(shadeOver(window))) << "a sheet laid inside stays above its shade";
}

// The question before a removal is the design's sheet: its destructive action filled in `live`,
// Cancel beside it, and only the action runs what it confirms.
TEST(DestructiveConfirmation, TheActionIsRedAndOnlyItConfirms)
{
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int removed = 0;
    DestructiveConfirmation* sheet =
        DestructiveConfirmation::ask(&window, QStringLiteral("Remove <b>Camera 1</b>?"), QString(),
                                     QStringLiteral("Remove Camera"), [&removed] { ++removed; });
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->titleLabel()->text(), "Remove <b>Camera 1</b>?");
    EXPECT_EQ(sheet->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(sheet->messageLabel()->isVisibleTo(sheet)) << "no message, no empty row";
    const auto* action = qobject_cast<PalomirButton*>(sheet->actionButton());
    ASSERT_NE(action, nullptr);
    const auto* filled = std::get_if<PalomirPrimaryButtonStyle>(&action->variant());
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->fill, Palette::live());
    EXPECT_EQ(sheet->cancelButton()->text(), "Cancel");
    EXPECT_NE(shadeOver(window), nullptr);

    sheet->cancelButton()->click();
    EXPECT_EQ(removed, 0);
    sheet = DestructiveConfirmation::ask(&window, QStringLiteral("Remove?"), QStringLiteral("Gone for good."),
                                         QStringLiteral("Remove Camera"), [&removed] { ++removed; });
    QTest::mouseClick(sheet->actionButton(), Qt::LeftButton);
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(sheet->isVisible());
}

// Two inputs of one card differ only at the end of their names: the box keeps both ends.
TEST(ElidedComboBox, NamesThatShareABeginningStayApart)
{
    Style::apply(*qApp);
    ElidedComboBox picker;
    picker.addItem(QStringLiteral("Main: Simulated Card 1 Input 1"));
    picker.addItem(QStringLiteral("Main: Simulated Card 1 Input 2"));
    picker.setFixedWidth(190);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    const QString first = picker.shownText();
    picker.setCurrentIndex(1);
    const QString second = picker.shownText();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith("Main:") && first.endsWith("Input 1")) << first.toStdString();
    EXPECT_TRUE(second.contains(QChar(0x2026)) && second.endsWith("Input 2")) << second.toStdString();
    picker.setFixedWidth(400);
    EXPECT_EQ(picker.shownText(), "Main: Simulated Card 1 Input 2") << "room to spare: nothing is cut";
}

// A stored choice no longer offered shows as the placeholder: two inputs of an absent card share
// the name's beginning and its end, so the placeholder loses its end, not its middle.
TEST(ElidedComboBox, APlaceholderKeepsItsBeginningAndIsDrawn)
{
    Style::apply(*qApp);
    ElidedComboBox picker;
    picker.addItem(QStringLiteral("Not used"));
    picker.setPlaceholderText(QStringLiteral("Simulated Card 1 Input 3 (unavailable)"));
    picker.setCurrentIndex(-1);
    picker.setFixedWidth(220);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    const QString shown = picker.shownText();
    EXPECT_TRUE(shown.startsWith("Simulated Card 1 Input 3") && shown.endsWith(QChar(0x2026))) << shown.toStdString();
    const QImage withPlaceholder = picker.grab().toImage();
    picker.setPlaceholderText(QString());
    EXPECT_NE(picker.grab().toImage(), withPlaceholder) << "the placeholder's text is painted";
}

} // namespace
} // namespace palomir
