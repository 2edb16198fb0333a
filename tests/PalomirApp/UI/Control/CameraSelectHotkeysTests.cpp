/*
 * Drives the camera select hotkeys with synthetic key presses and checks which camera index
 * reaches the callback and whether the press still reaches the window. The fixture starts the
 * monitor with a fixed camera count and collects the indices in a vector, while its window counts
 * the presses that were not consumed. One test reads camera numbers straight from hand-built key
 * events, and the last runs the monitor over the application's main window, where Ctrl+digit is
 * also the page command.
 */
#include "UI/Control/CameraSelectHotkeys.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/ContentTabs.h"
#include "Fixture/UIFixture.h"
#include "UI/Shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

namespace palomir {
namespace {

// A window whose focus widget is no text input and counts the key presses that reach it.
class PressCounter : public QWidget {
public:
    PressCounter()
    {
        setFocusPolicy(Qt::StrongFocus);
        resize(200, 100);
    }
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

class CameraSelectHotkeysTest : public testing::Test {
protected:
    void SetUp() override
    {
        window.show();
        window.activateWindow();
        window.setFocus();
        // Key presses are sent to the window as if typed there, so it must be active first. A
        // failed assertion here makes the framework skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void start(int cameraCount)
    {
        hotkeys.start([cameraCount] { return cameraCount; }, [this](int index) { selected.push_back(index); });
    }

    PressCounter window;
    CameraSelectHotkeys hotkeys;
    std::vector<int> selected;
};

struct PressCase {
    const char* name;
    int cameraCount;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Zero-based indices the callback should receive; empty means the press is left to the window.
    std::vector<int> selected;
};

TEST_F(CameraSelectHotkeysTest, DigitsOfExistingCamerasSelectAndAreConsumedOthersPassOn)
{
    // Digits count from one and 0 stands for the tenth camera: 2 gives index 1, and 0 gives index
    // 9 with ten cameras but nothing with nine.
    const PressCase cases[] {
        {"2 of three", 3, Qt::Key_2, Qt::NoModifier, {1}},
        {"keypad 2 of three", 3, Qt::Key_2, Qt::KeypadModifier, {1}},
        {"5 of three", 3, Qt::Key_5, Qt::NoModifier, {}},
        {"0 of ten", 10, Qt::Key_0, Qt::NoModifier, {9}},
        {"0 of nine", 9, Qt::Key_0, Qt::NoModifier, {}},
        {"a letter", 10, Qt::Key_A, Qt::NoModifier, {}},
    };
    for (const auto& c : cases) {
        start(c.cameraCount);
        selected.clear();
        window.presses = 0;
        QTest::keyClick(&window, c.key, c.modifiers);
        EXPECT_EQ(selected, c.selected) << c.name;
        // A press is either consumed or passed on, so the window counts one exactly when no camera
        // was selected.
        EXPECT_EQ(window.presses, c.selected.empty() ? 1 : 0) << c.name;
        hotkeys.stop();
    }
}

TEST_F(CameraSelectHotkeysTest, WindowSystemDigitsAreReadByKeyPosition)
{
    // X11 keycode 11 is the main row's second key, 88 the keypad's 2 (Home with Num Lock off).
    const QKeyEvent mainRow(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, 11, 0, 0);
    const QKeyEvent keypad(QEvent::KeyPress, Qt::Key_Down, Qt::KeypadModifier, 88, 0, 0);
    // The key value says 2, but keycode 38 is no digit's position, so the position decides and no
    // number comes back.
    const QKeyEvent letter(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, 38, 0, 0);
    EXPECT_EQ(CameraSelectHotkeys::cameraNumber(mainRow), 2);
    EXPECT_EQ(CameraSelectHotkeys::cameraNumber(keypad), 2);
    EXPECT_EQ(CameraSelectHotkeys::cameraNumber(letter), std::nullopt);
}

TEST_F(CameraSelectHotkeysTest, AFocusedTextFieldTakesTheDigits)
{
    auto* field = new QLineEdit(&window);
    field->show();
    field->setFocus();
    start(3);
    QTest::keyClick(field, Qt::Key_2);
    EXPECT_EQ(field->text(), "2");
    EXPECT_TRUE(selected.empty());
}

TEST_F(CameraSelectHotkeysTest, AStoppedMonitorSelectsNothingAndASecondStartAddsNoMonitor)
{
    start(3);
    start(3);
    QTest::keyClick(&window, Qt::Key_1);
    EXPECT_EQ(selected, std::vector<int> {0});
    hotkeys.stop();
    QTest::keyClick(&window, Qt::Key_1);
    EXPECT_EQ(selected, std::vector<int> {0});
    // The press before the stop was consumed; only the one after it reached the window.
    EXPECT_EQ(window.presses, 1);
}

TEST(CameraSelectHotkeysWindow, CtrlDigitSelectsTheCameraAndNotThePage)
{
    test::UIFixture fixture;
    fixture.seedCameras(3);
    AppState& state = fixture.state();
    MainWindow& window = fixture.mainWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Starting on the home page makes a page change by Ctrl+2 visible in the tab setting.
    state.settings().tab.set(ContentTabs::Tab::home);

    CameraSelectHotkeys hotkeys;
    hotkeys.start([&state] { return static_cast<int>(state.cameras().cameras.get().size()); },
                  [&state](int index) { state.cameraDriving().select(state.cameras().cameras.get().at(index).id); });
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(state.cameras().selectedCameraID.get(), state.cameras().cameras.get().at(1).id);
    EXPECT_EQ(state.settings().tab.get(), ContentTabs::Tab::home);

    // Without the monitor the same keys are the page command.
    hotkeys.stop();
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(state.settings().tab.get(), ContentTabs::Tab::control);
}

} // namespace
} // namespace palomir
