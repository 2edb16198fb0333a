// palomir_held_key_check: W held for a second on a real X display (Xvfb) keeps its hint cap lit and
// the keyboard driver's tilt up until it is let go. The X server auto-repeats a held key as
// release/press pairs; the application's key filter must not let either through as a let-go.
// Run under tests/peers/xvfb-screens.sh (QT_QPA_PLATFORM=xcb); exits 1 with the reason on failure.

#include "Core/KeyboardDriver.h"
#include "Scheduling/QtMainThreadScheduler.h"
#include "Fixture/HeldKeys.h"
#include "UI/Design/Typography.h"
#include "UI/Shared/KeyCap.h"
#include "UI/Shared/KeyboardEventFilter.h"
#include "UI/Shared/KeyboardHintStrip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

using namespace std::chrono_literals;
using palomir::KeyboardDriver;

constexpr auto kHold = 1s;
constexpr auto kSample = 10ms;
constexpr int kWaitMs = 5000;

int fail(const char* message)
{
    std::fprintf(stderr, "palomir_held_key_check: %s\n", message);
    return 1;
}

// Counts the auto-repeated W events the window system delivers, before any filter takes them.
class RepeatCounter : public QObject {
public:
    int repeats = 0;

    bool eventFilter(QObject*, QEvent* event) override
    {
        const auto type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            const auto& key = static_cast<const QKeyEvent&>(*event);
            if (key.key() == Qt::Key_W && key.isAutoRepeat())
                ++repeats;
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return fail("needs the X platform: run it through tests/peers/xvfb-screens.sh");
    palomir::Typography::registerInterIfNeeded();

    palomir::QtMainThreadScheduler scheduler;
    KeyboardDriver driver(scheduler);
    driver.setEnabled(true);
    // No ramp: any let-go, however brief, reaches the tilt as a 0.
    driver.setRampSeconds(0);
    double tilt = 0;
    driver.onAxis = [&tilt](palomir::PTZAxis axis, double value) {
        if (axis == palomir::PTZAxis::tilt)
            tilt = value;
    };
    palomir::KeyboardEventFilter keyFilter(driver);
    driver.start();
    // Installed after the key filter, so it sees every event first.
    RepeatCounter repeats;
    application.installEventFilter(&repeats);

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* strip = new palomir::KeyboardHintStrip(driver);
    column->addWidget(strip);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, kWaitMs))
        return fail("the window never became the focused one");
    const palomir::KeyCap& w = strip->cap(KeyboardDriver::Key::w);

    palomir::test::HeldKeys held({QStringLiteral("w")});
    if (!held.holding())
        return fail("xdotool keydown w failed");
    if (!QTest::qWaitFor([&] { return w.isHeld() && tilt > 0; }, kWaitMs))
        return fail("W never lit its cap and drove the tilt");

    // Sampled on every change of the driver's keys, on every tilt value sent and every 10 ms.
    int dropouts = 0;
    int samples = 0;
    bool watching = true;
    auto sample = [&] {
        if (!watching)
            return;
        ++samples;
        if (!w.isHeld() || tilt == 0)
            ++dropouts;
    };
    QObject::connect(&driver, &KeyboardDriver::changed, &window, sample);
    driver.onAxis = [&tilt, &sample](palomir::PTZAxis axis, double value) {
        if (axis != palomir::PTZAxis::tilt)
            return;
        tilt = value;
        sample();
    };
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sampler.start(kSample);
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(kHold).count()));
    sampler.stop();
    watching = false;
    held.release();
    std::printf("palomir_held_key_check: %d samples, %d dropouts, %d auto-repeated W events\n", samples, dropouts,
        repeats.repeats);
    if (dropouts > 0)
        return fail("the held W let go while the key was down");
    if (repeats.repeats == 0)
        return fail("the X server repeated nothing: the check proves nothing");
    if (!QTest::qWaitFor([&] { return !w.isHeld() && tilt == 0; }, kWaitMs))
        return fail("letting go of W did not put the cap out and stop the tilt");
    return 0;
}
