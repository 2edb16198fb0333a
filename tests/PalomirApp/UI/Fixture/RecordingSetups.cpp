#include "Fixture/RecordingSetups.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Fixture/CaptureCards.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"

namespace palomir::test {

void RecordingSetups::useDiskSpace(UIFixture& fixture, std::shared_ptr<std::atomic<std::int64_t>> freeBytes)
{
    fixture.environment().environment().diskProbe = [freeBytes](const std::filesystem::path&) {
        return RecordingPreflight::DiskState {true, true, freeBytes->load()};
    };
}

void RecordingSetups::connectUSB(UIFixture& fixture, const std::string& id, const std::string& name)
{
    SyntheticCaptureBackend::VideoDevice device;
    device.info = {id, name, "Acme", "UVC 1", false};
    fixture.environment().capture().connect(device);
    fixture.state().cameraInputs().refreshDevices();
}

bool RecordingSetups::scanCards(UIFixture& fixture)
{
    bool scanned = false;
    fixture.state().deckLinkWatch().rescan();
    fixture.state().deckLinkWatch().whenScanSettled([&scanned] { scanned = true; });
    return runEventsUntil([&] { return scanned; }, kSettleLimit);
}

bool RecordingSetups::prepareGroup(UIFixture& fixture, std::map<int, VideoSource> sources, std::size_t deckLinkDevices)
{
    AppState& state = fixture.state();
    auto& capture = state.capture();
    capture.codec.set(RecordingCodec::proRes422LT);
    state.deckLinkWatch().rescan();
    if (!runEventsUntil([&] { return capture.devices.get().size() == deckLinkDevices; }, kSettleLimit))
        return false;
    state.channelSourcesControl().setChannelSources(std::move(sources));
    return runEventsUntil([&] { return capture.recorderState.get() == PALOMIR_RECORDER_READY; }, kSettleLimit);
}

bool RecordingSetups::studio(UIFixture& fixture)
{
    plugCardInputs(2);
    connectUSB(fixture, "usb-1", "Desk Cam");
    AppState& state = fixture.state();
    state.channelSourcesControl().setChannelCount(3);
    if (!prepareGroup(fixture,
                      {{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}, {2, VideoSource::camera("usb-1")}},
                      2))
        return false;
    state.channelStatus().setCameraAudioPin(2, "Lost Mic");
    return runEventsUntil(
        [&] {
            return state.cameraInputs().errors().contains("usb-1") && state.channelTelemetry().channels().size() == 2;
        },
        kSettleLimit);
}

bool RecordingSetups::troubledTake(UIFixture& fixture, std::atomic<std::int64_t>& freeBytes)
{
    AppState& state = fixture.state();
    freeBytes = 3'000'000'000;
    state.isoRecording().startRecording();
    if (!runEventsUntil([&] { return state.isoRecording().channelIsRecording(1); }, kSettleLimit))
        return false;
    SimControl::set(1, {{"framesEndAt", 1}});
    return runEventsUntil(
        [&] {
            const auto& incidents = state.preflight().incidents();
            return incidents.size() >= 2 && incidents.front().severity == RecordingPreflight::Severity::blocking;
        },
        kSettleLimit);
}

} // namespace palomir::test
