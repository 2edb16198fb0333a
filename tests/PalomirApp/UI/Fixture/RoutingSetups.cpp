#include "Fixture/RoutingSetups.h"

#include "Core/AppState.h"
#include "Core/RouterConnection.h"
#include "Core/RouterThumbnailScan.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Fixture/UIFixture.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/MainLoop.h"
#include "UI/Routing/RoutingView.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/PageHost.h"

#include <algorithm>
#include <chrono>

namespace palomir::test {

namespace {
constexpr int kRouterOutputs = 8;
constexpr std::uint32_t kStillWidth = 320;
constexpr std::uint32_t kStillHeight = 180;
constexpr auto kConnectLimit = std::chrono::seconds(15);
} // namespace

std::vector<std::string> RoutingSetups::cameraInputs(int count)
{
    std::vector<std::string> labels;
    for (int i = 1; i <= count; ++i)
        labels.push_back("CAM " + std::to_string(i));
    return labels;
}

std::vector<std::string> RoutingSetups::recorderOutputs(int count)
{
    std::vector<std::string> labels;
    for (int i = 1; i <= count; ++i)
        labels.push_back((i <= kRecordOutputs ? "REC " : "MON ") + std::to_string(i));
    return labels;
}

ScriptedRouter::Script RoutingSetups::studio(int inputs, std::map<int, int> routing)
{
    ScriptedRouter::Script script;
    script.inputs = cameraInputs(inputs);
    script.outputs = recorderOutputs(kRouterOutputs);
    script.routing = std::move(routing);
    return script;
}

void RoutingSetups::useRouterPort(UIFixture& fixture, std::uint16_t port)
{
    fixture.environment().environment().ports.videohubPort = port;
}

bool RoutingSetups::connect(UIFixture& fixture, int inputs, const std::string& address)
{
    AppState& state = fixture.state();
    state.routerConnection().setRouterAddress(address);
    state.routerConnection().connectRouter();
    return runEventsUntil(
        [&] {
            const VideohubState& router = state.routing().routerState.get();
            return router.connected && router.inputs.size() == std::size_t(inputs);
        },
        kConnectLimit);
}

RoutingView& RoutingSetups::page(UIFixture& fixture, QSize size)
{
    fixture.mainWindow(size);
    fixture.state().settings().tab.set(ContentTabs::Tab::routing);
    auto shown = [&fixture] { return qobject_cast<RoutingView*>(fixture.content().pageHost().page()); };
    runEventsUntil([&] { return shown() != nullptr; });
    return *shown();
}

void RoutingSetups::storeStill(const std::string& host, int input, std::uint32_t bgra)
{
    auto frame = PixelBuffer::make(kStillWidth, kStillHeight, PixelBuffer::Format::BGRA);
    for (std::uint32_t y = 0; y < kStillHeight; ++y) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(frame->row(y));
        std::fill(pixels, pixels + kStillWidth, bgra);
    }
    PresetThumbnails::store(frame.get(), RouterThumbnailScan::thumbnailKey(host, input));
}

} // namespace palomir::test
