/*
 * Turns the chosen codec, quality and bit-rate override into what the recorders are given, for the
 * ISO channels and for the programme, and keeps those choices in the settings. The codec, quality
 * and override setters publish first and store second; on the ISO side a push follows, which works
 * the rate out again from the published fields and so must come last. Start-up and saved presets
 * go through the same setters. Both preset lists share one set of save, store, remove and load
 * steps, told apart by a PresetList of references. The remaining part turns the ISO folder's free
 * space into a recording time.
 */
#include "Core/RecordingFormats.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Program/StreamEngine.h"
#include "Support/UTF8.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace palomir {

namespace {

// Decimal gigabytes, not 2^30 bytes: 5'999'999'999 bytes count as 5.
constexpr std::int64_t kFormatsBytesPerGigabyte = 1'000'000'000;
constexpr std::int64_t kFormatsSecondsPerHour = 3600;
constexpr std::int64_t kFormatsSecondsPerMinute = 60;

// A code without a name, which a restored setting can carry, answers false just as ProRes does, so
// its video bit rate is 0.
bool formatsUsesBitRate(RecordingCodec codec)
{
    return codec == RecordingCodec::h264 || codec == RecordingCodec::hevc;
}

// An override that is not a finite number has no bit rate: it never enters a format.
std::optional<double> formatsUsableOverride(std::optional<double> mbps)
{
    return mbps && std::isfinite(*mbps) ? mbps : std::nullopt;
}

// The override when set, else the quality's rate for the raster.
std::int64_t formatsBitRate(const std::optional<double>& overrideMbps, RecordingQuality quality, std::int64_t width,
                            std::int64_t height, double frameRate)
{
    // An override wins as soon as it is set, even at 0 or below, where the clamp makes it 0. 50
    // gives 50'000'000 bits per second; 5000 would give 5'000'000'000 and is held at kMaxBitRate.
    if (overrideMbps)
        return RecordingFormats::clampedBitRate(*overrideMbps * RecordingFormats::kBitsPerMegabit);
    return RecordingFormats::clampedBitRate(static_cast<double>(quality.bitRate(width, height, frameRate)));
}

// White space and line breaks trimmed from both ends, Unicode's included.
std::string formatsTrimmedName(std::string_view name)
{
    // Only the ends are trimmed: white space inside the name stays, so "\tCam  A\n" becomes "Cam
    // A".
    return QString::fromStdString(UTF8::repaired(name)).trimmed().toStdString();
}

} // namespace

RecordingFormats::RecordingFormats(AppState& state)
    : formatPush([&state](RecordingCodec codec, std::int64_t bitRate) {
        // The recorder is asked for at each push, not when the formats are built, so construction
        // does not touch it.
        state.recorder().setRecordingFormat(static_cast<PalomirCodec>(codec), bitRate);
    })
    , state_(state)
{
}

void RecordingFormats::setCodec(RecordingCodec codec)
{
    // An equal codec ends here, with no write and no push. The quality and override setters have
    // no such test and go on even when nothing changed.
    if (!state_.capture().codec.set(codec))
        return;
    // Stored as the plain 32-bit code, the form restoreRecordingFormat() reads back.
    state_.settings().reader.setInteger(kCodecKey, static_cast<std::uint32_t>(codec));
    pushRecordingFormat();
}

void RecordingFormats::setRecordingQuality(RecordingQuality quality)
{
    state_.capture().recordingQuality.set(quality);
    state_.settings().reader.setString(kQualityKey, std::string(quality.rawValue()));
    pushRecordingFormat();
}

void RecordingFormats::setRecordingPreset(RecordingPreset preset)
{
    // Choosing the preset already in force ends here, so its codec and quality are not applied a
    // second time.
    if (!state_.capture().recordingPreset.set(preset))
        return;
    state_.settings().reader.setString(kPresetKey, std::string(preset.rawValue()));
    // A preset without a codec of its own, such as `custom`, leaves codec, quality and override as
    // they are.
    const auto codec = preset.codec();
    if (!codec)
        return;
    // Each setter pushes for itself, the codec's only when the codec changes. The earlier pushes
    // still mix new values with old ones; the one made by clearing the override comes last and
    // carries the whole preset. Without that clearing, an old override would go on replacing the
    // preset's quality rate.
    setCodec(*codec);
    setRecordingQuality(preset.quality());
    setRecordingBitRateOverrideMbps(std::nullopt);
}

void RecordingFormats::setRecordingBitRateOverrideMbps(std::optional<double> mbps)
{
    // A refused number leaves the published and the stored override as they were. None passes this
    // test and clears the override.
    if (mbps && !std::isfinite(*mbps))
        return;
    state_.capture().recordingBitRateOverrideMbps.set(mbps);
    state_.settings().reader.setNumber(kOverrideKey, mbps);
    pushRecordingFormat();
}

void RecordingFormats::setRecordAudio(bool on)
{
    if (!state_.capture().recordAudio.set(on))
        return;
    // The new flag is already published when this returns; only the reopening of the group is left
    // out.
    if (state_.isoRecording().isRecording() || state_.capture().selectedDeviceIndices.get().empty())
        return;
    state_.isoRecording().scheduleAutoPrepare();
}

bool RecordingFormats::codecUsesBitRate() const
{
    return formatsUsesBitRate(state_.capture().codec.get());
}

// Every channel of a take shares the first DeckLink channel's rate, even one without signal (0×0).
std::int64_t RecordingFormats::recordingBitRate() const
{
    const auto& capture = state_.capture();
    const auto& channels = capture.channels.get();
    // Only an empty list takes the default raster. A first channel of 0×0 is passed on as it is,
    // and the clamp keeps the outcome in range. With an override set, neither raster matters.
    if (channels.empty())
        return formatsBitRate(capture.recordingBitRateOverrideMbps.get(), capture.recordingQuality.get(),
                              kDefaultWidth, kDefaultHeight, kDefaultFrameRate);
    const auto& first = channels.front();
    return formatsBitRate(capture.recordingBitRateOverrideMbps.get(), capture.recordingQuality.get(), first.width,
                          first.height, first.frameRate);
}

std::int64_t RecordingFormats::videoBitRate() const
{
    return codecUsesBitRate() ? recordingBitRate() : 0;
}

// Channels writing a file keep the format they started with; the next file takes this one.
void RecordingFormats::pushRecordingFormat()
{
    // The route is a public member called without a test, and an empty std::function throws when
    // called, so whoever replaces it must put in something callable.
    formatPush(state_.capture().codec.get(), videoBitRate());
}

void RecordingFormats::saveCustomRecordingPreset(std::string_view name)
{
    savePreset(isoPresets(), name);
}

void RecordingFormats::applyCustomRecordingPreset(const CustomRecordingPreset& preset)
{
    // This only marks the preset as `custom`; the three calls below set the values. The last of
    // them pushes the finished format, even when codec and quality were already the same.
    setRecordingPreset(RecordingPreset::custom);
    setCodec(preset.codec());
    setRecordingQuality(preset.quality);
    // An unusable number is turned into none first. Passed on as it is, the setter would refuse it
    // and the override from before the preset would stay in force.
    setRecordingBitRateOverrideMbps(formatsUsableOverride(preset.bitRateOverrideMbps));
}

void RecordingFormats::persistCustomRecordingPresets()
{
    persistPresets(isoPresets());
}

void RecordingFormats::removeCustomRecordingPreset(const UUID& id)
{
    removePreset(isoPresets(), id);
}

void RecordingFormats::setDestination(const std::filesystem::path& folder)
{
    // The folder is taken as given, without asking whether it exists; that test is made when it is
    // restored at the next start.
    state_.capture().destination.set(folder);
    state_.settings().reader.setString(kDestinationKey, folder.string());
}

// A folder on a disk that is not mounted now is kept for a later launch, and the default used.
bool RecordingFormats::restoreDestination()
{
    const auto stored = state_.settings().reader.string(kDestinationKey);
    if (!stored)
        return false;
    const std::filesystem::path folder(*stored);
    std::error_code error;
    // A relative path is turned down because its meaning would depend on the working directory.
    // With the error code passed in, a path that cannot be examined counts as no folder instead of
    // throwing. The setting itself is left untouched in both cases.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error))
        return false;
    state_.capture().destination.set(folder);
    return true;
}

std::optional<std::int64_t> RecordingFormats::destinationFreeBytes() const
{
    const auto& probe = state_.environment().diskProbe;
    return probe(state_.capture().destination.get()).freeBytes;
}

// Every channel that records goes into the estimate: the capture-card group's and the others (USB,
// NDI, RTSP, HTTP), each at the codec's rate.
std::optional<std::string> RecordingFormats::destinationRemainingDescription() const
{
    const auto free = destinationFreeBytes();
    if (!free)
        return std::nullopt;
    const auto& capture = state_.capture();
    // The open channels and the chosen devices describe the same DeckLink group, so the larger
    // count is taken; a sum would count the group twice. With 4 devices chosen, none open yet and
    // 2 other channels, the estimate is for max(0, 4) + 2 = 6.
    const std::size_t channels = std::max(capture.channels.get().size(), capture.selectedDeviceIndices.get().size())
        + state_.isoRecording().unlockedChannels().size();
    return remainingDescription(*free, capture.codec.get(), channels);
}

void RecordingFormats::setProgramCodec(RecordingCodec codec)
{
    // The programme setters push nothing: programVideoBitRate() works the rate out from these
    // fields when it is asked.
    state_.streaming().programCodec.set(codec);
    state_.settings().reader.setInteger(kProgramCodecKey, static_cast<std::uint32_t>(codec));
}

void RecordingFormats::setProgramQuality(RecordingQuality quality)
{
    state_.streaming().programQuality.set(quality);
    state_.settings().reader.setString(kProgramQualityKey, std::string(quality.rawValue()));
}

void RecordingFormats::setProgramBitRateOverrideMbps(std::optional<double> mbps)
{
    if (mbps && !std::isfinite(*mbps))
        return;
    state_.streaming().programBitRateOverrideMbps.set(mbps);
    state_.settings().reader.setNumber(kProgramOverrideKey, mbps);
}

void RecordingFormats::setRecordProgramAudio(bool on)
{
    state_.streaming().recordProgramAudio.set(on);
    state_.settings().reader.setFlag(kRecordProgramAudioKey, on);
}

void RecordingFormats::setProgramDestination(std::optional<std::filesystem::path> folder)
{
    // The folder is copied into the field, not moved, because the next statement still reads it.
    state_.streaming().programDestination.set(folder);
    state_.settings().reader.setString(kProgramDestinationKey,
                                       folder ? std::optional<std::string>(folder->string()) : std::nullopt);
}

bool RecordingFormats::programCodecUsesBitRate() const
{
    return formatsUsesBitRate(state_.streaming().programCodec.get());
}

std::int64_t RecordingFormats::programBitRate() const
{
    const auto& streaming = state_.streaming();
    const StreamEngine::Settings& stream = state_.streamEngine().settings;
    return formatsBitRate(streaming.programBitRateOverrideMbps.get(), streaming.programQuality.get(), stream.width,
                          stream.height, stream.frameRate);
}

std::int64_t RecordingFormats::programVideoBitRate() const
{
    return programCodecUsesBitRate() ? programBitRate() : 0;
}

std::filesystem::path RecordingFormats::programRecordingDirectory() const
{
    // Without a programme folder the ISO folder is looked up at each call, so a later change of
    // that folder applies here too.
    return state_.streaming().programDestination.get().value_or(state_.capture().destination.get());
}

void RecordingFormats::saveCustomProgramRecordingPreset(std::string_view name)
{
    savePreset(programPresets(), name);
}

void RecordingFormats::applyCustomProgramRecordingPreset(const CustomRecordingPreset& preset)
{
    // There is no programme preset field to mark as `custom`; codec, quality and override are the
    // whole format.
    setProgramCodec(preset.codec());
    setProgramQuality(preset.quality);
    setProgramBitRateOverrideMbps(formatsUsableOverride(preset.bitRateOverrideMbps));
}

void RecordingFormats::persistCustomProgramRecordingPresets()
{
    persistPresets(programPresets());
}

void RecordingFormats::removeCustomProgramRecordingPreset(const UUID& id)
{
    removePreset(programPresets(), id);
}

// Each value goes through its setter, so what is restored is written back and pushed; the preset
// comes last and, when it names a preset, overrules the rest. A codec stored without a preset was
// chosen by hand and stays in force.
void RecordingFormats::restoreRecordingFormat()
{
    const auto& reader = state_.settings().reader;
    // The bounds are those of an unsigned 32-bit code, so the cast below loses nothing. The code
    // may still be one without a name.
    const auto codec = reader.exactInteger(kCodecKey, 0, std::numeric_limits<std::uint32_t>::max());
    if (codec)
        setCodec(static_cast<RecordingCodec>(*codec));
    if (const auto name = reader.string(kQualityKey))
        if (const auto quality = RecordingQuality::fromRawValue(*name))
            setRecordingQuality(*quality);
    if (const auto mbps = reader.numberIfPresent(kOverrideKey))
        setRecordingBitRateOverrideMbps(*mbps);
    const auto name = reader.string(kPresetKey);
    // A stored name that fromRawValue() does not know is treated like a missing one: if a codec is
    // stored, the preset becomes `custom`.
    if (const auto preset = name ? RecordingPreset::fromRawValue(*name) : std::nullopt)
        setRecordingPreset(*preset);
    else if (reader.data(kCodecKey))
        setRecordingPreset(RecordingPreset::custom);
}

// The folder is read as it was chosen and not written back.
void RecordingFormats::restoreProgrammeFormat()
{
    const auto& reader = state_.settings().reader;
    if (const auto name = reader.string(kProgramQualityKey))
        if (const auto quality = RecordingQuality::fromRawValue(*name))
            setProgramQuality(*quality);
    if (const auto mbps = reader.numberIfPresent(kProgramOverrideKey))
        setProgramBitRateOverrideMbps(*mbps);
    if (const auto codec = reader.exactInteger(kProgramCodecKey, 0, std::numeric_limits<std::uint32_t>::max()))
        setProgramCodec(static_cast<RecordingCodec>(*codec));
    if (const auto on = reader.flagIfPresent(kRecordProgramAudioKey))
        setRecordProgramAudio(*on);
    // Set on the facet directly, since setProgramDestination() would store it again. Unlike the
    // ISO folder, it is not tested for being there.
    if (const auto folder = reader.string(kProgramDestinationKey))
        state_.streaming().programDestination.set(std::filesystem::path(*folder));
}

void RecordingFormats::loadCustomRecordingPresets()
{
    loadPresets(isoPresets());
}

void RecordingFormats::loadCustomProgramRecordingPresets()
{
    loadPresets(programPresets());
}

// NaN fails every comparison, so the negated test sends it to 0 together with zero and negative
// rates; written as `<= 0` it would let NaN through to the cast.
std::int64_t RecordingFormats::clampedBitRate(double bitsPerSecond)
{
    // Converting a double beyond the integer's range is undefined, so the bound comes first.
    if (!(bitsPerSecond > 0))
        return 0;
    // 2^32 − 1 is exact in a double, so this bound is not rounded.
    if (bitsPerSecond >= static_cast<double>(kMaxBitRate))
        return kMaxBitRate;
    return static_cast<std::int64_t>(bitsPerSecond);
}

// Any 32-bit code may be stored, so this is a switch on the code, never an index.
std::int64_t RecordingFormats::bytesPerSecond(RecordingCodec codec)
{
    switch (codec) {
    case RecordingCodec::proRes422HQ:
        return 18'000'000;
    case RecordingCodec::proRes422LT:
        return 8'000'000;
    case RecordingCodec::proRes4444:
        return 27'000'000;
    case RecordingCodec::h264:
    case RecordingCodec::hevc:
        // A fixed 16 Mbit/s for the estimate, whatever quality or override is in force.
        return 2'000'000;
    case RecordingCodec::proRes422Proxy:
        return 5'000'000;
    case RecordingCodec::proRes4444XQ:
        return 52'000'000;
    case RecordingCodec::proRes422:
        break;
    }
    // Plain ProRes 422 and codes without a case end here. The result must stay above zero, because
    // remainingDescription() divides by it.
    return 12'000'000;
}

// Formatted without the locale: the digits and the dash read the same everywhere.
std::string RecordingFormats::remainingDescription(std::int64_t freeBytes, RecordingCodec codec,
                                                   std::size_t channels)
{
    // Whole gigabytes, rounded down: the space shown is never more than there is.
    const std::int64_t free = std::max<std::int64_t>(freeBytes, 0);
    const auto gigabytes = static_cast<long long>(free / kFormatsBytesPerGigabyte);
    // Even the largest 64-bit values keep the sentence well under 160 bytes.
    char text[160];
    // No channels means no recording time to give, and the division below would be by zero.
    if (channels == 0) {
        std::snprintf(text, sizeof text, "%lld GB free", gigabytes);
        return text;
    }
    const auto count = static_cast<std::int64_t>(channels);
    // For 500 GB, ProRes 422 and 4 channels: 500'000'000'000 / (12'000'000 × 4) = 10416 seconds,
    // shown as 2h 53m. Both divisions round down.
    const std::int64_t seconds = free / (bytesPerSecond(codec) * count);
    const long long hours = seconds / kFormatsSecondsPerHour;
    const long long minutes = seconds % kFormatsSecondsPerHour / kFormatsSecondsPerMinute;
    std::snprintf(text, sizeof text, "%lld GB free — about %lldh %02lldm on %lld channel%s", gigabytes, hours, minutes,
                  static_cast<long long>(count), count == 1 ? "" : "s");
    return text;
}

RecordingFormats::PresetList RecordingFormats::isoPresets() const
{
    auto& capture = state_.capture();
    // The values must follow the member order of PresetList. A const method can hand out writable
    // fields because state_ is a reference.
    return {capture.codec, capture.recordingQuality, capture.recordingBitRateOverrideMbps,
            capture.customRecordingPresets, kPresetsKey};
}

RecordingFormats::PresetList RecordingFormats::programPresets() const
{
    auto& streaming = state_.streaming();
    return {streaming.programCodec, streaming.programQuality, streaming.programBitRateOverrideMbps,
            streaming.customProgramRecordingPresets, kProgramPresetsKey};
}

// Names need not be unique: each save appends a preset of its own.
void RecordingFormats::savePreset(const PresetList& list, std::string_view name)
{
    std::string trimmed = formatsTrimmedName(name);
    if (trimmed.empty())
        return;
    CustomRecordingPreset preset;
    preset.name = std::move(trimmed);
    // The preset is a snapshot of the format in force; later changes of the format do not reach
    // it.
    preset.codecRawValue = static_cast<std::uint32_t>(list.codec.get());
    preset.quality = list.quality.get();
    preset.bitRateOverrideMbps = list.bitRateOverrideMbps.get();
    list.presets.modify([&preset](auto& presets) { presets.push_back(std::move(preset)); });
    persistPresets(list);
}

// A list holding an override that is not a finite number has no stored form (JSON has no such
// number): it is not stored, so the list stored before stays readable.
void RecordingFormats::persistPresets(const PresetList& list)
{
    const auto& presets = list.presets.get();
    // One such entry holds back the whole list, so the stored list can lag behind the published
    // one until that entry is gone.
    const bool encodable = std::all_of(presets.begin(), presets.end(), [](const CustomRecordingPreset& preset) {
        return !preset.bitRateOverrideMbps || std::isfinite(*preset.bitRateOverrideMbps);
    });
    if (encodable)
        state_.settings().reader.setData(list.settingsKey, CustomRecordingPreset::listToJSON(presets));
}

void RecordingFormats::removePreset(const PresetList& list, const UUID& id)
{
    // The facet is told and the list stored even when no preset has this id.
    list.presets.modify([&id](std::vector<CustomRecordingPreset>& presets) {
        std::erase_if(presets, [&id](const CustomRecordingPreset& preset) { return preset.id == id; });
    });
    persistPresets(list);
}

void RecordingFormats::loadPresets(const PresetList& list)
{
    const auto stored = state_.settings().reader.data(list.settingsKey);
    if (!stored)
        return;
    // The loaded list replaces the published one and is not written back.
    if (auto presets = CustomRecordingPreset::listFromJSON(*stored))
        list.presets.set(std::move(*presets));
}

} // namespace palomir
