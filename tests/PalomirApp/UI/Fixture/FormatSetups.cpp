/*
 * Brings the recording format, its presets and the audio inputs into known states through the
 * app's own controls.
 */
#include "Fixture/FormatSetups.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/RecordingFormats.h"
#include "Engines/Program/ProgramAudio.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/RecordingSetups.h"

namespace palomir::test {

bool FormatSetups::twoCardInputs(UIFixture& fixture)
{
    // The inputs are plugged before the group is prepared, since the sources refer to them by
    // index.
    plugCardInputs(2);
    fixture.state().channelSourcesControl().setChannelCount(2);
    return RecordingSetups::prepareGroup(fixture, {{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}}, 2);
}

void FormatSetups::useAudioInputs(UIFixture& fixture, const std::vector<std::string>& names)
{
    // Replaces the environment's list in place, numbering ids from 1 in the order of `names`; the
    // refresh then makes the audio engine read it.
    auto& devices = fixture.environment().audioInput().devices;
    devices.clear();
    std::uint32_t id = 1;
    for (const std::string& name : names)
        devices.push_back({id++, name, 2});
    fixture.state().programAudio().refreshDevices();
}

void FormatSetups::savePreset(UIFixture& fixture, const std::string& name)
{
    fixture.state().recordingFormats().saveCustomRecordingPreset(name);
}

// The order matters because a preset stores the format as it stands: "Wedding 4K" is saved before
// the switch to H.264, and "Talks & panels" after the 40 Mbit/s override.
void FormatSetups::customFormat(UIFixture& fixture)
{
    RecordingFormats& formats = fixture.state().recordingFormats();
    formats.setRecordingPreset(RecordingPreset::custom);
    formats.setCodec(RecordingCodec::hevc);
    formats.setRecordingQuality(RecordingQuality::maximum);
    savePreset(fixture, "Wedding 4K");
    formats.setCodec(RecordingCodec::h264);
    formats.setRecordingQuality(RecordingQuality::delivery);
    formats.setRecordingBitRateOverrideMbps(40);
    savePreset(fixture, "Talks & panels");
    formats.setRecordAudio(true);
    useAudioInputs(fixture, {"Scarlett 2i2", "Lectern Mic"});
    ChannelStatus& status = fixture.state().channelStatus();
    // Bindings go by name, so these strings must match the inputs listed above.
    status.channelAudioBinding(0).set("Scarlett 2i2");
    status.channelAudioBinding(1).set("Lectern Mic");
}

} // namespace palomir::test
