// One destination of two going down mid-show, end to end: the application as main.cpp puts it
// together on the offscreen platform, live from the menu to nginx and node-media-server on
// loopback with the session's own keyring. node-media-server ends mid-stream and the top bar's
// stream pill, and the Multiview window's stream indicator, say so within three seconds; started
// again on its port, the destination is back and both say they stream again. The log holds one
// line for each.
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "Models/StreamDestinationStore.h"
#include "System/PalomirDiagnostics.h"
#include "System/StreamKeys.h"
#include "TestSupport/App/MenuCommand.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/NginxLivePeer.h"
#include "TestSupport/NodeMediaServerPeer.h"
#include "UI/Design/Palette.h"
#include "UI/Design/StatusPill.h"
#include "UI/Multiview/MultiviewFooter.h"
#include "UI/Multiview/MultiviewFooterItem.h"
#include "UI/Multiview/MultiviewWindowView.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/StreamStatusPill.h"
#include "UI/Shell/TopBar.h"

#include <QAction>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

namespace palomir {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = StreamEngine::State::Kind;

constexpr auto kDownSettle = 30s;
// What the operator is promised: a destination down is said in the top bar within this.
constexpr auto kSaidWithin = 3s;
const std::string kDownNginxKey = "downNginxKey4471";
const std::string kDownNodeKey = "downNodeKey9023";

TEST(DestinationDownTest, TheTopBarSaysOneOfTwoDestinationsDownWithinThreeSecondsUntilItIsBack)
{
    const test::NginxLivePeer nginx(PALOMIR_E2E_PEER_DIR);
    ASSERT_TRUE(nginx.started()) << "the nginx fixture did not start";
    const fs::path nodeFolder = fs::path(PALOMIR_E2E_PEER_DIR).parent_path() / "node-media-server-down";
    auto node = std::make_unique<test::NodeMediaServerPeer>(PALOMIR_NODE_MEDIA_SERVER_DIR, nodeFolder);
    ASSERT_NE(node->port(), 0) << node->transcript();
    const int nodePort = node->port();

    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt,
                                         test::TestAppEnvironment::Secrets::keyring,
                                         test::TestAppEnvironment::Streams::ffmpeg);
    PalomirDiagnostics::install();
    const StreamDestination onNginx(UUID::random(), "nginx", nginx.liveURL(), true);
    const StreamDestination onNode(UUID::random(), "node", node->liveURL(), true);
    StreamDestinationStore::resolved().save({onNginx, onNode});
    StreamKeys::store(kDownNginxKey, onNginx.id);
    StreamKeys::store(kDownNodeKey, onNode.id);

    // The application as main.cpp puts it together; a slot on programme, whose sound the synthetic
    // driver carries.
    ApplicationShell shell(environment.environment());
    MainWindow& window = shell.showMainWindow();
    AppState& state = *shell.state();
    StreamStatusPill& pill = static_cast<ContentView*>(window.centralWidget())->topBar().streamPill();
    state.compositor().program = ProgramCompositor::Source::slot(1);
    QWidget* multiviewWindow = shell.openWindow("multiview");
    ASSERT_NE(multiviewWindow, nullptr);
    auto* multiview = multiviewWindow->findChild<MultiviewWindowView*>();
    ASSERT_NE(multiview, nullptr);
    const MultiviewFooterItem& indicator = multiview->footer().streamIndicator();

    QAction* goLive = test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Go Live");
    ASSERT_NE(goLive, nullptr);
    goLive->trigger();
    const auto bothLive = [&] {
        const auto& destinations = state.streamEngine().destinationStates();
        return state.streamEngine().state().kind == Kind::live && destinations.size() == 2
            && std::all_of(destinations.begin(), destinations.end(),
                           [](const auto& destination) { return destination.second == StreamEngine::kLive; });
    };
    ASSERT_TRUE(test::runEventsUntil(bothLive, kDownSettle)) << state.streamEngine().state().message;
    ASSERT_TRUE(test::runEventsUntil([&] { return pill.isVisible() && pill.label() == "Streaming"; }, kDownSettle))
        << pill.label().toStdString();
    EXPECT_EQ(pill.state(), StatusPill::State::live);
    EXPECT_FALSE(indicator.isHidden());
    EXPECT_EQ(indicator.label(), "STREAMING");
    EXPECT_EQ(indicator.colour(), Palette::live());

    // node-media-server ends: said at the top of the window, in the warn colour, while the stream
    // goes on to nginx.
    const auto stopped = std::chrono::steady_clock::now();
    node.reset();
    ASSERT_TRUE(test::runEventsUntil([&] { return pill.label() == "1 of 2 destinations down"; }, kDownSettle))
        << pill.label().toStdString();
    const auto said = std::chrono::steady_clock::now() - stopped;
    std::cout << "[ e2e ] destination down said after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(said).count() << " ms\n";
    EXPECT_LE(said, kSaidWithin);
    EXPECT_EQ(pill.state(), StatusPill::State::warn);
    EXPECT_EQ(pill.accessibleName(), "1 of 2 destinations down");
    EXPECT_EQ(state.streamEngine().state().kind, Kind::live);
    // The Multiview window, which the operator may be watching instead, says the same at once.
    EXPECT_EQ(indicator.label(), "1 OF 2 DESTINATIONS DOWN");
    EXPECT_EQ(indicator.colour(), Palette::warn());

    // Back on its port: the destination publishes again and the warning goes.
    node = std::make_unique<test::NodeMediaServerPeer>(PALOMIR_NODE_MEDIA_SERVER_DIR, nodeFolder, nodePort);
    ASSERT_EQ(node->port(), nodePort) << node->transcript();
    // Nothing down is said once both publish; a machine too busy for the programme's rate may still
    // be told it is falling behind, and then the pill says that instead of "Streaming".
    const auto saysTheTruth = [&] {
        const auto warning = state.streamEngine().liveWarning();
        return pill.label().toStdString() == warning.value_or("Streaming")
            && indicator.label() == (warning ? QString::fromStdString(*warning).toUpper() : QString("STREAMING"));
    };
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return bothLive() && state.streamEngine().reach().down == 0 && saysTheTruth(); }, kDownSettle))
        << pill.label().toStdString() << " / " << indicator.label().toStdString();
    const auto warning = state.streamEngine().liveWarning();
    EXPECT_EQ(pill.state(), warning ? StatusPill::State::warn : StatusPill::State::live);
    EXPECT_EQ(indicator.colour(), warning ? Palette::warn() : Palette::live());

    state.streamingControl().stopLive();
    ASSERT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::idle; }, kDownSettle));
    PalomirDiagnostics::flush();
    const std::string log = test::readText(PalomirDiagnostics::logFile());
    const std::string nodeID = "id=" + onNode.id.string();
    EXPECT_NE(log.find("stream-destination-down " + nodeID + " name=\"node\" reason=connection-dropped"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("stream-destination-back " + nodeID + " name=\"node\" after="), std::string::npos) << log;
    EXPECT_EQ(log.find(kDownNodeKey), std::string::npos);
    EXPECT_EQ(log.find(kDownNginxKey), std::string::npos);
}

} // namespace
} // namespace palomir
