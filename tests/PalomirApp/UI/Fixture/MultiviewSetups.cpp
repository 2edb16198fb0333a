#include "Fixture/MultiviewSetups.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Fixture/CaptureCards.h"
#include "TestSupport/MainLoop.h"
#include "UI/Multiview/MultiviewGrid.h"
#include "UI/Multiview/MultiviewWindowView.h"
#include "UI/Shell/ApplicationShell.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace palomir::test {

bool MultiviewSetups::feedCardInputs(UIFixture& fixture, int count)
{
    AppState& state = fixture.state();
    // The lightest codec: a take of eight inputs must keep up on a loaded machine.
    state.capture().codec.set(RecordingCodec::proRes422Proxy);
    if (!findCardInputs(fixture, count))
        return false;
    std::map<int, VideoSource> sources;
    for (int i = 0; i < count; ++i)
        sources.emplace(i, VideoSource::deckLink(static_cast<std::uint32_t>(i)));
    state.channelSourcesControl().setChannelSources(std::move(sources));
    return runEventsUntil(
        [&] {
            const auto& snapshots = state.channelTelemetry().channels();
            const bool metered = snapshots.size() == std::size_t(count)
                && std::all_of(snapshots.begin(), snapshots.end(), [](const auto& s) { return !s.audioLevels.empty(); });
            if (state.capture().recorderState.get() != PALOMIR_RECORDER_READY || !metered)
                return false;
            for (int i = 0; i < count; ++i)
                if (!state.channelStatus().frame(i))
                    return false;
            return true;
        },
        kSettleLimit);
}

MultiviewWindowView& MultiviewSetups::open(UIFixture& fixture, QSize size)
{
    QWidget* window = fixture.shell().openWindow("multiview");
    window->resize(size);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return *window->findChild<MultiviewWindowView*>();
}

MultiviewTile& MultiviewSetups::tile(UIFixture& fixture, int channel)
{
    QWidget* window = fixture.shell().openedWindow("multiview");
    return *window->findChild<MultiviewWindowView*>()->grid().tiles().at(channel);
}

} // namespace palomir::test
