#pragma once

#include "Core/Published.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Capture/VideoSource.h"
#include "Models/CustomRecordingPreset.h"
#include "Models/RecordingCodec.h"
#include "Models/RecordingPreset.h"
#include "Models/RecordingQuality.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palomir {

// The capture channels, their sources, ISO recording and its format. The DeckLink watch, the
// USB/UVC capture hub and the recording preflight report their changes as this facet's.
class CaptureRecordingFacet : public StateFacet {
    Q_OBJECT

public:
    static constexpr int kMaxChannels = 8;

    using StateFacet::StateFacet;

    Published<int> channelCount {*this, kMaxChannels};
    // Channel index (from 0) to its source.
    Published<std::map<int, VideoSource>> channelSources {*this, {}};
    // Channel index to the audio input name chosen for it.
    Published<std::map<int, std::string>> channelAudioSources {*this, {}};
    // The DeckLink inputs, mirrored from the DeckLink watch.
    Published<std::vector<RecorderEngine::Device>> devices {*this, {}};
    Published<std::set<std::uint32_t>> selectedDeviceIndices {*this, {}};
    Published<std::set<int>> selectedChannelIDs {*this, {}};
    Published<std::optional<int>> fullscreenChannel {*this, std::nullopt};
    Published<RecordingCodec> codec {*this, RecordingCodec::proRes422};
    Published<RecordingQuality> recordingQuality {*this, RecordingQuality::defaultQuality()};
    Published<RecordingPreset> recordingPreset {*this, RecordingPreset::fullResolution};
    Published<std::vector<CustomRecordingPreset>> customRecordingPresets {*this, {}};
    Published<std::optional<double>> recordingBitRateOverrideMbps {*this, std::nullopt};
    Published<bool> recordAudio {*this, true};
    // The folder ISO takes are written to; set at start-up.
    Published<std::filesystem::path> destination {*this, {}};
    Published<std::vector<RecorderEngine::ChannelSnapshot>> channels {*this, {}};
    // Channels with a source whose pictures have stopped (or never came): marked "No signal".
    Published<std::set<int>> noSignalChannels {*this, {}};
    Published<PalomirRecorderState> recorderState {*this, PALOMIR_RECORDER_IDLE};
    Published<std::string> recorderMessage {*this, "No capture devices are open."};
    Published<std::optional<std::string>> syncSummary {*this, std::nullopt};
    Published<std::optional<double>> recordingStartedAtHostSeconds {*this, std::nullopt};
    // The programme take a failure ended, as the window says it ("Programme recording stopped: the
    // disk is full"); cleared when a programme take starts writing, or when the operator dismisses it.
    Published<std::optional<std::string>> programmeStop {*this, std::nullopt};
};

} // namespace palomir
