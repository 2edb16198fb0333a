#pragma once

#include "Camera/Camera.h"
#include "TestSupport/App/TestAppEnvironment.h"

#include <nlohmann/json.hpp>

#include <QSize>

#include <memory>
#include <vector>

class QWidget;

namespace palomir {
class AppState;
class ApplicationShell;
class ContentView;
class MainWindow;
} // namespace palomir

namespace palomir::test {

// The real application for the UI suites and the screenshot scenes: the core's test environment in
// a fresh temporary home, settings.json and cameras.json seeded before the state is built, and the
// shell's real windows over that state. Every listener (Stream Deck bridge, AW/VISCA/Pelco panels,
// ATEM panel) is off and, should a case turn one on through seedSettings(), bound to a free
// loopback port. The state is built by the first state(), mainWindow() or controlWindow(); the
// windows go before the state. Main thread only.
class UIFixture {
public:
    using Clock = TestAppEnvironment::Clock;
    // The main window's smallest size, at which every page must fit.
    static constexpr QSize kMainWindowSize {1280, 760};

    // Qt: the event loop's timers and queued calls run, as pictures and pills need. Manual: the
    // state's timers move only by the environment's manualScheduler().advance().
    explicit UIFixture(Clock clock = Clock::qt);
    ~UIFixture();
    UIFixture(const UIFixture&) = delete;
    UIFixture& operator=(const UIFixture&) = delete;

    TestAppEnvironment& environment() { return environment_; }

    // Before the state is built. Keys written into settings.json over the fixture's own.
    void seedSettings(const nlohmann::json& keys);
    // cameras.json: `count` Panasonic cameras "Camera 1", "Camera 2", … at 127.0.0.1 on their
    // default port, where nothing answers, without a picture source; the state selects the first
    // when it loads them.
    std::vector<Camera> seedCameras(int count);
    void seedCameras(const std::vector<Camera>& cameras);

    AppState& state();
    // Selects the camera of that 1-based number; 0 clears the selection.
    void selectCamera(int number);

    ApplicationShell& shell();
    // Built and shown the first time, at `size` (the shell's own first-show sizing used up), and
    // exposed; later calls answer the same window as it is.
    MainWindow& mainWindow(QSize size = kMainWindowSize);
    // The main window's content (built and shown as mainWindow() does): its top bar, notice and
    // page host, whose page() is the page shown.
    ContentView& content();
    // The Control window, opened (or brought forward) and exposed.
    QWidget& controlWindow();
    // As a quit and the next launch: the windows and the state go (what the state wrote stays in
    // the home's files); the next state(), mainWindow() or controlWindow() builds them afresh.
    void relaunch();

private:
    TestAppEnvironment environment_;
    std::unique_ptr<ApplicationShell> shell_;
    MainWindow* mainWindow_ = nullptr;
};

} // namespace palomir::test
