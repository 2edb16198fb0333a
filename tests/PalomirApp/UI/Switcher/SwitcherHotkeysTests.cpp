// The switcher's keys as the window system sends them: in the main window with the page shown, in
// take-keys scope after it left, beside a text field, and beside the Control window's camera rail.
#include "SwitcherPageFixture.h"

#include "Core/ControllerActions.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "UI/Shared/SwitcherHotkeys.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/MainWindow.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace palomir::test {
namespace {

// Runs the key tests over two switcher channels followed by Black, so digit 1 means channel 1, 2
// means channel 2, 3 means Black and 4 has no source. The main window is made active last because
// press sends its keys to whichever window is active.
class SwitcherHotkeysTest : public SwitcherPageTest {
protected:
    void SetUp() override
    {
        // Two cameras give the Control window's rail something to select with a digit, and their
        // ids are kept to compare the selection with.
        cameras_ = ui_.seedCameras(2);
        ASSERT_NO_FATAL_FAILURE(showWithChannels());
        state().switcherOperations().addSwitcherChannel(1);
        ASSERT_NO_FATAL_FAILURE(activate(ui_.mainWindow()));
    }
    // Programme on channel 1, preview on channel 2: the state every case starts from.
    void reset()
    {
        // The buses are written directly, so the change has to be announced with noteChange.
        // Clearing the transition stops a dissolve begun by one case from running on into the
        // next.
        compositor().program = Source::channel(0);
        compositor().preview = Source::channel(1);
        compositor().clearTransition();
        state().switcher().noteChange();
    }
    SwitcherHotkeys& hotkeys() { return *ui_.shell().switcherHotkeys(); }

    std::vector<Camera> cameras_;
};

// Each row gives a key and the buses expected from the same start, channel 1 on programme and
// channel 2 on preview. A take by digit puts the old programme on preview: 3 gives Black and
// channel 1. If Ctrl+Shift+K cut twice, the buses would be back where they began and the row would
// fail.
TEST_F(SwitcherHotkeysTest, TheKeysOfTheFullScope)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Source program;
        Source preview;
        bool transitions;
    };
    const auto ch1 = Source::channel(0);
    const auto ch2 = Source::channel(1);
    const auto black = Source::black();
    const Case cases[] {
        {"Ctrl+K cuts", Qt::Key_K, Qt::ControlModifier, ch2, ch1, false},
        {"Ctrl+Shift+K cuts once", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, ch2, ch1, false},
        {"Ctrl+J dissolves", Qt::Key_J, Qt::ControlModifier, ch1, ch2, true},
        {"3 cuts to black", Qt::Key_3, Qt::NoModifier, black, ch1, false},
        {"Shift+3 lines up only", Qt::Key_3, Qt::ShiftModifier, ch1, black, false},
        {"4 passes", Qt::Key_4, Qt::NoModifier, ch1, ch2, false},
        {"Alt+2 passes", Qt::Key_2, Qt::AltModifier, ch1, ch2, false},
        {"keypad 2 passes", Qt::Key_2, Qt::KeypadModifier, ch1, ch2, false},
    };
    for (const Case& c : cases) {
        // Every take moves the buses, so without this a row would start from the result of the one
        // before.
        reset();
        ASSERT_NO_FATAL_FAILURE(press(c.key, c.modifiers));
        EXPECT_EQ(compositor().program, c.program) << c.name;
        EXPECT_EQ(compositor().preview, c.preview) << c.name;
        // Read right after the key, while a dissolve is still under way: Ctrl+J leaves both buses
        // as they were and only the transition flag tells it from a key that did nothing.
        EXPECT_EQ(compositor().isTransitioning(), c.transitions) << c.name;
    }
}

TEST_F(SwitcherHotkeysTest, CtrlAndADigitChangesPageOnTheSwitcherAndElsewhereOnAirAndNeverTakes)
{
    // The output goes on air first, because leaving the page keeps the take keys only while
    // something is on air.
    state().programmeOutputs().startNDIOutput();
    ASSERT_TRUE(settle([&] { return state().ndiOutput().isRunning(); }));
    reset();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_3, Qt::ControlModifier));
    EXPECT_EQ(state().settings().tab.get(), ContentTabs::Tab::recording) << "Ctrl+3 on the Switcher page";
    ASSERT_TRUE(settle([&] { return hotkeys().scope() == SwitcherHotkeys::Scope::takeKeysOnly; })) << "left on air";

    // Recording is already the chosen tab after the first press. Moving to Home gives the second
    // press a change to show.
    showTab(ContentTabs::Tab::home);
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_3, Qt::ControlModifier));
    EXPECT_EQ(state().settings().tab.get(), ContentTabs::Tab::recording) << "Ctrl+3 on Home, on air";
    EXPECT_EQ(compositor().program, Source::channel(0)) << "the programme never changed";
    EXPECT_EQ(compositor().preview, Source::channel(1));

    // Shows that the digits were live all along, so the unchanged programme above is due to Ctrl
    // and not to dead keys.
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_2));
    EXPECT_EQ(compositor().program, Source::channel(1)) << "the plain digit still takes";
    state().ndiOutput().stop();
}

TEST_F(SwitcherHotkeysTest, AFocusedFieldTakesDigitsAndTheCutKey)
{
    // press sends to the widget with the focus, so both keys below reach this field before the
    // switcher could act on them.
    QLineEdit field(&ui_.mainWindow());
    field.show();
    field.setFocus();
    ASSERT_TRUE(settle([&] { return field.hasFocus(); }));
    reset();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_2));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_K, Qt::ControlModifier));
    EXPECT_EQ(compositor().program, Source::channel(0));
    EXPECT_EQ(compositor().preview, Source::channel(1));
    // The digit was typed into the field, and the Ctrl+K after it left the text alone.
    EXPECT_EQ(field.text(), "2");
}

TEST_F(SwitcherHotkeysTest, TakeKeysPassDigitsOffAirAndWhileTheKeyboardDrives)
{
    // Sets the scope directly, without leaving the page, so that being on air and the keyboard
    // driving are the only things that vary.
    hotkeys().setScope(SwitcherHotkeys::Scope::takeKeysOnly);
    reset();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_3));
    EXPECT_EQ(compositor().program, Source::channel(0)) << "off air, digits pass";
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_K, Qt::ControlModifier));
    EXPECT_EQ(compositor().program, Source::channel(1)) << "the cut key still cuts";

    // Driving is switched on and off again under the same source name.
    state().controllerActions().setKeyboardDriving(true, ControllerActions::kControlWindowSource);
    state().programmeOutputs().startNDIOutput();
    // The cut above left channel 2 on programme, so the start is restored before the digits are
    // tried again.
    reset();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_3));
    EXPECT_EQ(compositor().program, Source::channel(0)) << "the keyboard drives: digits pass";
    state().controllerActions().setKeyboardDriving(false, ControllerActions::kControlWindowSource);
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_3));
    EXPECT_EQ(compositor().program, Source::black()) << "on air, nothing driving: digits take";
    state().ndiOutput().stop();
}

// The same digit has two meanings, and the active window decides between them: a camera in the
// Control window's rail, or a source of the switcher.
TEST_F(SwitcherHotkeysTest, ADigitGoesToTheRailOfTheActiveControlWindowAndElsewhereToTheSwitcher)
{
    QWidget& control = ui_.controlWindow();
    ASSERT_NO_FATAL_FAILURE(activate(control));
    reset();
    // The first camera has to be selected to begin with, or pressing 2 would prove nothing.
    ASSERT_EQ(state().cameras().selectedCameraID.get(), cameras_[0].id);
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_2));
    EXPECT_EQ(state().cameras().selectedCameraID.get(), cameras_[1].id) << "the rail selects camera 2";
    EXPECT_EQ(compositor().program, Source::channel(0)) << "and the programme stays";

    ASSERT_NO_FATAL_FAILURE(activate(ui_.mainWindow()));
    reset();
    // Source 1 is on programme already, so the telling result is the selection: had the key gone
    // to the rail, it would have moved from camera 2 back to camera 1.
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_1));
    EXPECT_EQ(compositor().program, Source::channel(0));
    EXPECT_EQ(state().cameras().selectedCameraID.get(), cameras_[1].id) << "the selection stays";
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_2));
    EXPECT_EQ(compositor().program, Source::channel(1)) << "the switcher cuts source 2";
}

} // namespace
} // namespace palomir::test
