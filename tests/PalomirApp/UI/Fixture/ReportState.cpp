#include "Fixture/ReportState.h"

#include "Core/AppState.h"
#include "TestSupport/MainLoop.h"

#include <gtest/gtest.h>

namespace palomir::test {

void ReportState::prepare(TestAppEnvironment& environment, std::int64_t freeBytes)
{
    environment.deckLinkProbes() = DeckLinkWatch::Probes {
        [] {
            return std::vector<CaptureHardware::Card> {
                {CaptureHardware::Vendor::blackmagic, 0xA14B, true, "blackmagic_io"},
                {CaptureHardware::Vendor::aja, 0xEB1D, false, std::nullopt},
            };
        },
        [] {
            return std::vector<RecorderEngine::Device> {
                {.id = 0, .displayName = "DeckLink 8K Pro (1)", .supportsInput = true},
                {.id = 1, .displayName = "DeckLink 8K Pro (2)", .supportsInput = true},
            };
        },
    };
    environment.environment().diskProbe = [freeBytes](const std::filesystem::path&) {
        return RecordingPreflight::DiskState {.exists = true, .writable = true, .freeBytes = freeBytes};
    };
}

void ReportState::populate(AppState& state)
{
    ASSERT_TRUE(runEventsUntil([&] { return state.capture().devices.get().size() == 2; }));
    auto& capture = state.capture();
    capture.channelCount.set(4);
    capture.channelSources.set({
        {0, VideoSource::rtsp("rtsp://operator:hunter2@127.0.0.1:8554/stage")},
        {2, VideoSource::deckLink(1)},
    });
    capture.recordingPreset.set(RecordingPreset::archive);
    capture.destination.set("/srv/recordings/Sunday Service");

    Camera stage;
    stage.name = "Stage left";
    stage.host = "127.0.0.2";
    stage.protocolKind = CameraProtocol::panasonicAW;
    Camera pulpit;
    pulpit.name = "Pulpit";
    pulpit.host = "127.0.0.3";
    pulpit.protocolKind = CameraProtocol::viscaIP;
    state.cameras().cameras.set({stage, pulpit});

    state.streaming().destinations.set({
        StreamDestination(UUID::random(), "YouTube", "rtmp://127.0.0.1/live", true),
        StreamDestination(UUID::random(), "Church site", "rtmps://127.0.0.1/app", false),
    });
    // The readiness checks of these inputs: the preflight's next pass (every few seconds).
    const auto findingsBefore = state.preflight().findings();
    ASSERT_TRUE(runEventsUntil(
        [&] { return state.preflight().findings() != findingsBefore && !state.preflight().diskCheckInFlight(); }));
    // Last: the recorder's own start-up messages would replace it.
    capture.recorderMessage.set("Recorder paused, stream key: live_abc123");
}

} // namespace palomir::test
