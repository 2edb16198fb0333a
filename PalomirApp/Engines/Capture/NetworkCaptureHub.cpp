#include "Engines/Capture/NetworkCaptureHub.h"

#include "Engines/Program/ProgramSourceAudio.h"
#include "Media/RTSPAddress.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/NumberText.h"
#include "System/PalomirDiagnostics.h"

#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <future>

#include <algorithm>

namespace palomir {

NetworkCaptureHub::NetworkCaptureHub() : NetworkCaptureHub(Options {}) {}

NetworkCaptureHub::NetworkCaptureHub(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    if (!options_.programAudio)
        options_.programAudio = &ProgramSourceAudio::shared();
    silenceWatch_.setInterval(kSilenceLimit / 5);
    connect(&silenceWatch_, &QTimer::timeout, this, &NetworkCaptureHub::watchSilence);
}

NetworkCaptureHub::~NetworkCaptureHub()
{
    shutDown();
    // The channels it still holds use the audio worker: they go before it does.
    reaper_.stop();
}

void NetworkCaptureHub::use(const std::map<int, Source>& sources, const std::map<int, RTSPCredentials>& credentials)
{
    bool errorsChanged = false;
    for (auto it = channels_.begin(); it != channels_.end();) {
        const auto wanted = sources.find(it->first);
        if (wanted != sources.end() && wanted->second == it->second->source()) {
            ++it;
            continue;
        }
        links_.erase(it->first);
        errorsChanged |= errors_.erase(it->first) > 0;
        release(std::move(it->second));
        it = channels_.erase(it);
    }
    for (const auto& [index, source] : sources) {
        if (channels_.count(index))
            continue;
        const auto login = credentials.find(index);
        auto channel = std::make_unique<NetworkChannel>(
            index, source, login == credentials.end() ? std::nullopt : std::optional(login->second),
            NetworkChannel::Context {reaper_, audioWorker_, *options_.programAudio, options_.writer});
        QPointer<QObject> guard(this);
        const std::uint64_t identity = channel->identity();
        channel->setOnError([this, guard, index = index, identity](const std::string& sentence) {
            BackgroundWork::postToMainThread(guard, [this, index, identity, sentence] {
                // A channel stopped as its source changed may still finish its file: its sentence
                // belongs to no channel shown now.
                const NetworkChannel* current = channelAt(index);
                PalomirDiagnostics::append("input-fault channel=" + std::to_string(index + 1) + " message=\""
                                           + PalomirDiagnostics::escape(sentence) + "\"");
                if (current && current->identity() == identity)
                    setError(index, sentence);
            });
        });
        channel->setOnConnection([this, guard, index = index, identity](bool playing, const std::string& sentence) {
            BackgroundWork::postToMainThread(guard, [this, index, identity, playing, sentence] {
                connectionChanged(index, identity, playing, sentence);
            });
        });
        NetworkChannel& started = *channel;
        channels_[index] = std::move(channel);
        started.start();
    }
    if (errorsChanged)
        emit changed();
}

void NetworkCaptureHub::setError(int channel, const std::string& sentence)
{
    errors_[channel] = sentence;
    emit changed();
}

void NetworkCaptureHub::connectionChanged(int channel, std::uint64_t identity, bool playing,
                                          const std::string& sentence)
{
    NetworkChannel* found = channelAt(channel);
    if (!found || found->identity() != identity)
        return;
    Link& link = links_[channel];
    const std::string address = RTSPAddress::redacted(found->source().url);
    // Inputs as the operator counts them, as the other input lines of the log.
    const std::string named = "channel=" + std::to_string(channel + 1) + " address=" + PalomirDiagnostics::escape(address);
    const auto now = RTSPReconnection::Clock::now();
    std::optional<std::string> shown;
    link.playing = playing;
    if (playing) {
        link.pictures = found->box().count();
        link.movedAt = now;
        silenceWatch_.start();
        if (const auto gap = link.connection.played(now)) {
            const double seconds = std::chrono::duration<double>(*gap).count();
            std::string line = "camera-back " + named + " after=" + NumberText::fixed(seconds, 1) + "s";
            if (found->isRecording)
                line += " recording-gap=" + NumberText::fixed(seconds, 1) + "s file=\""
                    + PalomirDiagnostics::escape(std::filesystem::path(found->writer().filePath()).filename().string())
                    + "\"";
            PalomirDiagnostics::append(line);
        }
    } else {
        if (link.connection.failed(now))
            PalomirDiagnostics::append("camera-lost " + named + " recording=" + (found->isRecording ? "yes" : "no")
                                       + " reason=\"" + PalomirDiagnostics::escape(sentence) + "\"");
        shown = link.connection.says(sentence);
        QTimer::singleShot(kReconnectPause, this, [this, channel, identity] {
            NetworkChannel* current = channelAt(channel);
            if (current && current->identity() == identity)
                current->reconnectRTSP();
        });
    }
    if (shown == link.shown)
        return;
    // Only the sentence this connection put there goes: a writer's fault stays.
    const auto error = errors_.find(channel);
    if (!shown && link.shown && error != errors_.end() && error->second == *link.shown) {
        errors_.erase(error);
        emit changed();
    }
    link.shown = shown;
    if (shown)
        setError(channel, *shown);
}

void NetworkCaptureHub::watchSilence()
{
    const auto now = RTSPReconnection::Clock::now();
    bool watching = false;
    for (auto& [index, link] : links_) {
        NetworkChannel* channel = channelAt(index);
        if (!link.playing || !channel)
            continue;
        const std::uint64_t pictures = channel->box().count();
        if (pictures != link.pictures) {
            link.pictures = pictures;
            link.movedAt = now;
        } else if (now - link.movedAt >= kSilenceLimit) {
            // Its key is there already: the map is not changed under the loop.
            connectionChanged(index, channel->identity(), false, kSilent);
            continue;
        }
        watching = true;
    }
    if (!watching)
        silenceWatch_.stop();
}

bool NetworkCaptureHub::isReconnecting(int channel) const
{
    const auto link = links_.find(channel);
    return link != links_.end() && link->second.connection.isReconnecting();
}

NetworkChannel* NetworkCaptureHub::channelAt(int channel) const
{
    const auto found = channels_.find(channel);
    return found == channels_.end() ? nullptr : found->second.get();
}

PixelBufferRef NetworkCaptureHub::frame(int channel) const
{
    NetworkChannel* found = channelAt(channel);
    return found ? found->box().latest() : nullptr;
}

bool NetworkCaptureHub::isRunning(int channel) const
{
    NetworkChannel* found = channelAt(channel);
    return found && found->box().count() > 0;
}

std::uint64_t NetworkCaptureHub::framesReceived(int channel) const
{
    NetworkChannel* found = channelAt(channel);
    return found ? found->box().count() : 0;
}

std::optional<std::string> NetworkCaptureHub::format(int channel) const
{
    NetworkChannel* found = channelAt(channel);
    return found ? found->box().raster() : std::nullopt;
}

bool NetworkCaptureHub::hasAudio(int channel) const
{
    NetworkChannel* found = channelAt(channel);
    return found && found->audioSeen();
}

std::vector<float> NetworkCaptureHub::audioLevels(int channel) const
{
    NetworkChannel* found = channelAt(channel);
    return found ? found->audioLevel().read() : std::vector<float> {};
}

std::uint64_t NetworkCaptureHub::framesWritten(int channel) const
{
    NetworkChannel* found = channelAt(channel);
    return found ? found->writer().count() : 0;
}

bool NetworkCaptureHub::isRecording(int channel) const
{
    NetworkChannel* found = channelAt(channel);
    return found && found->isRecording;
}

bool NetworkCaptureHub::fileFailed(int channel) const
{
    NetworkChannel* found = channelAt(channel);
    return found && found->isRecording && found->writer().failed();
}

void NetworkCaptureHub::startChannelFile(NetworkChannel& channel, const std::string& into, const std::string& name,
                                         const TakeOrigin& origin, PalomirCodec codec, std::int64_t bitRate)
{
    const bool passthrough = channel.source().kind == NetworkSource::Kind::rtsp;
    if (Failure failure = channel.writer().start(into, name, origin, codec, bitRate, passthrough)) {
        setError(channel.channel(), *failure);
        return;
    }
    channel.isRecording = true;
    // An encoded file begins at the origin with the picture its channel shows then; the writer
    // keeps the newest until the origin, and a stored stream takes none.
    channel.writer().append(channel.box().latest());
}

void NetworkCaptureHub::startRecording(const std::string& into, const std::string& stamp,
                                       const std::map<int, std::string>& names, PalomirCodec codec,
                                       std::int64_t bitRate)
{
    if (isRecording_ || channels_.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    const bool storesAStream = std::any_of(channels_.begin(), channels_.end(), [](const auto& entry) {
        return !entry.second->isRecording && entry.second->source().kind == NetworkSource::Kind::rtsp;
    });
    const TakeOrigin origin = storesAStream ? TakeOrigin::atFirstKeyFrame(now) : TakeOrigin(now);
    for (auto& [index, channel] : channels_) {
        if (channel->isRecording)
            continue;
        const auto named = names.find(index);
        const std::string name = named != names.end() ? named->second : "Channel " + std::to_string(index + 1);
        startChannelFile(*channel, into, name + " " + stamp, origin, codec, bitRate);
    }
    isRecording_ = true;
    emit changed();
}

void NetworkCaptureHub::startRecording(int channel, const std::string& into, const std::string& name,
                                       PalomirCodec codec, std::int64_t bitRate)
{
    NetworkChannel* found = channelAt(channel);
    if (!found || found->isRecording)
        return;
    startChannelFile(*found, into, name, std::chrono::steady_clock::now(), codec, bitRate);
}

void NetworkCaptureHub::stopRecording()
{
    if (!isRecording_)
        return;
    for (auto& [index, channel] : channels_) {
        if (channel->isRecording)
            stopFile(*channel);
    }
    isRecording_ = false;
    emit changed();
}

void NetworkCaptureHub::stopRecording(int channel)
{
    if (NetworkChannel* found = channelAt(channel))
        stopFile(*found);
}

// The writer finishes the file on its own thread; the take's count is final, and the take over,
// only once it has.
void NetworkCaptureHub::stopFile(NetworkChannel& channel, std::chrono::steady_clock::time_point drainBy)
{
    ++finishing_;
    // The guard is read on the main thread only: the writer's thread just passes it on. The writer
    // outlives every job of its own worker, this one too.
    NetworkWriter* writer = &channel.writer();
    channel.writer().stop(
        [guard = QPointer<NetworkCaptureHub>(this), writer, index = channel.channel()] {
            if (const std::uint64_t dropped = writer->droppedAtStop(); dropped > 0)
                PalomirDiagnostics::note("recording-dropped-at-stop network-channel=" + std::to_string(index)
                                         + " frames=" + std::to_string(dropped));
            BackgroundWork::postToMainThread(guard, [guard] {
                if (--guard->finishing_ == 0)
                    emit guard->filesFinished();
                emit guard->changed();
            });
        },
        drainBy);
    channel.isRecording = false;
}

void NetworkCaptureHub::shutDown()
{
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> waited = ended->get_future();
    endEverything(std::chrono::steady_clock::time_point::max(), [ended] { ended->set_value(); });
    waited.wait_for(kShutDownLimit);
}

void NetworkCaptureHub::shutDown(std::function<void()> done)
{
    shutDown(std::move(done), std::chrono::steady_clock::time_point::max());
}

// Nothing here waits on a thread of the shared blocking pool: on a busy quit its workers are all
// taken by other services' slow jobs, and a wait queued behind them ended the step only with them.
void NetworkCaptureHub::shutDown(std::function<void()> done, std::chrono::steady_clock::time_point drainBy)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(done));
    const auto finish = [pending] {
        if (auto call = std::exchange(*pending, nullptr))
            call();
    };
    QTimer::singleShot(kShutDownLimit, this, finish);
    endEverything(drainBy, [guard = QPointer<NetworkCaptureHub>(this), finish] {
        BackgroundWork::postToMainThread(guard, finish);
    });
}

// The reaper runs in order: once `ended` runs there, every thread handed to it has ended (at once
// when the reaper has stopped). Every file, a single channel's too, is stopped here, within the
// time to drain.
void NetworkCaptureHub::endEverything(std::chrono::steady_clock::time_point drainBy, std::function<void()> ended)
{
    for (auto& [index, channel] : channels_) {
        if (channel->isRecording)
            stopFile(*channel, drainBy);
    }
    if (std::exchange(isRecording_, false))
        emit changed();
    for (auto& [index, channel] : channels_)
        release(std::move(channel));
    channels_.clear();
    if (!reaper_.post(ended))
        ended();
}

// The channel goes on the reaper, after the threads its stop handed there: its writer's destructor
// waits for the file to be finished, which a slow disk or a long queue makes last seconds.
void NetworkCaptureHub::release(std::unique_ptr<NetworkChannel> channel)
{
    // Its file counts among the take's until it is finished, as a file stopped with the take does.
    if (channel->isRecording)
        stopFile(*channel);
    channel->stop();
    std::shared_ptr<NetworkChannel> released(std::move(channel));
    reaper_.post([released = std::move(released)]() mutable { released.reset(); });
}

} // namespace palomir
