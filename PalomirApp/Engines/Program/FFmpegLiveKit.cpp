#include "Engines/Program/FFmpegLiveKit.h"

#include "Live/FFmpegLog.h"
#include "Live/LiveAudioEncoder.h"
#include "Live/LiveAudioMixer.h"
#include "Live/LiveSession.h"
#include "Live/LiveVideoEncoder.h"
#include "Scheduling/BackgroundWork.h"
#include "System/PalomirDiagnostics.h"

#include <QCoreApplication>

#include <algorithm>
#include <time.h>

namespace palomir {

namespace {

// The completion moves on to the main thread with its captures: a session thread left holding
// the caller's last reference to the session itself would end it there, joining its own thread.
LiveKit::Completion ffmpegLiveKitOnMainThread(LiveKit::Completion done)
{
    return [done = std::move(done)](std::optional<std::string> error) mutable {
        BackgroundWork::postToMainThread([done = std::move(done), error = std::move(error)] { done(error); });
    };
}

// Completions come back through the event loop; without one a call would never finish, so it is
// refused at once, on the caller's thread, with a line in the log.
bool ffmpegLiveKitRefusedWithoutEventLoop(const LiveKit::Completion& done)
{
    if (QCoreApplication::instance())
        return false;
    PalomirDiagnostics::note("live-kit-refused no-event-loop");
    done(std::string(FFmpegLiveKit::kNoEventLoop));
    return true;
}

std::uint64_t ffmpegLiveKitHostTime()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

class FFmpegLiveKitMixer final : public LiveKit::Mixer {
public:
    explicit FFmpegLiveKitMixer(std::shared_ptr<LiveAudioMixer> mixer) : mixer_(std::move(mixer)) {}
    void setAudioSettings(const LiveKit::MixerAudioSettings& settings, LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        mixer_->setMuted(settings.muted);
        ffmpegLiveKitOnMainThread(std::move(done))(std::nullopt);
    }
    void addOutput(std::shared_ptr<LiveKit::MixerOutput> output, LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        mixer_->addOutput([output = std::move(output)](ConstPCMBufferRef block, AudioTime time) {
            output->mixedAudio(std::move(block), time);
        });
        ffmpegLiveKitOnMainThread(std::move(done))(std::nullopt);
    }
    void start(LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        mixer_->start(ffmpegLiveKitHostTime());
        ffmpegLiveKitOnMainThread(std::move(done))(std::nullopt);
    }
    void stop(LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        mixer_->stop();
        ffmpegLiveKitOnMainThread(std::move(done))(std::nullopt);
    }
    void appendAudio(ConstPCMBufferRef buffer, AudioTime time, int) override
    {
        if (buffer)
            mixer_->append(*buffer, time);
    }

private:
    std::shared_ptr<LiveAudioMixer> mixer_;
};

class FFmpegLiveKitConnection final : public LiveKit::Connection {
public:
    explicit FFmpegLiveKitConnection(LiveSession::Options options)
        : session(std::make_shared<LiveSession>(std::move(options)))
    {
    }
    void connect(const std::string& url, LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        session->connect(url, ffmpegLiveKitOnMainThread(std::move(done)));
    }
    void isConnected(std::function<void(bool connected)> answer) override
    {
        BackgroundWork::postToMainThread(
            [answer = std::move(answer), connected = session->connected()] { answer(connected); });
    }
    void onLoss(std::function<void()> lost) override
    {
        session->setLossCallback([lost = std::move(lost)] { BackgroundWork::postToMainThread(lost); });
    }
    // The stream's close ended the publication and released the socket.
    void close(LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        ffmpegLiveKitOnMainThread(std::move(done))(std::nullopt);
    }

    const std::shared_ptr<LiveSession> session;
};

class FFmpegLiveKitStream final : public LiveKit::Stream {
public:
    static constexpr std::string_view kPictureDropped = "The video encoder was still busy and dropped this picture.";

    FFmpegLiveKitStream(std::shared_ptr<FFmpegLiveKitConnection> connection, std::shared_ptr<LiveVideoEncoder> encoder,
                        std::shared_ptr<LiveAudioEncoder> audioEncoder, std::shared_ptr<LiveAudioMixer> mixer)
        : connection_(std::move(connection)), encoder_(std::move(encoder)), audioEncoder_(std::move(audioEncoder)),
          mixer_(std::move(mixer))
    {
    }
    void setVideoSettings(const LiveKit::VideoSettings& settings, LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        auto error = encoder_->open({settings.width, settings.height, settings.bitRate,
                                     settings.keyFrameIntervalSeconds, settings.expectedFrameRate});
        if (error) {
            ffmpegLiveKitOnMainThread(std::move(done))(std::move(error));
            return;
        }
        session().setVideo(encoder_, ffmpegLiveKitOnMainThread(std::move(done)));
    }
    void setAudioSettings(const LiveKit::AudioSettings& settings, LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        if (auto error = audioEncoder_->open(settings.bitRate)) {
            ffmpegLiveKitOnMainThread(std::move(done))(std::move(error));
            return;
        }
        session().setAudio(audioEncoder_, ffmpegLiveKitOnMainThread(std::move(done)));
    }
    void publish(const std::string& name, LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        session().publish(name, ffmpegLiveKitOnMainThread(std::move(done)));
    }
    // Encoding and sending happen on the encoder's and the session's threads; the hand-off is done.
    // The first picture also fixes the sound's time zero: the mixer started a main-thread hop or
    // more before the pump, and sound timed from then would lead the pictures by that hop. The
    // pump's start, when the sample carries it, is that zero. Otherwise the picture's hand-off less
    // its time stamp stands for it, and a later picture handed sooner after its time moves it back;
    // sound the mixer placed meanwhile stays where it went. Each picture keeps the sound running
    // beside it while the programme hands on none.
    void appendVideo(const LiveKit::VideoSample& sample, LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        if (sample.timeScale > 0) {
            const std::int64_t milliseconds = sample.presentationValue * 1000 / sample.timeScale;
            const std::uint64_t now = ffmpegLiveKitHostTime();
            const auto sinceZero = static_cast<std::uint64_t>(std::max<std::int64_t>(milliseconds, 0)) * 1'000'000u;
            const std::uint64_t handedZero = now > sinceZero ? now - sinceZero : now;
            if (auto mixer = mixer_.lock()) {
                mixer->alignToVideo(sample.pumpStartHostTime != 0 ? sample.pumpStartHostTime : handedZero);
                mixer->fillSilenceBeside(sinceZero);
            }
            if (!encoder_->submit(sample.picture, milliseconds)) {
                ffmpegLiveKitOnMainThread(std::move(done))(std::string(kPictureDropped));
                return;
            }
        }
        ffmpegLiveKitOnMainThread(std::move(done))(std::nullopt);
    }
    // Every destination hands on the same blocks; the shared encode takes each once.
    void appendAudio(ConstPCMBufferRef buffer, AudioTime time) override
    {
        if (buffer)
            audioEncoder_->submit(*buffer, time);
    }
    // The mixer's last samples, too few for a block, go before the AAC encoder is drained (it
    // takes a short last frame), so the sound lasts to the last sample appended. Every destination
    // still live gets them too, so all of them end together; this one's packets are queued before
    // its close.
    void close(LiveKit::Completion done) override
    {
        if (ffmpegLiveKitRefusedWithoutEventLoop(done))
            return;
        auto mixer = mixer_.lock();
        auto last = mixer ? mixer->takePartialBlock() : std::nullopt;
        audioEncoder_->leave(session(), last ? last->buffer.get() : nullptr, last ? last->time : AudioTime {});
        session().close(ffmpegLiveKitOnMainThread(std::move(done)));
    }
    // The encode is shared: the first stream to close takes the waiting pictures away from all.
    void closePromptly(LiveKit::Completion done) override
    {
        if (const std::size_t dropped = encoder_->cutShort(); dropped > 0)
            PalomirDiagnostics::note("stream-dropped-at-stop frames=" + std::to_string(dropped));
        close(std::move(done));
    }
    // The encoders let the session go first: its close may be waiting for the pictures' drain.
    void abandon() override
    {
        encoder_->forget(session());
        audioEncoder_->forget(session());
        session().abandon();
    }

private:
    LiveSession& session() { return *connection_->session; }

    std::shared_ptr<FFmpegLiveKitConnection> connection_;
    std::shared_ptr<LiveVideoEncoder> encoder_;
    std::shared_ptr<LiveAudioEncoder> audioEncoder_;
    // Weak: the mixer holds this stream's sound output, which holds this stream, so a strong
    // reference would keep all three alive when a take ends without the mixer being stopped.
    std::weak_ptr<LiveAudioMixer> mixer_;
};

} // namespace

FFmpegLiveKit::FFmpegLiveKit(Options options)
    : options_(std::move(options)), encoder_(std::make_shared<LiveVideoEncoder>()),
      audioEncoder_(std::make_shared<LiveAudioEncoder>()), mixer_(std::make_shared<LiveAudioMixer>())
{
    // A library may say one line at every retry while a peer is gone: the log folds its repeats.
    FFmpegLog::install([](std::string_view line) { PalomirDiagnostics::appendRepeatable(line); });
}

std::shared_ptr<LiveKit::Mixer> FFmpegLiveKit::makeMixer()
{
    encoder_ = std::make_shared<LiveVideoEncoder>();
    audioEncoder_ = std::make_shared<LiveAudioEncoder>();
    mixer_ = std::make_shared<LiveAudioMixer>();
    return std::make_shared<FFmpegLiveKitMixer>(mixer_);
}

std::shared_ptr<LiveKit::Connection> FFmpegLiveKit::makeConnection(const ConnectionOptions& options)
{
    LiveSession::Options session;
    session.connectTimeout = options_.connectTimeout.value_or(options.connectTimeout);
    session.requestTimeout = options.requestTimeout;
    session.caFile = options_.caFile;
    session.sendBufferBytes = options_.sendBufferBytes.value_or(0);
    return std::make_shared<FFmpegLiveKitConnection>(std::move(session));
}

std::uint64_t FFmpegLiveKit::droppedPictures() const
{
    return encoder_->droppedPictures();
}

std::uint64_t FFmpegLiveKit::encodedSoundBlocks() const
{
    return audioEncoder_->encodedBlocks();
}

std::shared_ptr<LiveKit::Stream> FFmpegLiveKit::makeStream(std::shared_ptr<Connection> connection)
{
    return std::make_shared<FFmpegLiveKitStream>(std::static_pointer_cast<FFmpegLiveKitConnection>(std::move(connection)),
                                                 encoder_, audioEncoder_, mixer_);
}

} // namespace palomir
