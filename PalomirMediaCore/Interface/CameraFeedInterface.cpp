// The camera feed functions of the flat interface. A handle owns its feed and a copy of the last
// error text handed out, so the pointer stays valid until the next call.
#include "PalomirMediaCore.h"

#include "Feed/PalomirCameraFeed.h"

#include <mutex>
#include <optional>
#include <string>

// Pairs a feed with the storage behind palomircam_last_error. The mutex guards only that text,
// since the feed locks its own data.
struct PalomirCameraFeedHandle {
    std::unique_ptr<palomir::PalomirCameraFeed> feed;
    std::mutex mutex;
    std::string lastError;
};

namespace {

// Null becomes no value, which the feed stores as an empty string, so a null and an empty username
// both mean no sign-in.
std::optional<std::string> optionalText(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

} // namespace

extern "C" {

// Null for an unusable address. Otherwise the feed stays idle until palomircam_start, and the
// caller ends it with palomircam_release.
PalomirCameraFeedHandle* palomircam_create(const char* host, uint16_t port, const char* username,
                                           const char* password, uint32_t width, uint32_t height,
                                           double framesPerSecond, int32_t vendor)
{
    if (!host || !palomir::PalomirCameraFeed::isUsableAddress(host, port))
        return nullptr;
    auto* handle = new PalomirCameraFeedHandle;
    handle->feed = std::make_unique<palomir::PalomirCameraFeed>(host, port, optionalText(username),
                                                                optionalText(password), width, height,
                                                                framesPerSecond, vendor);
    return handle;
}

void palomircam_start(PalomirCameraFeedHandle* handle)
{
    if (handle)
        handle->feed->start();
}

void palomircam_stop(PalomirCameraFeedHandle* handle)
{
    if (handle)
        handle->feed->stop();
}

void palomircam_release(PalomirCameraFeedHandle* handle)
{
    if (!handle)
        return;
    // Joins the feed's thread, so this can block while a request winds down. The feed's destructor
    // repeats the call without effect.
    handle->feed->invalidate();
    delete handle;
}

PalomirPixelBuffer* palomircam_copy_frame(PalomirCameraFeedHandle* handle)
{
    if (!handle)
        return nullptr;
    return reinterpret_cast<PalomirPixelBuffer*>(handle->feed->copyLatestFrame().detach());
}

PalomirCameraFeedState palomircam_state(PalomirCameraFeedHandle* handle)
{
    // The cast carries the number over unchanged, so the feed's State and PalomirCameraFeedState
    // must keep equal values.
    return handle ? PalomirCameraFeedState(handle->feed->state()) : PalomirCameraFeedState(PALOMIR_CAMERA_FEED_IDLE);
}

uint64_t palomircam_frames_decoded(PalomirCameraFeedHandle* handle)
{
    return handle ? handle->feed->framesDecoded() : 0;
}

const char* palomircam_last_error(PalomirCameraFeedHandle* handle)
{
    if (!handle)
        return "";
    std::lock_guard guard(handle->mutex);
    // The feed returns its text by value; storing it in the handle lets the pointer outlive this
    // call.
    handle->lastError = handle->feed->lastError();
    return handle->lastError.c_str();
}

} // extern "C"
