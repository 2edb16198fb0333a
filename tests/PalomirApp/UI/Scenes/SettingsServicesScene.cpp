/*
 * Shoots the service cards of the Settings page while their services really run. `shoot` starts a
 * scripted router, seeds the settings that switch the services on, opens the page and waits until
 * the router is connected and all three listeners are up. For the active moment it then connects a
 * panel and a Stream Deck client to the ports the state reports, and at the end scrolls the card
 * of interest to the bottom of the view. The peers are shared and stay alive until the process
 * ends.
 */
#include "Scenes/SettingsServicesScene.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/PanelListenersGlue.h"
#include "Core/StreamDeckGlue.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/AtemClientPanel.h"
#include "TestSupport/LineClient.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ScriptedRouter.h"
#include "TestSupport/StreamDeckLines.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Settings/AtemPanelCard.h"
#include "UI/Settings/RouterCard.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Settings/ShortcutField.h"
#include "UI/Settings/SwitcherShortcutsCard.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;

constexpr auto kServicesSceneSettle = 15s;
constexpr auto kCommandSettle = 5s;
// With the wait after each attempt, the panel's command takes 3 × 5 = 15 seconds at most.
constexpr int kCommandAttempts = 3;

// The peers outlive the shot: the tool ends with the process.
struct Peers {
    test::ScriptedRouter router;
    std::unique_ptr<test::AtemClientPanel> panel;
    std::unique_ptr<test::LineClient> deck;
};

// Made on first use, so the router does not exist unless one of these scenes is shot.
Peers& peers()
{
    static Peers shared;
    return shared;
}

// Gives the first child of that type, or null when the page has none, so callers test the result.
template <typename Card>
Card* find(QWidget& page)
{
    return page.findChild<Card*>();
}

std::vector<QWidget*> shoot(test::UIFixture& fixture, const QSize& size, SettingsServicesScene::Moment moment)
{
    // A fixed address keeps the shot the same on every machine.
    SettingsView::setLocalAddressSource([] { return std::optional<std::string>("192.168.1.20"); });
    Peers& shared = peers();
    // Served first, because its port is passed on to the environment below, before the state is
    // asked for.
    shared.router.serve({.inputs = {"CAM 1", "CAM 2", "CAM 3", "CAM 4"},
                         .outputs = {"REC 1", "REC 2", "REC 3", "REC 4", "Monitor", "REC 5", "Projector", "Spare"},
                         .routing = {}});
    fixture.environment().environment().ports.videohubPort = shared.router.port();
    // The record outputs are positions counted from 0: 0 to 3 are "REC 1" to "REC 4", and 5 is
    // "REC 5", since "Monitor" holds 4. That makes five outputs for four channels, one more than
    // needed.
    fixture.seedSettings({{"channelCount", 4},
                          {"routerAddress", "127.0.0.1"},
                          {"routerRecordOutputs", {0, 1, 2, 3, 5}},
                          {StreamDeckGlue::kEnabledKey, true},
                          {PanelListenersGlue::kEnabledKey, true},
                          {AtemPanelGlue::kEnabledKey, true}});
    AppState& state = fixture.state();
    MainWindow& window = fixture.mainWindow(size);
    state.settings().tab.set(ContentTabs::Tab::settings);
    auto& surfaces = state.surfaces();
    // The steps below read the listeners' ports, so all of them have to be listening by then.
    test::runEventsUntil(
        [&] {
            return state.routing().routerState.get().connected && surfaces.panelStatus.get().listening
                && surfaces.atemPanelStatus.get().listening && surfaces.streamDeckStatus.get().listening;
        },
        kServicesSceneSettle);
    auto& content = *static_cast<ContentView*>(window.centralWidget());
    QWidget* page = content.pageHost().page();
    if (moment == SettingsServicesScene::Moment::active) {
        shared.panel = std::make_unique<test::AtemClientPanel>(PALOMIR_ATEM_CLIENT_DIR);
        shared.panel->connect(surfaces.atemPanelPort.get());
        // A panel that connected late may miss its first command: it is sent again, boundedly.
        for (int attempt = 0; attempt < kCommandAttempts && surfaces.atemPanelStatus.get().commandsReceived == 0;
             ++attempt) {
            shared.panel->call("cut");
            test::runEventsUntil([&] { return surfaces.atemPanelStatus.get().commandsReceived > 0; }, kCommandSettle);
        }
        // The client pairs with the code read from the running state, so it presents the one the
        // application expects.
        shared.deck = std::make_unique<test::LineClient>(surfaces.streamDeckStatus.get().port);
        shared.deck->send(test::deckPairLine(state.streamDeck().pairingCode()));
        test::runEventsUntil([&] { return surfaces.streamDeckStatus.get().pairedClients == 1; }, kServicesSceneSettle);
        // No key follows, so the field is shot while it still waits for one.
        if (auto* shortcuts = find<SwitcherShortcutsCard>(*page))
            shortcuts->cut().startCapturing();
    }
    if (QScrollArea* area = content.pageHost().scrollArea()) {
        // The ATEM card's status (active) or the router's warning (idle) at the bottom of the view.
        QWidget* anchor = moment == SettingsServicesScene::Moment::active
            ? static_cast<QWidget*>(find<AtemPanelCard>(*page))
            : static_cast<QWidget*>(find<RouterCard>(*page));
        QTest::qWait(300); // the page lays out its cards
        if (anchor) {
            // Measured in the scrolled widget's own coordinates, so the result does not depend on
            // where the page is scrolled now.
            const int bottom = anchor->mapTo(area->widget(), QPoint(0, anchor->height())).y();
            // Leaves 12 pixels below the card: with its bottom at 900 and a view 600 high, the
            // value is 900 - 600 + 12 = 312. The scroll bar limits values outside its range.
            area->verticalScrollBar()->setValue(bottom - area->viewport()->height() + 12);
        }
    }
    return {&window};
}

} // namespace

// The moment is captured by value, as the scene runs long after this call has returned.
Scene SettingsServicesScene::entry(const QString& name, Moment moment)
{
    return {.name = name, .onFixture = [moment](test::UIFixture& fixture, const QSize& size) {
                return shoot(fixture, size, moment);
            }};
}

} // namespace palomir::screens
