#include "Engines/Capture/NetworkChannel.h"

// The depacketiser under the RTSP client has a member named like Qt's `emit` keyword macro, which
// a Qt header of the same unity batch may have defined.
#pragma push_macro("emit")
#undef emit
#include "Media/RTSPClient.h"
#pragma pop_macro("emit")

#include "Camera/PTZError.h"
#include "Engines/FlatPixelBuffer.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Net/HTTPClient.h"
#include "Network/NetworkChannelAudio.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Support/WorkerPool.h"

#include <algorithm>
#include <thread>
#include <variant>

namespace palomir {

namespace {

struct NetworkChannelNDIRelease {
    void operator()(PalomirNDIReceiver* receiver) const { palomirndi_receiver_release(receiver); }
};
struct NetworkChannelFeedRelease {
    void operator()(PalomirCameraFeedHandle* feed) const
    {
        palomircam_stop(feed);
        palomircam_release(feed);
    }
};

} // namespace

void NetworkChannel::Shared::report(const std::string& sentence)
{
    OnError handler;
    {
        std::lock_guard guard(errorMutex);
        handler = onError;
    }
    if (handler)
        handler(sentence);
}

void NetworkChannel::Shared::route(const PCMBufferRef& buffer)
{
    if (!buffer)
        return;
    // The first sound tells the writer its shape, so a take that starts on a picture still gets
    // its sound track.
    if (!audioSeen.value())
        writer.announceAudio(buffer->sampleRate(), buffer->channelCount());
    audioSeen.set(true);
    audioLevel.accumulate(*buffer);
    programAudio->submit(*buffer, ProgramSourceAudio::SourceKey::channel(channel));
    writer.append(ConstPCMBufferRef(buffer));
}

NetworkChannel::NetworkChannel(int channel, NetworkSource source, std::optional<RTSPCredentials> credentials,
                               Context context)
    : channel_(channel), source_(std::move(source)), credentials_(std::move(credentials)),
      context_(std::move(context)), shared_(std::make_shared<Shared>(channel, context_.writerOptions))
{
    shared_->programAudio = &context_.programAudio;
    std::weak_ptr<Shared> weak = shared_;
    shared_->writer.setReportFailure([weak](const std::string& sentence) {
        if (auto shared = weak.lock())
            shared->report(sentence);
    });
}

NetworkChannel::~NetworkChannel()
{
    stop();
}

void NetworkChannel::setOnError(OnError onError)
{
    std::lock_guard guard(shared_->errorMutex);
    shared_->onError = std::move(onError);
}

void NetworkChannel::start()
{
    switch (source_.kind) {
    case NetworkSource::Kind::ndi:
        startNDI(source_.name, source_.address);
        break;
    case NetworkSource::Kind::rtsp:
        startRTSP(source_.url);
        break;
    case NetworkSource::Kind::http:
        startHTTP(source_.host, source_.port, source_.sony);
        break;
    }
}

void NetworkChannel::startNDI(const std::string& name, const std::optional<std::string>& sourceURL)
{
    if (!palomirndi_available()) {
        shared_->report(kNDIMissing);
        return;
    }
    shared_->running.set(true);
    // The thread's full name is "NDI channel <index>"; the system keeps a compact one.
    thread_ = BoundedThread("ndi ch " + std::to_string(channel_),
                            [shared = shared_, name, sourceURL] { receiveNDI(shared, name, sourceURL); });
}

void NetworkChannel::receiveNDI(const std::shared_ptr<Shared>& shared, const std::string& name,
                                const std::optional<std::string>& sourceURL)
{
    std::unique_ptr<PalomirNDIReceiver, NetworkChannelNDIRelease> receiver(
        palomirndi_receiver_create(name.c_str(), sourceURL ? sourceURL->c_str() : nullptr));
    if (!receiver) {
        shared->report("Could not connect to the NDI source " + name + ".");
        return;
    }
    while (shared->running.value()) {
        if (PixelBufferRef picture = adoptFlatPixelBuffer(palomirndi_receiver_copy_frame(receiver.get(), kNDIWaitMilliseconds))) {
            shared->box.put(picture);
            shared->writer.append(picture);
        } else if (palomirndi_receiver_has_audio(receiver.get())) {
            shared->route(NetworkChannelAudio::ndiAudioBuffer(receiver.get()));
        }
    }
}

void NetworkChannel::startHTTP(const std::string& host, int port, bool sony)
{
    shared_->running.set(true);
    thread_ = BoundedThread("http ch " + std::to_string(channel_),
                            [shared = shared_, host, port, sony, credentials = credentials_] {
                                receiveHTTP(shared, host, port, sony, credentials);
                            });
}

void NetworkChannel::receiveHTTP(const std::shared_ptr<Shared>& shared, const std::string& host, int port, bool sony,
                                 const std::optional<RTSPCredentials>& credentials)
{
    // Refused, never narrowed or passed on: the host text must not carry a port, path or sign-in.
    if (!HTTPClient::cameraOrigin(host, port)) {
        shared->report(PTZError::invalidHost(host).what());
        return;
    }
    std::unique_ptr<PalomirCameraFeedHandle, NetworkChannelFeedRelease> feed(palomircam_create(
        host.c_str(), std::uint16_t(port), credentials ? credentials->username.c_str() : nullptr,
        credentials ? credentials->password.c_str() : nullptr, kHTTPWidth, kHTTPHeight, kHTTPFramesPerSecond,
        sony ? 1 : 0));
    if (!feed) {
        shared->report(kHTTPFeedUnavailable);
        return;
    }
    palomircam_start(feed.get());
    std::uint64_t seen = 0;
    bool reported = false;
    while (shared->running.value()) {
        const std::uint64_t decoded = palomircam_frames_decoded(feed.get());
        PixelBufferRef picture = decoded != seen ? adoptFlatPixelBuffer(palomircam_copy_frame(feed.get())) : nullptr;
        if (picture) {
            shared->box.put(picture);
            shared->writer.append(picture);
            seen = decoded;
            reported = false;
        } else if (!reported && palomircam_state(feed.get()) == PALOMIR_CAMERA_FEED_FAILED) {
            const std::string error = palomircam_last_error(feed.get());
            shared->report(error.empty() ? kHTTPFeedStopped : error);
            reported = true;
        }
        std::this_thread::sleep_for(kHTTPPoll);
    }
}

void NetworkChannel::startRTSP(const std::string& url)
{
    rtsp_ = std::make_shared<RTSPClient>(url, credentials_);
    std::weak_ptr<RTSPClient> client = rtsp_;
    shared_->aacDecoderBox = std::make_unique<AACDecoderBox>(
        [client]() -> std::optional<RTSP::AudioMediaDescription> {
            auto locked = client.lock();
            return locked ? locked->audioDescription() : std::nullopt;
        },
        context_.audioWorker);
    std::weak_ptr<Shared> weak = shared_;
    auto onFrame = [weak](const EncodedVideoSample& sample) {
        if (auto shared = weak.lock()) {
            shared->writer.append(sample);
            shared->box.decode(sample);
        }
    };
    auto onAudio = [weak](const RTPAudioDepacketiser::DecodedAudio& audio) {
        auto shared = weak.lock();
        if (!shared)
            return;
        if (const auto* pcm = std::get_if<RTPAudioDepacketiser::PCM>(&audio))
            shared->route(NetworkChannelAudio::pcmBuffer(pcm->samples, pcm->sampleRate, pcm->channelCount));
        else
            shared->route(shared->aacDecoderBox->decode(std::get<RTPAudioDepacketiser::AACADTS>(audio).frame));
    };
    auto onState = [weak, client](const RTSPClient::State& state) {
        auto shared = weak.lock();
        if (!shared)
            return;
        if (state.kind == RTSPClient::State::Kind::failed)
            shared->report(state.message);
        if (state.kind != RTSPClient::State::Kind::playing)
            return;
        // The session description tells the sound before any media flows: a take that begins at
        // the first key frame gets its audio track, and the decoder is ready for the first frame.
        auto locked = client.lock();
        if (auto sound = locked ? locked->audioDescription() : std::nullopt) {
            shared->writer.announceAudio(double(sound->clockRate), int(sound->channelCount));
            if (sound->codec == RTSP::AudioMediaDescription::Codec::aac)
                shared->aacDecoderBox->prepare();
        }
    };
    rtsp_->start(std::move(onFrame), std::move(onAudio), std::move(onState));
}

void NetworkChannel::stop()
{
    if (isRecording) {
        shared_->writer.stop();
        isRecording = false;
    }
    shared_->running.set(false);
    if (!thread_.started() && !rtsp_)
        return;
    auto thread = std::make_shared<BoundedThread>(std::move(thread_));
    auto client = std::move(rtsp_);
    // The reaper owns them now: it waits for the thread to leave its loop and stops the client
    // (which waits for its executor) so the main thread never blocks on either.
    const bool posted = context_.reaper.post([thread, client] {
        if (thread->started())
            thread->finish(kThreadEndLimit);
        if (client)
            client->stop();
    });
    if (!posted) {
        if (thread->started())
            thread->finish(kThreadEndLimit);
        if (client)
            client->stop();
    }
}

} // namespace palomir
