/*
 * Stands the application up for a UI test in layers: seeded files, then the state, then the shell
 * and its windows, each of the last built on first use. Seeding writes to the environment's home,
 * so it comes before the first call that builds the state. The destructor and relaunch take
 * windows, shell and state down in reverse order, and after a relaunch the same accessors build
 * new ones from the files left behind.
 */
#include "Fixture/UIFixture.h"

#include "Camera/CameraStore.h"
#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/CameraDriving.h"
#include "Core/PanelListenersGlue.h"
#include "Core/StreamDeckGlue.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/WindowConfigurator.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace palomir::test {

UIFixture::UIFixture(Clock clock) : environment_(clock)
{
    seedSettings({
        {StreamDeckGlue::kEnabledKey, false},
        {PanelListenersGlue::kEnabledKey, false},
        {PanelListenersGlue::kPortKey, LoopbackUDPSocket::freePort()},
        {AtemPanelGlue::kEnabledKey, false},
        {AtemPanelGlue::kPortKey, LoopbackUDPSocket::freePort()},
    });
}

UIFixture::~UIFixture()
{
    relaunch();
}

// The windows read the state: they go first.
void UIFixture::relaunch()
{
    // The pointer does not own the window, which goes with the shell, so it is cleared to keep
    // mainWindow() from returning a dead one.
    mainWindow_ = nullptr;
    shell_.reset();
    environment_.releaseState();
}

void UIFixture::seedSettings(const nlohmann::json& keys)
{
    for (const auto& [key, value] : keys.items())
        environment_.settings().setJSON(key, value);
}

std::vector<Camera> UIFixture::seedCameras(int count)
{
    std::vector<Camera> cameras;
    for (int number = 1; number <= count; ++number) {
        Camera camera;
        camera.id = UUID::random();
        camera.name = "Camera " + std::to_string(number);
        camera.host = "127.0.0.1";
        camera.video = CameraVideo::none();
        cameras.push_back(std::move(camera));
    }
    seedCameras(cameras);
    return cameras;
}

void UIFixture::seedCameras(const std::vector<Camera>& cameras)
{
    CameraStore(environment_.home() / "data/Palomir").save(cameras);
}

AppState& UIFixture::state()
{
    return environment_.state();
}

void UIFixture::selectCamera(int number)
{
    AppState& state = this->state();
    const auto& cameras = state.cameras().cameras.get();
    // An out-of-range number leaves this empty: with 3 cameras, 3 picks the last, while 0, 4 or -1
    // clears the selection.
    std::optional<UUID> id;
    if (number > 0 && number <= static_cast<int>(cameras.size()))
        id = cameras[static_cast<std::size_t>(number - 1)].id;
    state.cameraDriving().select(id);
}

ApplicationShell& UIFixture::shell()
{
    if (!shell_)
        shell_ = std::make_unique<ApplicationShell>(state());
    return *shell_;
}

MainWindow& UIFixture::mainWindow(QSize size)
{
    if (mainWindow_)
        return *mainWindow_;
    mainWindow_ = &shell().showMainWindow();
    // Sizing for a comfortable first show would undo the asked size on the next turn.
    WindowConfigurator::sizeOnFirstShow(mainWindow_);
    mainWindow_->resize(size);
    // A failed wait is reported without ending the test, and the reference is still returned.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(mainWindow_));
    return *mainWindow_;
}

ContentView& UIFixture::content()
{
    // Opens the window at the default size if none exists yet, so a case that wants another size
    // calls mainWindow first.
    return *static_cast<ContentView*>(mainWindow().centralWidget());
}

QWidget& UIFixture::controlWindow()
{
    QWidget* window = shell().openWindow("control");
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return *window;
}

} // namespace palomir::test
