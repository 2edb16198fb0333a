#include "Fixture/SwitcherSetups.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/SyntheticCaptureBackend.h"
#include "TestSupport/MainLoop.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"
#include "UI/Streaming/StreamingView.h"

#include <QTest>

#include <map>
#include <string>

namespace palomir::test {

bool SwitcherSetups::colouredChannels(UIFixture& fixture, const std::vector<Colour>& colours,
                                      std::optional<std::uint32_t> soundChannels)
{
    AppState& state = fixture.state();
    std::map<int, VideoSource> sources;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::string id = "usb-" + std::to_string(i + 1);
        SyntheticCaptureBackend::VideoDevice device;
        device.info = {id, "Colour " + std::to_string(i + 1), "Acme", "UVC 1", false};
        device.colour = colours[i];
        if (soundChannels) {
            SyntheticCaptureBackend::Tone tone;
            tone.channels = *soundChannels;
            device.sound = tone;
        }
        fixture.environment().capture().connect(device);
        sources.emplace(int(i), VideoSource::camera(id));
    }
    state.cameraInputs().refreshDevices();
    state.channelSourcesControl().setChannelCount(int(colours.size()));
    state.channelSourcesControl().setChannelSources(std::move(sources));
    return runEventsUntil(
        [&] {
            for (std::size_t i = 0; i < colours.size(); ++i)
                if (!state.channelStatus().frame(int(i)))
                    return false;
            return true;
        },
        kSettleLimit);
}

StreamingView& SwitcherSetups::show(UIFixture& fixture, QSize size)
{
    fixture.state().settings().tab.set(ContentTabs::Tab::streaming);
    fixture.mainWindow(size);
    runEventsUntil([&] { return qobject_cast<StreamingView*>(fixture.content().pageHost().page()) != nullptr; },
                   kSettleLimit);
    return page(fixture);
}

StreamingView& SwitcherSetups::page(UIFixture& fixture)
{
    return *qobject_cast<StreamingView*>(fixture.content().pageHost().page());
}

} // namespace palomir::test
