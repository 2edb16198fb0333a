/*
 * Puts flat-colour USB inputs, alone or after a card input or a network camera, on the switcher's
 * channels and opens the page that shows them. connectColours plugs the devices into the fixture's
 * synthetic capture backend and answers a channel-to-source map; the caller may add a source for
 * channel 0; feed applies the map to the state and waits for pictures. show and page deal with the
 * window alone.
 */
#include "Fixture/SwitcherSetups.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/SyntheticCaptureBackend.h"
#include "Fixture/CaptureCards.h"
#include "TestSupport/MainLoop.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"
#include "UI/Streaming/StreamingView.h"

#include <QTest>

#include <map>
#include <string>

namespace palomir::test {

namespace {

// Connects "Colour n" on usb-n for each colour; their sources, on channels from `first` on.
std::map<int, VideoSource> connectColours(UIFixture& fixture, const std::vector<SwitcherSetups::Colour>& colours,
                                          int first, std::optional<std::uint32_t> soundChannels)
{
    std::map<int, VideoSource> sources;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Device names start at 1 whatever the first channel is: with `first` 1, usb-1 goes on
        // channel 1, and with `first` 0 on channel 0.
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
        sources.emplace(first + int(i), VideoSource::camera(id));
    }
    return sources;
}

// Puts the sources on channels 0 … n − 1 and waits until every one has a picture.
bool feed(UIFixture& fixture, std::map<int, VideoSource> sources)
{
    AppState& state = fixture.state();
    // Taken before the map is moved from below.
    const int count = int(sources.size());
    // The devices were connected beforehand, so this refresh can find them before channels refer
    // to them.
    state.cameraInputs().refreshDevices();
    state.channelSourcesControl().setChannelCount(count);
    state.channelSourcesControl().setChannelSources(std::move(sources));
    return runEventsUntil(
        [&] {
            // One channel without a frame keeps the wait going; with no channels at all it ends at
            // once as a success.
            for (int channel = 0; channel < count; ++channel)
                if (!state.channelStatus().frame(channel))
                    return false;
            return true;
        },
        SwitcherSetups::kSettleLimit);
}

} // namespace

bool SwitcherSetups::colouredChannels(UIFixture& fixture, const std::vector<Colour>& colours,
                                      std::optional<std::uint32_t> soundChannels)
{
    return feed(fixture, connectColours(fixture, colours, 0, soundChannels));
}

bool SwitcherSetups::cardAndColouredChannels(UIFixture& fixture, const std::vector<Colour>& colours)
{
    if (!findCardInputs(fixture, 1))
        return false;
    std::map<int, VideoSource> sources = connectColours(fixture, colours, 1, std::nullopt);
    sources.emplace(0, VideoSource::deckLink(0));
    return feed(fixture, std::move(sources));
}

bool SwitcherSetups::cameraAndColouredChannels(UIFixture& fixture, const std::string& address,
                                               const std::vector<Colour>& colours)
{
    std::map<int, VideoSource> sources = connectColours(fixture, colours, 1, std::nullopt);
    sources.emplace(0, VideoSource::rtsp(address));
    return feed(fixture, std::move(sources));
}

StreamingView& SwitcherSetups::show(UIFixture& fixture, QSize size)
{
    // The tab is set first, so a window built by the next line can start on it; the wait covers a
    // page that appears later.
    fixture.state().settings().tab.set(ContentTabs::Tab::streaming);
    fixture.mainWindow(size);
    runEventsUntil([&] { return qobject_cast<StreamingView*>(fixture.content().pageHost().page()) != nullptr; },
                   kSettleLimit);
    return page(fixture);
}

StreamingView& SwitcherSetups::page(UIFixture& fixture)
{
    // The cast gives null on another tab, so the Switcher page must be showing.
    return *qobject_cast<StreamingView*>(fixture.content().pageHost().page());
}

} // namespace palomir::test
