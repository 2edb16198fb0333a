/*
 * Drives the simulated capture card, the application state and the multiview window as one stage
 * for tests. Inputs travel from SimControl through a device rescan to the channel sources, and
 * events run until the recorder is ready and frames have arrived. SimControl is reached through
 * static calls, so it is emptied at both ends to keep one stage's devices out of the next.
 */
#include "MultiviewStage.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/RecorderEngine.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "UI/Multiview/MultiviewGrid.h"
#include "UI/Multiview/MultiviewTile.h"
#include "UI/Multiview/MultiviewWindowView.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace palomir::test {

MultiviewStage::MultiviewStage(TestAppEnvironment::Clock clock) : env_(clock)
{
    SimControl::reset();
    env_.deckLinkProbes().devices = &RecorderEngine::scanDevices;
}

MultiviewStage::~MultiviewStage()
{
    // The window was built on a reference to the state, so it must be gone before the state is
    // released.
    window_.reset();
    env_.releaseState();
    SimControl::reset();
}

AppState& MultiviewStage::state() { return env_.state(); }

bool MultiviewStage::feedCaptureCardInputs(int count)
{
    for (int i = 0; i < count; ++i)
        SimControl::addDevice(
            {{"topologicalID", 1}, {"subDeviceIndex", i}, {"displayName", "Sim In " + std::to_string(i + 1)}});
    AppState& app = state();
    app.deckLinkWatch().rescan();
    // Channels are assigned once the scan lists `count` devices, so input i is known before
    // channel i names it.
    if (!settle([&] { return app.capture().devices.get().size() == static_cast<std::size_t>(count); }))
        return false;
    std::map<int, VideoSource> sources;
    for (int i = 0; i < count; ++i)
        sources.emplace(i, VideoSource::deckLink(static_cast<std::uint32_t>(i)));
    app.channelSourcesControl().setChannelSources(sources);
    return settle([&] {
        if (app.capture().recorderState.get() != PALOMIR_RECORDER_READY)
            return false;
        for (int i = 0; i < count; ++i)
            if (!app.channelStatus().frame(i))
                return false;
        return true;
    });
}

MultiviewWindowView& MultiviewStage::window(QSize size)
{
    // `size` counts when a window is built; with one already open it is ignored.
    if (!window_) {
        window_ = std::make_unique<MultiviewWindowView>(state());
        window_->resize(size);
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    return *window_;
}

void MultiviewStage::closeWindow() { window_.reset(); }

// Opens the window if needed; a channel without a tile makes at() throw.
MultiviewTile& MultiviewStage::tile(int channel) { return *window().grid().tiles().at(channel); }

bool MultiviewStage::settle(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return runEventsUntil(done, limit);
}

} // namespace palomir::test
