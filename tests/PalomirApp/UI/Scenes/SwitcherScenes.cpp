#include "Scenes/SwitcherScenes.h"

#include "Core/AppState.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Switcher/CanvasSurface.h"
#include "UI/Switcher/MonitorPane.h"
#include "UI/Switcher/ProgramMeter.h"
#include "UI/Streaming/StreamingView.h"
#include "UI/Switcher/SwitcherView.h"

#include <cstdio>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;
using test::SwitcherSetups;

constexpr auto kSwitcherSceneSettle = 15s;
constexpr double kSceneTransitionSeconds = 3;

} // namespace

Scene switcherScene()
{
    return {.name = QStringLiteral("switcher"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                if (!SwitcherSetups::colouredChannels(
                        fixture, {SwitcherSetups::kRed, SwitcherSetups::kGreen, SwitcherSetups::kBlue}, 2))
                    std::fprintf(stderr, "palomir_screens: the switcher's inputs did not settle, shooting anyway\n");
                AppState& state = fixture.state();
                StreamingView& page = SwitcherSetups::show(fixture, size);
                for (int channel : {1, 2})
                    state.switcherOperations().addSwitcherChannel(channel);
                state.switcherOperations().setPreview(ProgramCompositor::Source::channel(1));
                state.switcherOperations().setTransitionSeconds(kSceneTransitionSeconds);
                SwitcherView& switcher = *page.switcher();
                test::runEventsUntil(
                    [&] {
                        return switcher.previewPane().surface().framesShown() > 0
                            && switcher.programmePane().surface().framesShown() > 0
                            && !switcher.meter().levels().empty() && switcher.meter().levels()[0] > 0;
                    },
                    kSwitcherSceneSettle);
                return {&fixture.mainWindow()};
            }};
}

Scene switcherEmptyScene()
{
    return {.name = QStringLiteral("switcher-empty"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // A go-live with nothing switched on fails at once, with its sentence.
                fixture.state().streamEngine().start({}, {});
                SwitcherSetups::show(fixture, size);
                return {&fixture.mainWindow()};
            }};
}

} // namespace palomir::screens
