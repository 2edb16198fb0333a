#pragma once

#include "Core/Published.h"
#include "Models/CustomRecordingPreset.h"
#include "Models/RecordingCodec.h"
#include "Models/RecordingPreset.h"
#include "Models/RecordingQuality.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

class AppState;

// The two recording formats: the ISO channels' (codec, quality, preset, bit-rate override, audio)
// and the programme recording's (codec, quality, override, audio, folder), each with its saved
// presets. The setters publish on the capture and streaming facets, store the settings and, for
// the ISO format, hand codec and bit rate to the recorder engine; the bit rates the encoders get
// are worked out here, and the free space of the ISO folder with the recording time it holds.
// Main thread only; owned by the state.
class RecordingFormats {
public:
    static constexpr const char* kCodecKey = "codec";
    static constexpr const char* kQualityKey = "recordingQuality";
    static constexpr const char* kPresetKey = "recordingPreset";
    static constexpr const char* kOverrideKey = "recordingBitRateOverrideMbps";
    static constexpr const char* kPresetsKey = "customRecordingPresets";
    static constexpr const char* kProgramCodecKey = "programCodec";
    static constexpr const char* kProgramQualityKey = "programQuality";
    static constexpr const char* kProgramOverrideKey = "programBitRateOverrideMbps";
    static constexpr const char* kProgramPresetsKey = "customProgramRecordingPresets";
    static constexpr const char* kRecordProgramAudioKey = "recordProgramAudio";
    static constexpr const char* kProgramDestinationKey = "programDestination";
    static constexpr const char* kDestinationKey = "recordingDestination";

    // What the media core's encoders take: an unsigned 32-bit rate.
    static constexpr std::int64_t kMaxBitRate = 4'294'967'295;
    static constexpr double kBitsPerMegabit = 1'000'000;
    // The raster the ISO rate is worked out for before a DeckLink channel reports its own.
    static constexpr std::int64_t kDefaultWidth = 1920;
    static constexpr std::int64_t kDefaultHeight = 1080;
    static constexpr double kDefaultFrameRate = 25;

    // Hands the ISO codec and video bit rate to the recorder engine's capture group.
    using FormatPush = std::function<void(RecordingCodec codec, std::int64_t bitRate)>;

    // `state` must outlive the formats.
    explicit RecordingFormats(AppState& state);
    RecordingFormats(const RecordingFormats&) = delete;
    RecordingFormats& operator=(const RecordingFormats&) = delete;

    // The ISO format. A changed codec, and every quality or override, is stored and pushed; a
    // changed named preset sets its codec and quality and clears the override; `custom` is only
    // stored. An override that is not a finite number is refused.
    void setCodec(RecordingCodec codec);
    void setRecordingQuality(RecordingQuality quality);
    void setRecordingPreset(RecordingPreset preset);
    void setRecordingBitRateOverrideMbps(std::optional<double> mbps);
    // Not stored; a change while nothing records opens the chosen DeckLink group again.
    void setRecordAudio(bool on);

    bool codecUsesBitRate() const;
    // The override, else the quality's rate for the first DeckLink channel's raster (1920×1080
    // at 25 before there is one); within 0…kMaxBitRate.
    std::int64_t recordingBitRate() const;
    // What the ISO encoders are given: recordingBitRate() for H.264 and HEVC, 0 for ProRes.
    std::int64_t videoBitRate() const;

    // A blank name (white space and line breaks only) saves nothing.
    void saveCustomRecordingPreset(std::string_view name);
    // Leaves the preset shown as `custom`; a preset without a usable override clears the override.
    void applyCustomRecordingPreset(const CustomRecordingPreset& preset);
    // After the page edits the list.
    void persistCustomRecordingPresets();
    // Every saved preset of that id goes (several may share a name, never an id), the rest keep
    // their order; the list is stored.
    void removeCustomRecordingPreset(const UUID& id);

    // The ISO folder, published and stored: every channel's next take goes there.
    void setDestination(const std::filesystem::path& folder);
    // Start-up: the stored ISO folder while it is there (not written back); false when there is
    // none to use.
    bool restoreDestination();

    // Free bytes of the ISO folder's volume; none when they cannot be read.
    std::optional<std::int64_t> destinationFreeBytes() const;
    // "<n> GB free — about <h>h <mm>m on <n> channels", counting every channel that records (the
    // DeckLink group's and the others); none when the free space cannot be read.
    std::optional<std::string> destinationRemainingDescription() const;

    // The programme recording's format; every set is stored.
    void setProgramCodec(RecordingCodec codec);
    void setProgramQuality(RecordingQuality quality);
    void setProgramBitRateOverrideMbps(std::optional<double> mbps);
    void setRecordProgramAudio(bool on);
    // None removes the setting: programme files then go to the ISO folder.
    void setProgramDestination(std::optional<std::filesystem::path> folder);

    bool programCodecUsesBitRate() const;
    // The override, else the quality's rate for the stream settings' raster; within 0…kMaxBitRate.
    std::int64_t programBitRate() const;
    // What the programme recorder is given: programBitRate() for H.264 and HEVC, 0 for ProRes.
    std::int64_t programVideoBitRate() const;
    std::filesystem::path programRecordingDirectory() const;

    void saveCustomProgramRecordingPreset(std::string_view name);
    // Codec, then quality, then the override (none clears it), each stored.
    void applyCustomProgramRecordingPreset(const CustomRecordingPreset& preset);
    void persistCustomProgramRecordingPresets();
    void removeCustomProgramRecordingPreset(const UUID& id);

    // Start-up: the stored ISO format (codec, quality, override, then preset), the stored
    // programme format, and each saved preset list (a list that does not read whole is ignored).
    void restoreRecordingFormat();
    void restoreProgrammeFormat();
    void loadCustomRecordingPresets();
    void loadCustomProgramRecordingPresets();

    // The bits per second within 0…kMaxBitRate, fraction cut off; NaN gives 0.
    static std::int64_t clampedBitRate(double bitsPerSecond);
    // What one channel of the codec writes per second, for the space estimate.
    static std::int64_t bytesPerSecond(RecordingCodec codec);
    static std::string remainingDescription(std::int64_t freeBytes, RecordingCodec codec, std::size_t channels);

    // The route of every ISO format push; the recorder engine's by default.
    FormatPush formatPush;

private:
    // One format's fields that the save, load and persist paths share.
    struct PresetList {
        Published<RecordingCodec>& codec;
        Published<RecordingQuality>& quality;
        Published<std::optional<double>>& bitRateOverrideMbps;
        Published<std::vector<CustomRecordingPreset>>& presets;
        const char* settingsKey;
    };

    PresetList isoPresets() const;
    PresetList programPresets() const;
    void savePreset(const PresetList& list, std::string_view name);
    void persistPresets(const PresetList& list);
    void removePreset(const PresetList& list, const UUID& id);
    void loadPresets(const PresetList& list);
    void pushRecordingFormat();

    AppState& state_;
};

} // namespace palomir
