/*
 * Checks how a shortcut field captures a key when other parts of the window want the same key. A
 * click on a field's button starts the capture, and the next press that is not a lone modifier
 * ends it, even when it was sent to another widget. The window offers two wrong places for such a
 * press, a text field and a Ctrl+J command, and records what the "Cut" field reports, so a leak
 * shows up as typed text or a fired command. Each test waits for the window to become active
 * before it sends input, because focus and shortcuts depend on that.
 */
#include "UI/Design/PalomirButton.h"
#include "UI/Settings/ShortcutField.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace palomir {
namespace {

// A window whose focused field would take typed text and whose Ctrl+J is a command, beside two
// shortcut fields that start on "k" and "j".
class ShortcutWindow : public QWidget {
public:
    // The members are created before this body runs. Adding the three widgets to the layout makes
    // the window their parent, so it deletes them and the raw pointers need no cleanup.
    ShortcutWindow()
    {
        auto* column = new QVBoxLayout(this);
        column->addWidget(edit);
        column->addWidget(cut);
        column->addWidget(autoField);
        cut->setKey("k");
        autoField->setKey("j");
        // Connected after the starting key is set, so the record begins empty. Only this field
        // reports; the "Auto" field has no listener.
        cut->onKey = [this](const QString& key) { told.push_back(key); };
        command->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
        // An action's shortcut works only once the action belongs to a widget, so without this
        // line Ctrl+J would do nothing and the tests of a consumed press would prove nothing.
        addAction(command);
        QObject::connect(command, &QAction::triggered, [this] { ++commandsFired; });
        show();
        activateWindow();
        edit->setFocus();
    }

    QLineEdit* edit = new QLineEdit;
    ShortcutField* cut = new ShortcutField("Cut");
    ShortcutField* autoField = new ShortcutField("Auto");
    QAction* command = new QAction(this);
    std::vector<QString> told;
    int commandsFired = 0;
};

TEST(ShortcutFieldTest, TheButtonReadsCtrlAndTheKeyOrPressAKeyInAccentWhileCapturing)
{
    ShortcutWindow window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(window.cut->button().text(), "Ctrl+K");
    // With no key set, the label keeps the "Ctrl+" and leaves the rest empty.
    window.cut->setKey("");
    EXPECT_EQ(window.cut->button().text(), "Ctrl+");
    QTest::mouseClick(&window.cut->button(), Qt::LeftButton);
    EXPECT_TRUE(window.cut->capturing());
    EXPECT_EQ(window.cut->button().text(), "Press a key…");
    EXPECT_EQ(std::get<PalomirGhostButtonStyle>(window.cut->button().variant()).tint, Palette::accent());
    // The second press on the same button is the way out with the mouse: no key is taken, and both
    // the label and the colour go back.
    QTest::mouseClick(&window.cut->button(), Qt::LeftButton);
    EXPECT_FALSE(window.cut->capturing()) << "pressed again, the capture ends unchanged";
    EXPECT_EQ(window.cut->button().text(), "Ctrl+");
    EXPECT_EQ(std::get<PalomirGhostButtonStyle>(window.cut->button().variant()).tint, Palette::text());
}

TEST(ShortcutFieldTest, TheNextPressEndsTheCaptureKeepingALetterOrDigitAndIsConsumed)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString kept; // empty: the key stays "k"
    };
    // The text and the key code each fail in some row, so neither is enough alone. Ctrl+J carries
    // the control character 0x0a as its text, or none, and the "j" has to come from the key code.
    // On a French layout the press has the code of 2 but the text "é", and there the text is
    // right. Letters are kept small, so Shift+K gives "k". Space, Escape, arrows and punctuation
    // end the capture without a new key.
    const Case cases[] = {
        {"Shift+K", Qt::Key_K, Qt::ShiftModifier, "K", "k"},
        {"Ctrl+J", Qt::Key_J, Qt::ControlModifier, QString(QChar(0x0a)), "j"},
        {"Ctrl+J without text", Qt::Key_J, Qt::ControlModifier, "", "j"},
        {"a digit", Qt::Key_7, Qt::NoModifier, "7", "7"},
        {"é on a French layout", Qt::Key_2, Qt::NoModifier, QString::fromUtf8("é"), QString::fromUtf8("é")},
        {"Space", Qt::Key_Space, Qt::NoModifier, " ", ""},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, QString(QChar(0x1b)), ""},
        {"an arrow", Qt::Key_Left, Qt::NoModifier, "", ""},
        {"punctuation", Qt::Key_Period, Qt::NoModifier, ".", ""},
    };
    // Each case gets a new window, so the key is "k" again and the records are empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutWindow window;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(&window.cut->button(), Qt::LeftButton);
        // The focus moves to the text field, so the press starts out where it would normally be
        // typed.
        window.edit->setFocus();
        QTest::keyClick(window.edit, Qt::Key_Shift);
        EXPECT_TRUE(window.cut->capturing()) << "a modifier alone does not end the capture";

        // Press and release are sent one by one because this call lets the test set the text apart
        // from the key code, which the "é" and Ctrl+J rows need.
        QTest::sendKeyEvent(QTest::KeyAction::Press, window.edit, static_cast<Qt::Key>(c.key), c.text, c.modifiers);
        QTest::sendKeyEvent(QTest::KeyAction::Release, window.edit, static_cast<Qt::Key>(c.key), c.text, c.modifiers);
        EXPECT_FALSE(window.cut->capturing());
        const QString expected = c.kept.isEmpty() ? QString("k") : c.kept;
        EXPECT_EQ(window.cut->button().text(), "Ctrl+" + expected.toUpper());
        // A kept key is reported exactly once, even when it equals the old one, as with Shift+K. A
        // press that is not kept reports nothing.
        EXPECT_EQ(window.told, c.kept.isEmpty() ? std::vector<QString> {} : std::vector<QString> {c.kept});
        EXPECT_TRUE(window.edit->text().isEmpty()) << "the press reached the focused field";
        EXPECT_EQ(window.commandsFired, 0) << "the press fired a command";
        EXPECT_EQ(window.edit->cursorPosition(), 0);
    }
}

TEST(ShortcutFieldTest, WithoutACaptureCtrlJStillReachesItsCommand)
{
    ShortcutWindow window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.edit, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(window.commandsFired, 1) << "the fixture's command must be reachable for the consumed case to mean anything";
}

TEST(ShortcutFieldTest, WhenBothCaptureTheLastStartedTakesTheKeyAndTheOtherEndsUnchanged)
{
    ShortcutWindow window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(&window.cut->button(), Qt::LeftButton);
    QTest::mouseClick(&window.autoField->button(), Qt::LeftButton);
    EXPECT_TRUE(window.cut->capturing()) << "the other field's button leaves a capture running";
    // One press ends both captures. "Auto" started last and takes the M, while "Cut" goes back to
    // its "k" and reports nothing.
    QTest::keyClick(window.edit, Qt::Key_M);
    EXPECT_FALSE(window.cut->capturing());
    EXPECT_FALSE(window.autoField->capturing());
    EXPECT_EQ(window.autoField->button().text(), "Ctrl+M");
    EXPECT_EQ(window.cut->button().text(), "Ctrl+K");
    EXPECT_TRUE(window.told.empty());
}

TEST(ShortcutFieldTest, LeavingTheScreenEndsTheCaptureUnchanged)
{
    ShortcutWindow window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(&window.cut->button(), Qt::LeftButton);
    // Hiding the window has to end the capture at once. Otherwise the Q typed after it is shown
    // again would be taken as the new key instead of reaching the text field.
    window.hide();
    EXPECT_FALSE(window.cut->capturing());
    window.show();
    QTest::keyClick(window.edit, Qt::Key_Q);
    EXPECT_EQ(window.cut->button().text(), "Ctrl+K");
    EXPECT_EQ(window.edit->text(), "q") << "no filter is left behind";
}

} // namespace
} // namespace palomir
