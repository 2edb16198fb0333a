// The recorder functions of the flat interface. A handle owns its capture group and a copy of each
// text handed out, so a returned pointer stays valid until the next call of the same function.
#include "PalomirMediaCore.h"

#include "DeckLink/CaptureGroup.h"

#include <mutex>
#include <new>
#include <string>

struct PalomirRecorderHandle {
    palomir::CaptureGroup group;
    std::mutex mutex;
    std::string lastError;
    std::string filePath;
};

namespace {

constexpr std::uint32_t kDefaultDetectionTimeoutMs = 4000;
constexpr const char* kUnavailable = "The media core is unavailable.";

bool validList(const void* list, uint32_t count)
{
    return list != nullptr && count != 0;
}

// Copies `text` into the handle's own field under its mutex and hands out its characters.
const char* handOut(PalomirRecorderHandle* recorder, std::string PalomirRecorderHandle::*field, std::string text)
{
    std::lock_guard lock(recorder->mutex);
    recorder->*field = std::move(text);
    return (recorder->*field).c_str();
}

} // namespace

extern "C" {

PalomirRecorderHandle* palomirmc_create(void)
{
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
    std::uint32_t timeout = detectTimeoutMs != 0 ? detectTimeoutMs : kDefaultDetectionTimeoutMs;
    return recorder->group.prepare({configs, count}, timeout);
}

bool palomirmc_start_recording(PalomirRecorderHandle* recorder)
{
    return recorder && recorder->group.startRecording();
}

bool palomirmc_stop_recording(PalomirRecorderHandle* recorder)
{
    return recorder && recorder->group.stopRecording();
}

bool palomirmc_start_channels(PalomirRecorderHandle* recorder, const uint32_t* indices, uint32_t count)
{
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
    return recorder ? recorder->group.state() : PalomirRecorderState(PALOMIR_RECORDER_FAILED);
}

const char* palomirmc_last_error(PalomirRecorderHandle* recorder)
{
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
    return recorder && recorder->group.channelStatus(index, status);
}

bool palomirmc_sync_report(PalomirRecorderHandle* recorder, PalomirSyncReport* report)
{
    return recorder && recorder->group.syncReport(report);
}

PalomirPixelBuffer* palomirmc_copy_preview_frame(PalomirRecorderHandle* recorder, uint32_t index)
{
    if (!recorder)
        return nullptr;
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

} // extern "C"
