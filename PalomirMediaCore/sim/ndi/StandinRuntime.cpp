// A stand-in for the NDI runtime: senders and receivers of one process meet by source name in an
// in-process registry. Video frames are copied as BGRA; audio is handed out planar with a channel
// stride that tests may widen to check that receivers honour it.
#include "NDI/NDIRuntime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace palomir::ndi;

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::size_t kQueueLimit = 8; // frames kept per receiver; older ones are dropped

// The copies in `pixels` and `samples` are what a queued frame owns. The data pointers inside
// `video` and `audio` may still be the sender's and must not be followed after the send; capture
// replaces them with fresh arrays.
struct Frame {
    FrameType type;
    VideoFrame video {};
    AudioFrame audio {};
    std::vector<std::uint8_t> pixels;
    std::vector<float> samples;
};

// Matched to senders by name alone, so it may be made before its source exists.
struct Receiver {
    std::string source;
    std::deque<std::unique_ptr<Frame>> queue;
};

struct Sender {
    std::string name;
    std::string url;
};

// A finder's own copy of the senders it listed last: the array it hands out stays valid until that
// finder lists again, whatever other finders and senders do meanwhile, as the runtime promises.
struct Finder {
    std::vector<Sender> senders;
    std::vector<Source> listed;
};

// The one mutex guards everything here, including each receiver's queue and each sender's URL. All
// receivers wait on the same condition.
struct Registry {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Sender*> senders;
    std::set<Receiver*> receivers;
    std::int32_t extraChannelStride = 0; // bytes added between audio planes handed out
    bool refuseReceivers = false;        // receivers are refused, as for an unreachable source
    VideoFrame lastSent {};              // the latest video frame's description, for tests
    bool refuseSenders = false;          // send_create answers null, as a runtime that refuses
    std::chrono::milliseconds sendTime {0}; // each video send takes this long, as a compressing runtime
};

Registry& registry()
{
    // Never deleted, so threads that still send or capture while the process exits find it intact.
    static auto* instance = new Registry;
    return *instance;
}

void deliver(const std::string& source, const Frame& frame)
{
    auto& r = registry();
    {
        std::lock_guard guard(r.mutex);
        for (Receiver* receiver : r.receivers) {
            // Each receiver of this name gets a full copy of its own. With no match the frame is
            // simply lost.
            if (receiver->source != source)
                continue;
            // A slow receiver never blocks the sender: with 8 frames waiting, the ninth pushes out
            // the oldest.
            if (receiver->queue.size() >= kQueueLimit)
                receiver->queue.pop_front();
            receiver->queue.push_back(std::make_unique<Frame>(frame));
        }
    }
    // Everyone is woken because the condition is shared; waking just one could pick a receiver
    // with an empty queue and leave the right one asleep.
    r.arrived.notify_all();
}

} // namespace

STANDIN_EXPORT void standin_ndi_set_extra_channel_stride(std::int32_t bytes)
{
    std::lock_guard guard(registry().mutex);
    // Read when a frame is captured, so it also affects audio already queued.
    registry().extraChannelStride = bytes;
}

STANDIN_EXPORT void standin_ndi_refuse_receivers(bool refuse)
{
    std::lock_guard guard(registry().mutex);
    // Receivers that already exist keep working; only new ones are refused.
    registry().refuseReceivers = refuse;
}

// The URL a sender is listed with (a camera's "host:port"), in place of its own stand-in address.
// Receivers made and not yet destroyed.
STANDIN_EXPORT std::int32_t standin_ndi_live_receivers()
{
    std::lock_guard guard(registry().mutex);
    return std::int32_t(registry().receivers.size());
}

STANDIN_EXPORT void standin_ndi_set_url(const char* name, const char* url)
{
    std::lock_guard guard(registry().mutex);
    // Changes every sender of that name. Finders hold copies, so they show the new URL only when
    // they list again.
    for (Sender* sender : registry().senders)
        if (sender->name == name)
            sender->url = url;
}

STANDIN_EXPORT void standin_ndi_last_video_rate(std::int32_t* numerator, std::int32_t* denominator)
{
    // Both pointers must be set. Until a video frame has been sent, the values are those of an
    // empty VideoFrame.
    std::lock_guard guard(registry().mutex);
    *numerator = registry().lastSent.frameRateNumerator;
    *denominator = registry().lastSent.frameRateDenominator;
}

STANDIN_EXPORT void standin_ndi_refuse_senders(bool refuse)
{
    std::lock_guard guard(registry().mutex);
    registry().refuseSenders = refuse;
}

STANDIN_EXPORT void standin_ndi_set_send_milliseconds(std::int32_t milliseconds)
{
    std::lock_guard guard(registry().mutex);
    // A negative time counts as no delay.
    registry().sendTime = std::chrono::milliseconds(std::max(milliseconds, 0));
}

STANDIN_EXPORT bool NDIlib_initialize()
{
#ifdef PALOMIR_NDI_STANDIN_REFUSING
    // This build variant fails at once, so a client's handling of a runtime that will not start
    // can be tried.
    return false;
#else
    return true;
#endif
}

STANDIN_EXPORT const char* NDIlib_version()
{
    return "Stand-in NDI runtime 1.0";
}

STANDIN_EXPORT void* NDIlib_find_create_v2(const FinderSettings*)
{
    return new Finder;
}

STANDIN_EXPORT void NDIlib_find_destroy(void* finder)
{
    delete static_cast<Finder*>(finder);
}

STANDIN_EXPORT const Source* NDIlib_find_get_current_sources(void* instance, std::uint32_t* count)
{
    // The senders are copied under the lock, but the rest works on the finder's own data and needs
    // none. One finder must therefore not be listed from two threads at once.
    auto& finder = *static_cast<Finder*>(instance);
    {
        auto& r = registry();
        std::lock_guard guard(r.mutex);
        finder.senders.clear();
        for (const Sender* sender : r.senders)
            finder.senders.push_back(*sender);
    }
    // Built in a second pass because its entries point into the copied strings. Adding to
    // finder.senders afterwards could move those strings and leave the pointers dangling.
    finder.listed.clear();
    for (const Sender& sender : finder.senders)
        finder.listed.push_back({sender.name.c_str(), sender.url.c_str()});
    if (count)
        *count = std::uint32_t(finder.listed.size());
    // An empty list gives null with a count of 0.
    return finder.listed.empty() ? nullptr : finder.listed.data();
}

STANDIN_EXPORT void* NDIlib_recv_create_v3(const ReceiverSettings* settings)
{
    if (!settings || !settings->source.name)
        return nullptr;
    std::lock_guard guard(registry().mutex);
    if (registry().refuseReceivers)
        return nullptr;
    // No check is made that a sender of this name exists; the receiver just gets nothing until one
    // sends.
    auto* receiver = new Receiver {settings->source.name, {}};
    registry().receivers.insert(receiver);
    return receiver;
}

STANDIN_EXPORT void NDIlib_recv_destroy(void* instance)
{
    auto* receiver = static_cast<Receiver*>(instance);
    {
        // Taken out under the lock first, so deliver cannot reach it once it is deleted. No
        // capture may still be waiting on this receiver.
        std::lock_guard guard(registry().mutex);
        registry().receivers.erase(receiver);
    }
    delete receiver;
}

STANDIN_EXPORT FrameType NDIlib_recv_capture_v2(void* instance, VideoFrame* video, AudioFrame* audio,
                                                MetadataFrame*, std::uint32_t timeoutMilliseconds)
{
    auto* receiver = static_cast<Receiver*>(instance);
    auto& r = registry();
    std::unique_lock guard(r.mutex);
    // The queue is tested before waiting, so a frame already there is returned even with a timeout
    // of 0. The lock is free during the wait, which lets senders deliver.
    if (!r.arrived.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds),
                            [&] { return !receiver->queue.empty(); }))
        return kFrameNone;
    // The frame leaves the queue whatever its type. If the caller passed null for that type it is
    // discarded and the answer is kFrameNone, so that answer does not always mean the timeout ran
    // out.
    std::unique_ptr<Frame> frame = std::move(receiver->queue.front());
    receiver->queue.pop_front();
    if (frame->type == kFrameVideo && video) {
        *video = frame->video;
        // The caller owns this array until it gives the frame back to NDIlib_recv_free_video_v2.
        video->data = new std::uint8_t[frame->pixels.size()];
        std::copy(frame->pixels.begin(), frame->pixels.end(), video->data);
        return kFrameVideo;
    }
    if (frame->type == kFrameAudio && audio) {
        *audio = frame->audio;
        // The plane length is counted in floats and the stride in bytes: 480 samples with 64 extra
        // bytes make planes of 496 floats and a stride of 1984.
        const std::size_t plane = std::size_t(audio->samples) + std::size_t(r.extraChannelStride) / sizeof(float);
        audio->channelStride = std::int32_t(plane * sizeof(float)) + r.extraChannelStride % std::int32_t(sizeof(float));
        // The trailing parentheses zero the array, so the gap after each plane holds silence.
        // Queued samples are packed without gaps, which is why each channel is copied separately.
        audio->data = new float[plane * std::size_t(audio->channels)]();
        for (std::int32_t c = 0; c < audio->channels; ++c)
            std::copy_n(frame->samples.data() + std::size_t(c) * std::size_t(audio->samples),
                        audio->samples, audio->data + std::size_t(c) * plane);
        return kFrameAudio;
    }
    return kFrameNone;
}

STANDIN_EXPORT void NDIlib_recv_free_video_v2(void*, const VideoFrame* video)
{
    // Must stay delete[] to match the array made in capture.
    if (video)
        delete[] video->data;
}

STANDIN_EXPORT void NDIlib_recv_free_audio_v2(void*, const AudioFrame* audio)
{
    if (audio)
        delete[] audio->data;
}

STANDIN_EXPORT void* NDIlib_send_create(const SenderSettings* settings)
{
    if (!settings || !settings->name)
        return nullptr;
    std::lock_guard guard(registry().mutex);
    if (registry().refuseSenders)
        return nullptr;
    // Names are not checked for duplicates; two senders sharing one feed the same receivers.
    auto* sender = new Sender {settings->name, std::string("standin://") + settings->name};
    registry().senders.push_back(sender);
    return sender;
}

STANDIN_EXPORT void NDIlib_send_destroy(void* instance)
{
    auto* sender = static_cast<Sender*>(instance);
    {
        auto& senders = registry().senders;
        // Unlisted under the lock before it is deleted, so no listing can copy a dead sender.
        // Finders that listed it earlier hold their own strings.
        std::lock_guard guard(registry().mutex);
        senders.erase(std::remove(senders.begin(), senders.end(), sender), senders.end());
    }
    delete sender;
}

STANDIN_EXPORT void NDIlib_send_send_video_v2(void* instance, const VideoFrame* video)
{
    // Unusable input is ignored without a sign to the caller.
    if (!video || !video->data || video->width <= 0 || video->height <= 0)
        return;
    std::chrono::milliseconds sendTime;
    {
        std::lock_guard guard(registry().mutex);
        registry().lastSent = *video;
        // The pixels belong to the caller and may be gone after this call, so only the description
        // is kept.
        registry().lastSent.data = nullptr;
        sendTime = registry().sendTime;
    }
    // Slept with the lock free, so a slow send holds up its own caller and not the other senders
    // and receivers.
    std::this_thread::sleep_for(sendTime);
    Frame frame {kFrameVideo};
    frame.video = *video;
    const std::size_t rowBytes = std::size_t(video->width) * 4;
    // Rows are stored without padding at 4 bytes per pixel: a 1920-wide picture sent with a stride
    // of 7936 is kept with 7680, and the copy below skips the rest of each row.
    frame.video.lineStride = std::int32_t(rowBytes);
    frame.pixels.resize(rowBytes * std::size_t(video->height));
    for (std::int32_t y = 0; y < video->height; ++y)
        std::memcpy(frame.pixels.data() + std::size_t(y) * rowBytes,
                    video->data + std::size_t(y) * std::size_t(video->lineStride), rowBytes);
    deliver(static_cast<Sender*>(instance)->name, frame);
}

STANDIN_EXPORT void NDIlib_send_send_audio_v2(void* instance, const AudioFrame* audio)
{
    if (!audio || !audio->data || audio->channels <= 0 || audio->samples <= 0)
        return;
    Frame frame {kFrameAudio};
    frame.audio = *audio;
    // Turned from bytes into floats to step between channels. The samples are stored packed while
    // frame.audio keeps the sender's stride, which capture overwrites with its own.
    const std::size_t stride = std::size_t(audio->channelStride) / sizeof(float);
    for (std::int32_t c = 0; c < audio->channels; ++c) {
        const float* plane = audio->data + std::size_t(c) * stride;
        frame.samples.insert(frame.samples.end(), plane, plane + audio->samples);
    }
    deliver(static_cast<Sender*>(instance)->name, frame);
}

#ifndef PALOMIR_NDI_STANDIN_INCOMPLETE
// Left out of the incomplete build, so a client can be tried against a runtime that lacks this
// function. It ignores the timeout and counts at once the receivers that name this sender's
// source.
STANDIN_EXPORT std::int32_t NDIlib_send_get_no_connections(void* instance, std::uint32_t)
{
    auto& r = registry();
    std::lock_guard guard(r.mutex);
    const auto& name = static_cast<Sender*>(instance)->name;
    return std::int32_t(std::count_if(r.receivers.begin(), r.receivers.end(),
                                      [&](const Receiver* receiver) { return receiver->source == name; }));
}
#endif
