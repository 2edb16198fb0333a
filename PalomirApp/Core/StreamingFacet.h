#pragma once

#include "Core/Published.h"
#include "Models/CustomRecordingPreset.h"
#include "Models/RecordingCodec.h"
#include "Models/RecordingQuality.h"
#include "Models/StreamDestination.h"
#include "Support/UUID.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palomir {

// The programme's outputs: programme audio, the programme recording, and the streaming
// destinations.
class StreamingFacet : public StateFacet {
    Q_OBJECT

public:
    using StateFacet::StateFacet;

    // The audio input feeding the programme, and its channel pair.
    Published<std::string> programAudioDeviceName {*this, ""};
    Published<int> programAudioLeftChannel {*this, 0};
    Published<int> programAudioRightChannel {*this, 1};
    Published<bool> followProgrammeAudio {*this, true};
    Published<bool> monitorProgram {*this, false};
    Published<RecordingCodec> programCodec {*this, RecordingCodec::h264};
    Published<RecordingQuality> programQuality {*this, RecordingQuality::defaultQuality()};
    Published<std::optional<double>> programBitRateOverrideMbps {*this, std::nullopt};
    Published<std::vector<CustomRecordingPreset>> customProgramRecordingPresets {*this, {}};
    Published<std::optional<std::filesystem::path>> programDestination {*this, std::nullopt};
    Published<bool> recordProgramAudio {*this, true};
    Published<std::vector<StreamDestination>> destinations {*this, {}};
    // Destinations with a stream key in the vault.
    Published<std::set<UUID>> destinationsWithKeys {*this, {}};
};

} // namespace palomir
