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
#include "Scheduling/BackgroundWork.h"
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

std::uint64_t nextNetworkChannelIdentity()
{
    static std::atomic<std::uint64_t> next {1};
    return next.fetch_add(1);
}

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

void NetworkChannel::Shared::reportConnection(bool playing, const std::string& sentence)
{
    OnConnection handler;
    {
        std::lock_guard guard(errorMutex);
        handler = onConnection;
    }
    if (handler)
        handler(playing, sentence);
}

std::shared_ptr<RTSPClient> NetworkChannel::Shared::rtspClient()
{
    std::lock_guard guard(errorMutex);
    return currentRTSP.lock();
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
    : channel_(channel)
    , identity_(nextNetworkChannelIdentity())
    , source_(std::move(source))
    , credentials_(std::move(credentials))
    , context_(std::move(context))
    , shared_(std::make_shared<Shared>(channel, context_.writerOptions))
{
    shared_->programAudio = &context_.programAudio;
    std::weak_ptr<Shared> weak = shared_;
    shared_->writer.setReportFailure([weak](const std::string& sentence) {
        auto shared = weak.lock();
        if (!shared)
            return;
        shared->report(sentence);
        // Called on the writer's own thread: should the channel have gone meanwhile, this is the
        // last hold on the writer, which must not end on its own thread while its job goes on.
        BackgroundWork::postToMainThread([shared = std::move(shared)] {});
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

void NetworkChannel::setOnConnection(OnConnection onConnection)
{
    std::lock_guard guard(shared_->errorMutex);
    shared_->onConnection = std::move(onConnection);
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
        if (PixelBufferRef picture =
                adoptFlatPixelBuffer(palomirndi_receiver_copy_frame(receiver.get(), kNDIWaitMilliseconds))) {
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
    std::unique_ptr<PalomirCameraFeedHandle, NetworkChannelFeedRelease> feed(
        palomircam_create(host.c_str(), std::uint16_t(port), credentials ? credentials->username.c_str() : nullptr,
                          credentials ? credentials->password.c_str() : nullptr, kHTTPWidth, kHTTPHeight,
                          kHTTPFramesPerSecond, sony ? 1 : 0));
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
    shared_->running.set(true);
    const std::uint64_t generation = ++shared_->rtspGeneration;
    rtsp_ = std::make_shared<RTSPClient>(url, credentials_);
    std::weak_ptr<RTSPClient> client = rtsp_;
    std::weak_ptr<Shared> weak = shared_;
    {
        std::lock_guard guard(shared_->errorMutex);
        shared_->currentRTSP = client;
    }
    // One decoder for the channel's life, whatever connection its sound comes on: a client's
    // late sound never meets a decoder being replaced.
    if (!shared_->aacDecoderBox)
        shared_->aacDecoderBox = std::make_unique<AACDecoderBox>(
            [weak]() -> std::optional<RTSP::AudioMediaDescription> {
                auto shared = weak.lock();
                auto locked = shared ? shared->rtspClient() : nullptr;
                return locked ? locked->audioDescription() : std::nullopt;
            },
            context_.audioWorker);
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
    // A client may fail more than once (a later failure replaces the sentence); its owner hears
    // the first, which is when the next client is due.
    auto failed = std::make_shared<std::atomic<bool>>(false);
    auto onState = [weak, client, generation, failed](const RTSPClient::State& state) {
        auto shared = weak.lock();
        if (!shared || shared->rtspGeneration.load() != generation)
            return;
        if (state.kind == RTSPClient::State::Kind::failed && !failed->exchange(true))
            shared->reportConnection(false, state.message);
        if (state.kind != RTSPClient::State::Kind::playing)
            return;
        shared->reportConnection(true, {});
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

void NetworkChannel::reconnectRTSP()
{
    if (source_.kind != NetworkSource::Kind::rtsp || !shared_->running.value())
        return;
    // Reports of the failed client no longer count from here on.
    ++shared_->rtspGeneration;
    retire(nullptr, std::move(rtsp_));
    shared_->writer.newStream();
    startRTSP(source_.url);
}

void NetworkChannel::stop()
{
    if (isRecording) {
        shared_->writer.stop();
        isRecording = false;
    }
    shared_->running.set(false);
    ++shared_->rtspGeneration;
    if (!thread_.started() && !rtsp_)
        return;
    retire(std::make_shared<BoundedThread>(std::move(thread_)), std::move(rtsp_));
}

void NetworkChannel::retire(std::shared_ptr<BoundedThread> thread, std::shared_ptr<RTSPClient> client)
{
    if (!thread && !client)
        return;
    // The reaper owns them now: it waits for the thread to leave its loop and stops the client
    // (which waits for its executor) so the main thread never blocks on either.
    const auto end = [thread, client] {
        if (thread && thread->started())
            thread->finish(kThreadEndLimit);
        if (client)
            client->stop();
    };
    if (!context_.reaper.post(end))
        end();
}

} // namespace palomir
