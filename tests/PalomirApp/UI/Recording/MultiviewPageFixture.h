#pragma once

#include "Core/AppState.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Fixture/UIFixture.h"
#include "UI/Recording/RecordingView.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace palomir {
class ChannelCard;
class RecordingMultiview;
class UnlockedChannelCard;
} // namespace palomir

namespace palomir::test {

// The Recording page on a state whose timers move only when the test says: no status tick
// replaces the snapshots a test hands to the channel telemetry. Channels get their sources as
// published values; nothing is prepared or captured.
class MultiviewPageFixture : public ::testing::Test {
protected:
    using Snapshot = RecorderEngine::ChannelSnapshot;

    static constexpr int kPageWidth = 1280;

    MultiviewPageFixture() : ui_(UIFixture::Clock::manual) {}
    void TearDown() override;

    AppState& state() { return ui_.state(); }
    CaptureRecordingFacet& capture() { return state().capture(); }
    RecordingView& showPage();
    RecordingMultiview& multiview();
    ChannelCard& channelCard(int channel);
    UnlockedChannelCard& unlockedCard(int channel);

    void setSources(std::map<int, VideoSource> sources);
    // Hands the snapshots to the telemetry, as the status tick would, and lets the page redraw.
    void publish(std::vector<Snapshot> snapshots);
    // Lets queued notices run.
    static void settle();
    static Snapshot snapshot(RecorderEngine::ChannelID id, PalomirChannelHealth health = PALOMIR_HEALTH_SIGNAL);

    UIFixture ui_;
    std::unique_ptr<RecordingView> page_;
};

} // namespace palomir::test
