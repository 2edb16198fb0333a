// The recorder functions of the flat interface. A handle owns its capture group and a copy of each
// text handed out, so a returned pointer stays valid until the next call of the same function. The
// records and codes are converted to and from the group's own types here.
#include "PalomirMediaCore.h"

#include "DeckLink/CaptureGroup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

// The mutex guards the two texts and not the group, whose methods are called here without it. Each
// text has its own field, so asking for a file path leaves an error text handed out earlier in
// place.
struct PalomirRecorderHandle {
    palomir::CaptureGroup group;
    std::mutex mutex;
    std::string lastError;
    std::string filePath;
};

namespace {

// Stands in for a detection time of 0 in palomirmc_prepare.
constexpr std::uint32_t kDefaultDetectionTimeoutMs = 4000;
constexpr const char* kUnavailable = "The media core is unavailable.";

// An empty list is refused like a missing one. The check also keeps a caller's null list from
// reaching the group, where palomirmc_stop_recording_within passes null and 0 on purpose.
bool validList(const void* list, uint32_t count)
{
    return list != nullptr && count != 0;
}

// A caller's fixed text field read up to its first NUL, never past the field.
template <std::size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

palomir::ChannelConfig channelConfig(const PalomirChannelConfig& record)
{
    palomir::ChannelConfig config;
    config.deviceIndex = record.deviceIndex;
    config.outputPathWithoutExtension = fieldText(record.outputPathWithoutExtension);
    config.channelName = fieldText(record.channelName);
    config.codec = record.codec;
    config.videoBitRate = record.videoBitRate;
    config.audioChannelCount = record.audioChannelCount;
    return config;
}

void fillRecord(const palomir::ChannelStatus& status, PalomirChannelStatus* out)
{
    // Cleared first so that whatever isn't written below reads as zero: the unused audio levels,
    // and the end of the timecode field if it is longer than the source.
    std::memset(out, 0, sizeof *out);
    out->health = static_cast<PalomirChannelHealth>(status.health);
    out->synchronized = status.synchronized;
    out->width = status.width;
    out->height = status.height;
    out->frameRate = status.frameRate;
    out->interlaced = status.interlaced;
    out->framesReceived = status.framesReceived;
    out->framesWritten = status.framesWritten;
    out->framesDropped = status.framesDropped;
    out->framesDroppedByWriter = status.framesDroppedByWriter;
    out->framesDroppedInGaps = status.framesDroppedInGaps;
    out->framesDroppedAtStop = status.framesDroppedAtStop;
    out->audioPeak = status.audioPeak;
    // The shorter side decides. With 16 levels and room for 8, the first 8 are copied and
    // audioLevelCount is 8. With 2 levels, the count is 2 and the other entries stay zero.
    std::size_t levels = std::min(status.audioLevels.size(), std::size(out->audioLevels));
    std::copy_n(status.audioLevels.begin(), levels, out->audioLevels);
    out->audioLevelCount = std::uint32_t(levels);
    // Copied at full length, unlike the levels, so the record's field must be at least as long as
    // status.timecode if either is ever resized.
    std::copy(status.timecode.begin(), status.timecode.end(), out->timecode);
    out->timecodeValid = status.timecodeValid;
    out->recording = status.recording;
    out->gangID = status.gangID;
    // A longer text is cut to fit and still ends in a NUL.
    std::snprintf(out->detail, sizeof out->detail, "%s", status.detail.c_str());
}

void fillRecord(const palomir::SyncReport& report, PalomirSyncReport* out)
{
    std::memset(out, 0, sizeof *out);
    out->hardwareSynchronised = report.hardwareSynchronised;
    out->startTime = report.startTime;
    out->firstFrameSpread = report.firstFrameSpread;
    out->aligned = report.aligned;
    out->frameDurationMicroseconds = report.frameDurationMicroseconds;
    out->genlocked = report.genlocked;
    out->distinctDevices = report.distinctDevices;
    out->channelsStarted = report.channelsStarted;
    out->channelsRecording = report.channelsRecording;
}

// Copies `text` into the handle's own field under its mutex and hands out its characters.
const char* handOut(PalomirRecorderHandle* recorder, std::string PalomirRecorderHandle::*field, std::string text)
{
    // The group has already made `text` by now, so the mutex is held for the move alone and never
    // while the group works.
    std::lock_guard lock(recorder->mutex);
    recorder->*field = std::move(text);
    // The characters belong to the handle's string, so they also go when the handle is destroyed.
    return (recorder->*field).c_str();
}

} // namespace

extern "C" {

PalomirRecorderHandle* palomirmc_create(void)
{
    // A C caller can't catch an exception, so running out of memory becomes a null handle, which
    // the functions below accept.
    try {
        return new PalomirRecorderHandle;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void palomirmc_destroy(PalomirRecorderHandle* recorder)
{
    delete recorder;
}

bool palomirmc_prepare(PalomirRecorderHandle* recorder, const PalomirChannelConfig* configs, uint32_t count,
                       uint32_t detectTimeoutMs)
{
    if (!recorder || !validList(configs, count))
        return false;
    // 0 asks for the default: 0 becomes 4000 ms, while 250 stays 250.
    std::uint32_t timeout = detectTimeoutMs != 0 ? detectTimeoutMs : kDefaultDetectionTimeoutMs;
    std::vector<palomir::ChannelConfig> converted;
    // The records are copied in the caller's order, texts included, so the caller's array need not
    // outlive the call.
    std::transform(configs, configs + count, std::back_inserter(converted), channelConfig);
    return recorder->group.prepare(converted, timeout);
}

bool palomirmc_start_recording(PalomirRecorderHandle* recorder)
{
    return recorder && recorder->group.startRecording();
}

bool palomirmc_stop_recording(PalomirRecorderHandle* recorder)
{
    return recorder && recorder->group.stopRecording();
}

bool palomirmc_stop_recording_within(PalomirRecorderHandle* recorder, uint32_t drainLimitMs)
{
    // The limit is turned into a fixed point in time, so it covers the whole stop and not each
    // wait within it. The steady clock keeps a change of the system time from stretching or
    // shortening it. A limit of 0 gives a deadline that is already reached.
    return recorder
        && recorder->group.stopRecording(nullptr, 0,
                                         std::chrono::steady_clock::now() + std::chrono::milliseconds(drainLimitMs));
}

bool palomirmc_start_channels(PalomirRecorderHandle* recorder, const uint32_t* indices, uint32_t count)
{
    // The checks run from left to right, so the group is reached only with a handle and a list
    // that has entries. The indices are passed on as they are, and the group decides which it
    // accepts.
    return recorder && validList(indices, count) && recorder->group.startRecording(indices, count);
}

bool palomirmc_stop_channels(PalomirRecorderHandle* recorder, const uint32_t* indices, uint32_t count)
{
    return recorder && validList(indices, count) && recorder->group.stopRecording(indices, count);
}

void palomirmc_release(PalomirRecorderHandle* recorder)
{
    if (recorder)
        recorder->group.release();
}

PalomirRecorderState palomirmc_state(PalomirRecorderHandle* recorder)
{
    // Without a handle there is no group to ask, so callers that poll the state see a failure and
    // not an idle recorder.
    return recorder ? static_cast<PalomirRecorderState>(recorder->group.state())
                    : PalomirRecorderState(PALOMIR_RECORDER_FAILED);
}

const char* palomirmc_last_error(PalomirRecorderHandle* recorder)
{
    // A constant text is returned here, since a null handle has no field to keep a copy in. It is
    // what callers get after palomirmc_create returned null.
    if (!recorder)
        return kUnavailable;
    return handOut(recorder, &PalomirRecorderHandle::lastError, recorder->group.lastError());
}

uint32_t palomirmc_channel_count(PalomirRecorderHandle* recorder)
{
    return recorder ? recorder->group.channelCount() : 0;
}

bool palomirmc_channel_status(PalomirRecorderHandle* recorder, uint32_t index, PalomirChannelStatus* status)
{
    if (!recorder || !status)
        return false;
    std::optional<palomir::ChannelStatus> current = recorder->group.channelStatus(index);
    // The caller's record is left as it was when there is no status for this index, so it holds
    // nothing new unless the result is true.
    if (!current)
        return false;
    fillRecord(*current, status);
    return true;
}

bool palomirmc_sync_report(PalomirRecorderHandle* recorder, PalomirSyncReport* report)
{
    if (!recorder || !report)
        return false;
    std::optional<palomir::SyncReport> current = recorder->group.syncReport();
    // No report leaves the caller's record untouched, as with the channel status.
    if (!current)
        return false;
    fillRecord(*current, report);
    return true;
}

PalomirPixelBuffer* palomirmc_copy_preview_frame(PalomirRecorderHandle* recorder, uint32_t index)
{
    if (!recorder)
        return nullptr;
    // The caller gets its own reference to the picture and gives it back with palomirpb_release,
    // whatever becomes of the recorder meanwhile.
    return reinterpret_cast<PalomirPixelBuffer*>(recorder->group.copyPreviewFrame(index).detach());
}

void palomirmc_set_recording_format(PalomirRecorderHandle* recorder, PalomirCodec codec, uint32_t videoBitRate)
{
    if (recorder)
        recorder->group.setRecordingFormat(codec, videoBitRate);
}

const char* palomirmc_channel_file_path(PalomirRecorderHandle* recorder, uint32_t index)
{
    if (!recorder)
        return "";
    return handOut(recorder, &PalomirRecorderHandle::filePath, recorder->group.channelFilePath(index));
}

bool palomirmc_set_channel_output_path(PalomirRecorderHandle* recorder, uint32_t index,
                                       const char* pathWithoutExtension)
{
    constexpr std::size_t kField = sizeof(PalomirChannelConfig::outputPathWithoutExtension);
    if (!recorder || !pathWithoutExtension)
        return false;
    // As long as the config's field holds, which needs no terminating zero.
    const std::size_t length = strnlen(pathWithoutExtension, kField + 1);
    // The scan above may run one byte past the field's size, which tells a path that just fits
    // from one too long. For a field of 8 bytes, a path of 8 gives 8 and is taken, while one of 20
    // gives 9 and is refused. It is refused and not cut, as a cut path would name another file.
    if (length == 0 || length > kField)
        return false;
    return recorder->group.setChannelOutputPath(index, std::string(pathWithoutExtension, length));
}

} // extern "C"
