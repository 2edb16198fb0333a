// Key events through the real application filter into a real keyboard driver, offscreen.
#include "Scheduling/ManualMainThreadScheduler.h"
#include "UI/Shared/KeyboardEventFilter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace palomir {
namespace {

// A focusable widget that counts the W presses and releases that reach it.
class KeyTarget : public QWidget {
public:
    KeyTarget() { setFocusPolicy(Qt::StrongFocus); }
    int received = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override { note(*event); }
    void keyReleaseEvent(QKeyEvent* event) override { note(*event); }

private:
    void note(const QKeyEvent& event)
    {
        if (event.key() == Qt::Key_W)
            ++received;
    }
};

class KeyboardEventFilterTest : public ::testing::Test {
protected:
    KeyboardEventFilterTest()
    {
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit;
        target = new KeyTarget;
        layout->addWidget(field);
        layout->addWidget(target);
        closeAction = new QAction(&window);
        closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        window.addAction(closeAction);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));

        driver.setEnabled(true);
        driver.setRampSeconds(0);
        driver.onAxis = [this](PTZAxis axis, double value) {
            std::ostringstream text;
            text << rawValue(axis) << ' ' << value;
            sent.push_back(text.str());
        };
        driver.start();
    }

    // A synthesised event carries no server time (0); the window system stamps its own.
    void send(QEvent::Type type, Qt::Key key, bool autoRepeat, quint64 serverTime = 0)
    {
        QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_W ? "w" : QString(), autoRepeat);
        event.setTimestamp(serverTime);
        QApplication::sendEvent(target, &event);
    }

    std::vector<std::string> tilts() const
    {
        std::vector<std::string> found;
        std::copy_if(sent.begin(), sent.end(), std::back_inserter(found),
                     [](const std::string& text) { return text.starts_with("tilt"); });
        return found;
    }

    ManualMainThreadScheduler scheduler;
    KeyboardDriver driver {scheduler};
    KeyboardEventFilter filter {driver};
    QWidget window;
    QLineEdit* field = nullptr;
    KeyTarget* target = nullptr;
    QAction* closeAction = nullptr;
    std::vector<std::string> sent;

    std::string lastTilt() const
    {
        auto found =
            std::find_if(sent.rbegin(), sent.rend(), [](const std::string& text) { return text.starts_with("tilt"); });
        return found == sent.rend() ? "" : *found;
    }
};

TEST_F(KeyboardEventFilterTest, AFocusedTextFieldTypesTheDriveKeysAndShiftIsNotHeld)
{
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, "w ");
    QTest::keyPress(field, Qt::Key_Shift);
    EXPECT_EQ(field->text(), "w ");
    EXPECT_TRUE(driver.held().empty());
    EXPECT_TRUE(sent.empty());
    QTest::keyRelease(field, Qt::Key_Shift);
}

TEST_F(KeyboardEventFilterTest, APlainWDrivesAndFiresNoShortcutOnIt)
{
    QAction plainAction(&window);
    plainAction.setShortcut(QKeySequence(Qt::Key_W));
    window.addAction(&plainAction);
    QSignalSpy triggered(&plainAction, &QAction::triggered);
    target->setFocus();

    // The shortcut does fire for a key the driver does not take.
    driver.setEnabled(false);
    QTest::keyClick(target, Qt::Key_W);
    ASSERT_EQ(triggered.count(), 1);

    driver.setEnabled(true);
    QTest::keyPress(target, Qt::Key_W);
    EXPECT_EQ(sent, (std::vector<std::string> {"pan 0", "tilt 0.5", "zoom 0"}));
    QTest::keyRelease(target, Qt::Key_W);
    EXPECT_EQ(sent.back(), "tilt 0");
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(target->received, 1) << "only the release of the shortcut's click got through";
}

// With Ctrl, Alt or Meta held a drive key is a shortcut's: it reaches the shortcuts and the focus
// widget, and drives nothing; Shift with them zooms nothing either.
TEST_F(KeyboardEventFilterTest, ChordsWithCtrlAltOrMetaAreNeverDriveKeys)
{
    QSignalSpy triggered(closeAction, &QAction::triggered);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(target->received, 1) << "the shortcut takes the press; the release gets through";
    for (Qt::KeyboardModifier modifier : {Qt::AltModifier, Qt::MetaModifier}) {
        const int before = target->received;
        QTest::keyClick(target, Qt::Key_W, modifier);
        EXPECT_EQ(target->received, before + 2) << modifier;
    }
    QTest::keyPress(target, Qt::Key_Shift, Qt::ControlModifier);
    EXPECT_TRUE(driver.held().empty());
    QTest::keyRelease(target, Qt::Key_Shift, Qt::ControlModifier);
    EXPECT_TRUE(sent.empty());

    // A key held before Ctrl went down is let go by its release with Ctrl held.
    QTest::keyPress(target, Qt::Key_W);
    ASSERT_EQ(lastTilt(), "tilt 0.5");
    QTest::keyRelease(target, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(lastTilt(), "tilt 0");
    EXPECT_TRUE(driver.held().empty());
    EXPECT_EQ(triggered.count(), 1);
}

TEST_F(KeyboardEventFilterTest, AutoRepeatPressesAreSwallowedAndAutoRepeatReleasesIgnored)
{
    target->setFocus();
    send(QEvent::KeyPress, Qt::Key_W, false);
    // What X11 sends while W stays down.
    for (int repeat = 0; repeat < 3; ++repeat) {
        send(QEvent::KeyRelease, Qt::Key_W, true);
        send(QEvent::KeyPress, Qt::Key_W, true);
    }
    EXPECT_EQ(driver.held(), std::set<KeyboardDriver::Key> {KeyboardDriver::Key::w});
    EXPECT_EQ(sent, (std::vector<std::string> {"pan 0", "tilt 0.5", "zoom 0"}));
    EXPECT_EQ(target->received, 0);

    send(QEvent::KeyRelease, Qt::Key_W, false);
    EXPECT_TRUE(driver.held().empty());
    EXPECT_EQ(sent.back(), "tilt 0");
    EXPECT_EQ(target->received, 0);
}

// A busy main thread can handle a repeat's release before its press is queued, and Qt then marks
// neither as a repeat: the pair is told by its one server time.
TEST_F(KeyboardEventFilterTest, ARepeatPairQtDidNotMarkKeepsTheKeyHeld)
{
    target->setFocus();
    send(QEvent::KeyPress, Qt::Key_W, false, 1000);
    for (quint64 time : {1500, 1540, 1580}) {
        send(QEvent::KeyRelease, Qt::Key_W, false, time);
        send(QEvent::KeyPress, Qt::Key_W, false, time);
    }
    QTest::qWait(100);
    EXPECT_EQ(driver.held(), std::set<KeyboardDriver::Key> {KeyboardDriver::Key::w});
    EXPECT_EQ(tilts(), std::vector<std::string> {"tilt 0.5"});
    EXPECT_EQ(target->received, 0);

    // A real release lets go once no press of its time follows.
    send(QEvent::KeyRelease, Qt::Key_W, false, 2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return driver.held().empty(); }, 1000));
    EXPECT_EQ(tilts(), (std::vector<std::string> {"tilt 0.5", "tilt 0"}));

    // A quick press of another time is a second press: the release before it lets go first.
    send(QEvent::KeyPress, Qt::Key_W, false, 3000);
    send(QEvent::KeyRelease, Qt::Key_W, false, 3100);
    send(QEvent::KeyPress, Qt::Key_W, false, 3120);
    EXPECT_EQ(tilts(), (std::vector<std::string> {"tilt 0.5", "tilt 0", "tilt 0.5", "tilt 0", "tilt 0.5"}));

    // Leaving the window lets the key go at once, with a release still waiting.
    send(QEvent::KeyRelease, Qt::Key_W, false, 3200);
    emit qApp->focusWindowChanged(nullptr);
    EXPECT_TRUE(driver.held().empty());
    EXPECT_EQ(target->received, 0);
}

TEST_F(KeyboardEventFilterTest, LeavingTheApplicationOrItsFocusWindowStopsAtOnce)
{
    target->setFocus();
    struct Resign {
        const char* name;
        std::function<void()> signal;
    };
    const std::vector<Resign> resigns {
        {"inactive", [] { emit qApp->applicationStateChanged(Qt::ApplicationInactive); }},
        {"hidden", [] { emit qApp->applicationStateChanged(Qt::ApplicationHidden); }},
        {"focus window", [] { emit qApp->focusWindowChanged(nullptr); }},
    };
    for (const Resign& resign : resigns) {
        QTest::keyPress(target, Qt::Key_W);
        ASSERT_EQ(lastTilt(), "tilt 0.5") << resign.name;
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_EQ(lastTilt(), "tilt 0.5") << resign.name << ": becoming active lets nothing go";
        resign.signal();
        EXPECT_EQ(lastTilt(), "tilt 0") << resign.name;
        EXPECT_TRUE(driver.held().empty()) << resign.name;
        QTest::keyRelease(target, Qt::Key_W);
    }
}

TEST_F(KeyboardEventFilterTest, AStoppedDriverLetsEveryKeyThrough)
{
    target->setFocus();
    driver.start();
    driver.stop();
    QTest::keyClick(target, Qt::Key_W);
    EXPECT_EQ(target->received, 2);
    EXPECT_TRUE(sent.empty());

    driver.start();
    QTest::keyClick(target, Qt::Key_W);
    EXPECT_EQ(target->received, 2);
    EXPECT_EQ(sent.back(), "tilt 0");
}

} // namespace
} // namespace palomir
