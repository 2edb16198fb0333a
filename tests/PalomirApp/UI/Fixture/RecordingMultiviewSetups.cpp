#include "Fixture/RecordingMultiviewSetups.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/SyntheticCaptureBackend.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/RecordingSetups.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"

namespace palomir::test {

namespace {

// The capture card's E_FAIL, which the simulator answers when its streams are started.
constexpr std::int32_t kStartFailure = static_cast<std::int32_t>(0x80000008u);

bool pictureIn(AppState& state, int channel) { return static_cast<bool>(state.channelStatus().frame(channel)); }

} // namespace

void RecordingMultiviewSetups::connectSoundingUSB(UIFixture& fixture, const std::string& id, const std::string& name)
{
    SyntheticCaptureBackend::VideoDevice device;
    device.info = {id, name, "Acme", "UVC 1", false};
    device.sound = SyntheticCaptureBackend::Tone {};
    fixture.environment().capture().connect(device);
    fixture.state().cameraInputs().refreshDevices();
}

bool RecordingMultiviewSetups::grid(UIFixture& fixture, const std::string& ndiName)
{
    SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", 0}, {"displayName", "Sim In 1"}});
    SimControl::addDevice(
        {{"topologicalID", 1}, {"subDeviceIndex", 1}, {"displayName", "Sim In 2"}, {"dropEvery", kDropEvery}});
    connectSoundingUSB(fixture, "usb-1", "Desk Cam");
    AppState& state = fixture.state();
    state.channelSourcesControl().setChannelCount(4);
    if (!RecordingSetups::prepareGroup(fixture,
                                       {{0, VideoSource::deckLink(0)},
                                        {1, VideoSource::deckLink(1)},
                                        {2, VideoSource::camera("usb-1")},
                                        {3, VideoSource::ndi(ndiName)}},
                                       2))
        return false;
    if (!runEventsUntil([&] { return state.isoRecording().recorderChannel(0).has_value(); }, kSettleLimit))
        return false;
    state.isoRecording().toggleChannel(*state.isoRecording().recorderChannel(0));
    state.capture().selectedChannelIDs.set({3});
    auto& telemetry = state.channelTelemetry();
    return runEventsUntil(
        [&] {
            for (int channel = 0; channel < 4; ++channel)
                if (!pictureIn(state, channel))
                    return false;
            const auto& channels = telemetry.channels();
            return channels.size() == 2 && channels[0].recording && !channels[0].audioLevels.empty() &&
                   telemetry.unacknowledgedDrops(channels[1].id) > 0 && state.channelStatus().channelHasAudio(2);
        },
        kSettleLimit);
}

bool RecordingMultiviewSetups::fullscreen(UIFixture& fixture)
{
    plugCardInputs(2);
    AppState& state = fixture.state();
    state.channelSourcesControl().setChannelCount(2);
    if (!RecordingSetups::prepareGroup(fixture, {{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}}, 2))
        return false;
    state.capture().fullscreenChannel.set(0);
    return runEventsUntil(
        [&] {
            const auto& channels = state.channelTelemetry().channels();
            return pictureIn(state, 0) && pictureIn(state, 1) && channels.size() == 2 &&
                   !channels[0].audioLevels.empty() && channels[0].audioLevels[0] > 0;
        },
        kSettleLimit);
}

bool RecordingMultiviewSetups::failedCard(UIFixture& fixture)
{
    SimControl::addDevice(
        {{"topologicalID", 1}, {"subDeviceIndex", 0}, {"displayName", "Sim In 1"}, {"startFailure", kStartFailure}});
    AppState& state = fixture.state();
    state.channelSourcesControl().setChannelCount(1);
    state.deckLinkWatch().rescan();
    auto& capture = state.capture();
    if (!runEventsUntil([&] { return capture.devices.get().size() == 1; }, kSettleLimit))
        return false;
    state.channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)}});
    return runEventsUntil(
        [&] { return capture.recorderState.get() == PALOMIR_RECORDER_FAILED && state.channelTelemetry().channels().empty(); },
        kSettleLimit);
}

} // namespace palomir::test
