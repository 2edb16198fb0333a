#include "Engines/Program/StreamEngine.h"

#include "Engines/Program/LiveAudioOutput.h"
#include "Engines/Program/StreamErrorText.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/JSONValue.h"
#include "Support/Trace.h"
#include "Support/TraceText.h"
#include "System/PalomirDiagnostics.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace palomir {

namespace {

constexpr std::string_view kStreamEngineTraceTag = "STREAM ";

std::optional<int> streamEngineIntMember(const nlohmann::json& json, const char* key)
{
    auto value = JSONValue::integer(json, key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace

struct StreamEngine::Session {
    StreamDestination destination;
    std::shared_ptr<LiveKit::Connection> connection;
    std::shared_ptr<LiveKit::Stream> stream;
    std::shared_ptr<LiveAudioOutput> audioOutput;
    // Its audio queue overflowed: its stream was closed and it gets no more pictures.
    bool audioFellBehind = false;
};

// One go-live: its own id, so a watchdog only ever acts on the go-live that started it.
struct StreamEngine::GoLive {
    std::uint64_t id = 0;
    bool cancelled = false;
    std::vector<StreamDestination> destinations;
    std::size_t next = 0;
    std::shared_ptr<LiveKit::Mixer> mixer;
    Settings settings;
    FrameProvider frames;
    // The destination being set up, from its key until it joins `sessions` or fails.
    std::shared_ptr<Attempt> attempt;
    // The destinations published so far, until the go-live turns live and hands them on.
    SessionList sessions;
    ScheduledWork watchdog;
};

// One destination being set up; its connection and stream are dropped with it when setting up fails.
struct StreamEngine::Attempt {
    StreamDestination destination;
    std::string key;
    std::shared_ptr<LiveKit::Connection> connection;
    std::shared_ptr<LiveKit::Stream> stream;
};

struct StreamEngine::Pump {
    FrameProvider frames;
    MainThreadScheduler::Instant start;
    std::chrono::nanoseconds period {};
    std::int32_t timeScale = 1000;
    std::int64_t index = 0;
    bool cancelled = false;
    ScheduledWork wait;
};

// One picture on its way to every stream.
struct StreamEngine::HandOff {
    LiveKit::VideoSample sample;
    MainThreadScheduler::Instant madeAt;
    std::vector<std::shared_ptr<LiveKit::Stream>> streams;
    std::size_t next = 0;
    bool refused = false;
};

struct StreamEngine::Watch {
    bool cancelled = false;
    ScheduledWork wait;
};

nlohmann::json StreamEngine::Settings::toJSON() const
{
    return {{"width", width},
            {"height", height},
            {"videoBitRate", videoBitRate},
            {"audioBitRate", audioBitRate},
            {"keyFrameInterval", keyFrameInterval},
            {"frameRate", frameRate}};
}

std::optional<StreamEngine::Settings> StreamEngine::Settings::fromJSON(const nlohmann::json& json)
{
    auto width = streamEngineIntMember(json, "width");
    auto height = streamEngineIntMember(json, "height");
    auto videoBitRate = streamEngineIntMember(json, "videoBitRate");
    auto audioBitRate = streamEngineIntMember(json, "audioBitRate");
    auto keyFrameInterval = streamEngineIntMember(json, "keyFrameInterval");
    const auto* frameRate = JSONValue::member(json, "frameRate");
    if (!width || !height || !videoBitRate || !audioBitRate || !keyFrameInterval || !frameRate
        || !frameRate->is_number())
        return std::nullopt;
    return Settings {*width, *height, *videoBitRate, *audioBitRate, *keyFrameInterval, frameRate->get<double>()};
}

StreamEngine::StreamEngine(LiveKit& kit, MainThreadScheduler& scheduler, KeyLookup keys, WorkerPool& keyCalls,
                           QObject* parent)
    : QObject(parent), kit_(kit), scheduler_(scheduler), keys_(std::move(keys)), keyCalls_(keyCalls)
{
}

StreamEngine::~StreamEngine()
{
    cancelTasks();
    endAudioPump();
}

void StreamEngine::postToMainThread(QPointer<StreamEngine> engine, std::function<void(StreamEngine&)> work)
{
    BackgroundWork::postToMainThread(engine, [engine, work = std::move(work)] { work(*engine); });
}

double StreamEngine::pacedFrameRate(double frameRate)
{
    return std::isnan(frameRate) ? kMinFrameRate : std::clamp(frameRate, kMinFrameRate, kMaxFrameRate);
}

void StreamEngine::setState(State state)
{
    state_ = std::move(state);
    emit changed();
}

void StreamEngine::setDestinationState(const UUID& destination, std::string_view text)
{
    destinationStates_[destination] = std::string(text);
    emit changed();
}

StreamEngine::Reach StreamEngine::reach() const
{
    if (state_.kind != State::Kind::live)
        return {};
    Reach reach;
    reach.tried = destinationStates_.size();
    reach.down = static_cast<std::size_t>(std::count_if(destinationStates_.begin(), destinationStates_.end(),
                                                        [](const auto& entry) { return entry.second != kLive; }));
    return reach;
}

std::optional<std::string> StreamEngine::liveWarning() const
{
    if (state_.kind != State::Kind::live)
        return std::nullopt;
    if (const Reach reached = reach(); reached.down > 0)
        return destinationsDownText(reached);
    if (fallingBehind_)
        return fallingBehindText(sent_.rate());
    return std::nullopt;
}

bool StreamEngine::rateFallsShort(double sentRate, double expectedRate)
{
    return sentRate < expectedRate - kRateMargin;
}

std::string StreamEngine::destinationsDownText(const Reach& reach)
{
    return std::to_string(reach.down) + " of " + std::to_string(reach.tried) + " destinations down";
}

// Rounded down: the figure never flatters the encoder.
std::string StreamEngine::fallingBehindText(double sentRate)
{
    const double shown = std::isfinite(sentRate) ? std::max(std::floor(sentRate), 0.0) : 0.0;
    return std::to_string(static_cast<long long>(shown)) + " fps \u2014 falling behind";
}

// The name is the operator's; the key is never part of a destination, so nothing secret is written.
void StreamEngine::noteDestinationDown(const StreamDestination& destination, std::string_view reason)
{
    downSince_.insert_or_assign(destination.id, scheduler_.now());
    PalomirDiagnostics::note("stream-destination-down id=" + destination.id.string()
                             + " name=" + TraceText::quoted(destination.name) + " reason=" + std::string(reason));
}

void StreamEngine::noteDestinationBack(const StreamDestination& destination)
{
    std::string line =
        "stream-destination-back id=" + destination.id.string() + " name=" + TraceText::quoted(destination.name);
    if (const auto since = downSince_.find(destination.id); since != downSince_.end()) {
        char after[32];
        std::snprintf(after, sizeof after, " after=%.1fs",
                      std::chrono::duration<double>(scheduler_.now() - since->second).count());
        line += after;
        downSince_.erase(since);
    }
    PalomirDiagnostics::note(line);
}

// ---- Going live

void StreamEngine::start(const std::vector<StreamDestination>& destinations, FrameProvider frames)
{
    if (state_.kind != State::Kind::idle && state_.kind != State::Kind::failed)
        return;
    // Every completion comes back through the event loop: without one the go-live would only end
    // at the watchdog, with nothing said.
    if (!QCoreApplication::instance()) {
        PalomirDiagnostics::note("stream-engine-refused no-event-loop");
        setState(State::failed(kNoEventLoop));
        return;
    }
    std::vector<StreamDestination> enabled;
    std::copy_if(destinations.begin(), destinations.end(), std::back_inserter(enabled),
                 [](const StreamDestination& destination) { return destination.isEnabled; });
    if (enabled.empty()) {
        setState(State::failed(kNoDestinationEnabled));
        return;
    }
    destinationStates_.clear();
    downSince_.clear();
    sent_.reset(scheduler_.now());
    firstWindowJudged_ = false;
    lostInWindow_ = 0;
    shortSince_.reset();
    fallingBehind_ = false;
    mixer_ = kit_.makeMixer();

    abandonGoLive();
    goLive_ = std::make_shared<GoLive>();
    goLive_->id = nextGoLiveID_++;
    goLive_->destinations = std::move(enabled);
    goLive_->mixer = mixer_;
    goLive_->settings = settings;
    goLive_->frames = std::move(frames);
    setState({State::Kind::connecting, {}});
    goLiveBegin(goLive_);
}

void StreamEngine::goLiveBegin(const std::shared_ptr<GoLive>& goLive)
{
    goLive->watchdog = scheduler_.after(kGoLiveLimit, [self = QPointer(this), id = goLive->id] {
        if (self)
            self->watchdogFired(id);
    });
    LiveKit::MixerAudioSettings audio;
    goLive->mixer->setAudioSettings(audio, [self = QPointer(this), goLive, audio](std::optional<std::string>) {
        if (!self)
            return;
        if (Trace::enabled()) {
            char line[96];
            std::snprintf(line, sizeof line, "audio clock=%.1fHz channels=%d", audio.sampleRate, audio.channels);
            Trace::line(kStreamEngineTraceTag, line);
        }
        self->goLiveNext(goLive);
    });
}

void StreamEngine::goLiveNext(const std::shared_ptr<GoLive>& goLive)
{
    if (goLive->cancelled)
        return;
    if (goLive->next == goLive->destinations.size()) {
        goLiveFinish(goLive);
        return;
    }
    lookUpKey(goLive, goLive->destinations[goLive->next++]);
}

void StreamEngine::lookUpKey(const std::shared_ptr<GoLive>& goLive, const StreamDestination& destination)
{
    auto deliver = [self = QPointer(this), goLive, destination](std::optional<std::string> key) {
        postToMainThread(self, [goLive, destination, key = std::move(key)](StreamEngine& engine) {
            engine.goLiveWithKey(goLive, destination, key);
        });
    };
    // A refused lookup (the queue full) counts as no key, so the go-live goes on.
    if (!keyCalls_.post([keys = keys_, id = destination.id, deliver] { deliver(keys(id)); }))
        deliver(std::nullopt);
}

void StreamEngine::goLiveWithKey(const std::shared_ptr<GoLive>& goLive, const StreamDestination& destination,
                                 const std::optional<std::string>& key)
{
    if (goLive->cancelled)
        return;
    if (!key || key->empty()) {
        setDestinationState(destination.id, kNoStreamKey);
        goLiveNext(goLive);
        return;
    }
    auto connection = kit_.makeConnection(LiveKit::ConnectionOptions {});
    auto stream = kit_.makeStream(connection);
    goLive->attempt =
        std::make_shared<Attempt>(Attempt {destination, *key, std::move(connection), std::move(stream)});
    goLiveStep(goLive, goLive->attempt, SetupStep::videoSettings);
}

void StreamEngine::goLiveStep(const std::shared_ptr<GoLive>& goLive, const std::shared_ptr<Attempt>& attempt,
                              SetupStep step)
{
    // An abandoned go-live closed the attempt already: a late answer changes nothing.
    auto next = [self = QPointer(this), goLive, attempt, step](std::optional<std::string> error) {
        if (!self || goLive->cancelled)
            return;
        if (error) {
            // The connection and stream go with the attempt, unclosed.
            goLive->attempt = nullptr;
            self->setDestinationState(attempt->destination.id, StreamErrorText::describe(*error, attempt->key));
            self->goLiveNext(goLive);
            return;
        }
        self->goLiveStep(goLive, attempt, static_cast<SetupStep>(static_cast<int>(step) + 1));
    };
    const Settings& settings = goLive->settings;
    switch (step) {
    case SetupStep::videoSettings: {
        LiveKit::VideoSettings video;
        video.width = settings.width;
        video.height = settings.height;
        video.bitRate = settings.videoBitRate;
        video.keyFrameIntervalSeconds = settings.keyFrameInterval;
        video.expectedFrameRate = pacedFrameRate(settings.frameRate);
        attempt->stream->setVideoSettings(video, next);
        return;
    }
    case SetupStep::audioSettings: {
        LiveKit::AudioSettings audio;
        audio.bitRate = settings.audioBitRate;
        attempt->stream->setAudioSettings(audio, next);
        return;
    }
    case SetupStep::connect:
        attempt->connection->connect(attempt->destination.connectURL(), next);
        return;
    case SetupStep::publish:
        attempt->stream->publish(attempt->key, next);
        return;
    case SetupStep::published:
        destinationPublished(goLive, attempt);
        return;
    }
}

void StreamEngine::destinationPublished(const std::shared_ptr<GoLive>& goLive, const std::shared_ptr<Attempt>& attempt)
{
    auto session =
        std::make_shared<Session>(Session {attempt->destination, attempt->connection, attempt->stream, nullptr, false});
    session->audioOutput = std::make_shared<LiveAudioOutput>(
        session->stream, [self = QPointer(this), weakSession = std::weak_ptr<Session>(session)] {
            postToMainThread(self, [weakSession](StreamEngine& engine) {
                if (auto session = weakSession.lock())
                    engine.destinationAudioFellBehind(session);
            });
        });
    goLive->mixer->addOutput(session->audioOutput, [self = QPointer(this), goLive, session](std::optional<std::string>) {
        if (!self || goLive->cancelled)
            return;
        goLive->attempt = nullptr;
        goLive->sessions.push_back(session);
        self->setDestinationState(session->destination.id, kLive);
        self->goLiveNext(goLive);
    });
}

void StreamEngine::goLiveFinish(const std::shared_ptr<GoLive>& goLive)
{
    if (goLive->sessions.empty()) {
        mixer_ = nullptr;
        setState(State::failed(kNoDestinationAccepted));
        endWatchdog(goLive);
        return;
    }
    // Cancelled meanwhile, the go-live closed its sessions, and whoever cancelled stops the mixer.
    goLive->mixer->start([self = QPointer(this), goLive](std::optional<std::string>) {
        if (self && !goLive->cancelled)
            self->goLiveTurnLive(goLive);
    });
}

void StreamEngine::goLiveTurnLive(const std::shared_ptr<GoLive>& goLive)
{
    sessions_ = std::exchange(goLive->sessions, {});
    for (const auto& session : sessions_)
        session->connection->onLoss([self = QPointer(this), weak = std::weak_ptr<Session>(session)] {
            const auto lost = weak.lock();
            if (self && lost && self->state_.kind == State::Kind::live)
                self->noteConnection(*lost, false);
        });
    setState({State::Kind::live, {}});
    startPump(goLive->frames);
    startAudioPump(goLive->mixer);
    startConnectionWatch();
    endWatchdog(goLive);
}

// The watchdog's wait ends early when its go-live ends; it then looks once more and, the go-live
// being over, changes nothing.
void StreamEngine::endWatchdog(const std::shared_ptr<GoLive>& goLive)
{
    goLive->watchdog.cancel();
    watchdogFired(goLive->id);
}

void StreamEngine::watchdogFired(std::uint64_t goLiveID)
{
    if (!goLive_ || goLive_->id != goLiveID || state_.kind != State::Kind::connecting)
        return;
    stop();
    setState(State::failed(kNoAnswer));
}

// A stop (or the next go-live) lets go of the go-live under way at once: the destinations it has
// published close, and so does the one being set up, whose connect may otherwise hang until its
// time-out, holding a publication a server may allow only once per key. The answers still to come
// find it cancelled; the state and the mixer belong to whoever cancelled it.
void StreamEngine::abandonGoLive()
{
    auto goLive = std::exchange(goLive_, nullptr);
    if (!goLive)
        return;
    goLive->cancelled = true;
    goLive->watchdog.cancel();
    if (auto attempt = std::exchange(goLive->attempt, nullptr))
        closeStream(closing_, attempt->destination, attempt->stream, attempt->connection, CloseKind::whole, [] {});
    closeSessions(closing_, std::exchange(goLive->sessions, {}), CloseKind::whole, [] {});
}

void StreamEngine::cancelTasks()
{
    abandonGoLive();
    if (auto pump = std::exchange(pump_, nullptr)) {
        pump->cancelled = true;
        pump->wait.cancel();
    }
    if (auto watch = std::exchange(connectionWatch_, nullptr)) {
        watch->cancelled = true;
        watch->wait.cancel();
    }
}

// At once rather than one after another: each close waits on its own server, and in turn they
// added up on a busy machine. The shared encodes drain once for all of them.
void StreamEngine::closeSessions(std::shared_ptr<Closing> closing, SessionList sessions, CloseKind kind,
                                 std::function<void()> then)
{
    if (sessions.empty()) {
        then();
        return;
    }
    // The sound encode is shared: a block an output still holds may be one no other output has
    // handed on yet, and a close drains the encode for every destination still live. A quit has
    // drained them already.
    if (kind == CloseKind::whole) {
        for (const auto& session : sessions)
            session->audioOutput->drain();
    }
    auto left = std::make_shared<std::size_t>(sessions.size());
    for (const auto& session : sessions)
        closeStream(closing, session->destination, session->stream, session->connection, kind, [session, left, then] {
            if (--*left == 0)
                then();
        });
}

// The stream first, which ends the publication, then its connection.
void StreamEngine::closeStream(std::shared_ptr<Closing> closing, const StreamDestination& destination,
                               std::shared_ptr<LiveKit::Stream> stream, std::shared_ptr<LiveKit::Connection> connection,
                               CloseKind kind, std::function<void()> then)
{
    ++closing->pending;
    const std::uint64_t number = closing->nextClose++;
    closing->underway.emplace(number, Closing::Underway {destination, stream});
    // A quit's close says how long its server took, so a quit that ends late shows which held it.
    std::function<void()> timed = [] {};
    if (kind == CloseKind::prompt)
        timed = [destination, began = std::chrono::steady_clock::now()] {
            PalomirDiagnostics::note("stream-destination-closed id=" + destination.id.string()
                                     + " name=" + TraceText::quoted(destination.name) + " ms="
                                     + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::steady_clock::now() - began)
                                                          .count()));
        };
    auto closed = [closing, number, stream, connection = std::move(connection), timed = std::move(timed),
                   then = std::move(then)](auto) mutable {
        connection->close([closing, number, connection, timed = std::move(timed), then = std::move(then)](auto) {
            closing->underway.erase(number);
            timed();
            then();
            closeEnded(*closing);
        });
    };
    if (kind == CloseKind::prompt)
        stream->closePromptly(std::move(closed));
    else
        stream->close(std::move(closed));
}

void StreamEngine::closeEnded(Closing& closing)
{
    if (--closing.pending > 0)
        return;
    for (auto& done : std::exchange(closing.waiting, {}))
        done();
}

void StreamEngine::whenClosed(Closing& closing, std::function<void()> done)
{
    if (closing.pending == 0)
        done();
    else
        closing.waiting.push_back(std::move(done));
}

// ---- Stopping

void StreamEngine::stop()
{
    cancelTasks();
    traceAudioQueueStats();
    endAudioPump();
    auto sessions = std::exchange(sessions_, {});
    auto mixer = std::exchange(mixer_, nullptr);
    state_ = {State::Kind::stopping, {}};
    destinationStates_.clear();
    emit changed();
    // Counted from now: a shut-down asked for before the closes begin waits for them too.
    ++closing_->pending;
    scheduler_.after(std::chrono::milliseconds(0), this,
                     [this, closing = closing_, sessions = std::move(sessions), mixer] {
                         closeSessions(closing, sessions, CloseKind::whole, [self = QPointer(this), closing, mixer] {
                             auto settle = [self, closing] {
                                 if (self && self->state_.kind == State::Kind::stopping)
                                     self->setState({State::Kind::idle, {}});
                                 closeEnded(*closing);
                             };
                             if (mixer)
                                 mixer->stop([settle](std::optional<std::string>) { settle(); });
                             else
                                 settle();
                         });
                     });
}

// Ends once every destination has closed, those a stop or an abandoned go-live began closing too,
// or once its time is up: a server that does not answer must not hold the application's quit.
// The audio threads are ended on the blocking pool: on a busy machine each takes a while to be
// given the processor and see that it is over, and the main thread does not wait for that.
void StreamEngine::shutDown(std::function<void()> done)
{
    // The mixer stops once every close has ended, or at the limit; whichever comes first.
    auto mixer = std::make_shared<std::shared_ptr<LiveKit::Mixer>>(std::exchange(mixer_, nullptr));
    auto stopMixer = [mixer](std::function<void()> stopped) {
        if (auto running = std::exchange(*mixer, nullptr))
            running->stop([stopped](std::optional<std::string>) { stopped(); });
        else
            stopped();
    };
    if (state_.kind != State::Kind::idle) {
        auto sessions = std::exchange(sessions_, {});
        cancelTasks();
        traceAudioQueueStats();
        auto queue = exchangeAudioQueue(nullptr);
        std::shared_ptr<StreamAudioPump> pump = std::move(audioPump_);
        state_ = {State::Kind::idle, {}};
        destinationStates_.clear();
        emit changed();
        // Counted until the mixer has stopped too.
        ++closing_->pending;
        // The outputs live on in `sessions`, which the main thread holds until the closes end.
        std::vector<LiveAudioOutput*> outputs;
        for (const auto& session : sessions)
            outputs.push_back(session->audioOutput.get());
        BackgroundWork::run(
            this,
            [queue, pump, outputs]() mutable {
                if (queue)
                    queue->finish();
                pump.reset();
                for (LiveAudioOutput* output : outputs)
                    output->drain();
                return true;
            },
            [closing = closing_, sessions = std::move(sessions), stopMixer](bool) {
                closeSessions(closing, sessions, CloseKind::prompt,
                              [closing, stopMixer] { stopMixer([closing] { closeEnded(*closing); }); });
            });
    }
    auto ending = std::make_shared<std::function<void()>>(std::move(done));
    whenClosed(*closing_, [self = QPointer(this), ending] {
        if (self)
            self->shutDownLimit_.cancel();
        if (auto finish = std::exchange(*ending, nullptr))
            finish();
    });
    if (!*ending)
        return;
    shutDownLimit_ = scheduler_.after(kShutDownLimit, [self = QPointer(this), ending, stopMixer] {
        if (!self || !*ending)
            return;
        self->abandonClosing();
        stopMixer([] {});
        std::exchange(*ending, nullptr)();
    });
}

// Each destination is ended here, on the main thread, never on a thread of its own. Answers of
// those closes that may still come count towards a closing nobody waits for any more.
void StreamEngine::abandonClosing()
{
    auto closing = std::exchange(closing_, std::make_shared<Closing>());
    for (const auto& [number, underway] : std::exchange(closing->underway, {})) {
        PalomirDiagnostics::note("stream-destination-abandoned id=" + underway.destination.id.string()
                                 + " name=" + TraceText::quoted(underway.destination.name)
                                 + " after=" + std::to_string(kShutDownLimit.count()) + "ms");
        underway.stream->abandon();
    }
}

// ---- Video pump

void StreamEngine::startPump(FrameProvider frames)
{
    const double rate = pacedFrameRate(settings.frameRate);
    auto pump = std::make_shared<Pump>();
    pump->frames = std::move(frames);
    pump->period = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(1.0 / rate));
    pump->timeScale = static_cast<std::int32_t>(rate * 1000);
    pump->start = scheduler_.now();
    pump_ = pump;
    pumpWait(pump);
}

void StreamEngine::pumpWait(const std::shared_ptr<Pump>& pump)
{
    const auto deadline = pump->start + pump->index * pump->period;
    const auto now = scheduler_.now();
    if (deadline <= now) {
        pumpFrame(pump);
        return;
    }
    pump->wait = scheduler_.after(deadline - now, [self = QPointer(this), pump] {
        if (self)
            self->pumpFrame(pump);
    });
}

void StreamEngine::pumpFrame(const std::shared_ptr<Pump>& pump)
{
    if (pump->cancelled || state_.kind != State::Kind::live || sessions_.empty())
        return;
    const std::int64_t due = (scheduler_.now() - pump->start) / pump->period;
    // Behind by two periods or more: skip to the current one. The periods handed on are those since
    // the picture before (index − 1), so the programme advances as far as the time stamps do.
    std::int64_t periods = 1;
    if (pump->index + 1 < due) {
        periods = due - pump->index + 1;
        pump->index = due;
        judgePace(scheduler_.now(), periods - 1);
    }
    // The picture is stamped with the period it was asked for, whenever it comes back.
    pump->frames(periods, [self = QPointer(this), pump, madeAt = scheduler_.now()](PixelBufferRef picture) {
        if (self)
            self->pumpPicture(pump, std::move(picture), madeAt);
    });
}

void StreamEngine::pumpPicture(const std::shared_ptr<Pump>& pump, PixelBufferRef picture,
                               MainThreadScheduler::Instant madeAt)
{
    if (pump->cancelled)
        return;
    if (!picture || state_.kind != State::Kind::live || sessions_.empty()) {
        if (!picture)
            judgePace(scheduler_.now(), 1);
        pumpAdvance(pump);
        return;
    }
    auto handOff = std::make_shared<HandOff>();
    // The pump's start goes with every picture: the kit times the sound from it, however long
    // this picture took to make.
    const auto startHostTime = std::chrono::duration_cast<std::chrono::nanoseconds>(pump->start.time_since_epoch());
    handOff->sample = {std::move(picture), pump->index * 1000, 1000, pump->timeScale,
                       static_cast<std::uint64_t>(startHostTime.count())};
    handOff->madeAt = madeAt;
    for (const auto& session : sessions_) {
        if (!session->audioFellBehind)
            handOff->streams.push_back(session->stream);
    }
    sendVideo(pump, handOff);
}

// Counted at the time the picture was made, so the rate windows follow the pump's clock.
void StreamEngine::countSentFrame(MainThreadScheduler::Instant madeAt)
{
    const auto windowStart = sent_.windowStart();
    if (!sent_.count(madeAt))
        return;
    // A window short of the programme's rate, or with pictures lost in it, begins a shortfall (or
    // continues it); a full one ends it. Only whole windows are judged, so one late wake-up is not
    // taken for an encoder that cannot keep up.
    if (std::exchange(firstWindowJudged_, true)) {
        const bool fellShort = lostInWindow_ > 0 || rateFallsShort(sent_.rate(), pacedFrameRate(settings.frameRate));
        if (!fellShort)
            shortSince_.reset();
        else if (!shortSince_)
            shortSince_ = windowStart;
    }
    lostInWindow_ = 0;
    setFallingBehind(shortSince_ && madeAt - *shortSince_ > kBehindFor);
    emit changed();
}

// Between windows only a stall is judged: with nothing taken no window closes to say so.
void StreamEngine::judgePace(MainThreadScheduler::Instant now, std::int64_t lost)
{
    lostInWindow_ += lost;
    if (firstWindowJudged_ && now - sent_.windowStart() > kBehindFor)
        setFallingBehind(true);
}

void StreamEngine::setFallingBehind(bool behind)
{
    if (behind == fallingBehind_)
        return;
    fallingBehind_ = behind;
    PalomirDiagnostics::note(behind ? "stream-encoder-behind rate=" + std::to_string(sent_.rate())
                                    : std::string("stream-encoder-keeping-up"));
    emit changed();
}

// Each hand-off is awaited before the next destination's; the one sample goes to all of them. A
// picture a stream did not take (its encoder still busy with earlier ones) is not counted as sent,
// so a machine that cannot keep up shows in the rate.
void StreamEngine::sendVideo(const std::shared_ptr<Pump>& pump, const std::shared_ptr<HandOff>& handOff)
{
    if (pump->cancelled)
        return;
    if (handOff->next == handOff->streams.size()) {
        if (!handOff->refused)
            countSentFrame(handOff->madeAt);
        else
            judgePace(handOff->madeAt, 1);
        pumpAdvance(pump);
        return;
    }
    auto stream = handOff->streams[handOff->next++];
    stream->appendVideo(handOff->sample, [self = QPointer(this), pump, handOff](std::optional<std::string> error) {
        handOff->refused = handOff->refused || error.has_value();
        if (self)
            self->sendVideo(pump, handOff);
    });
}

void StreamEngine::pumpAdvance(const std::shared_ptr<Pump>& pump)
{
    ++pump->index;
    if (!pump->cancelled)
        pumpWait(pump);
}

// ---- Connection watch

void StreamEngine::startConnectionWatch()
{
    if (connectionWatch_) {
        connectionWatch_->cancelled = true;
        connectionWatch_->wait.cancel();
    }
    connectionWatch_ = std::make_shared<Watch>();
    watchSleep(connectionWatch_);
}

void StreamEngine::watchSleep(const std::shared_ptr<Watch>& watch)
{
    watch->wait = scheduler_.after(kWatchInterval, [self = QPointer(this), watch] {
        if (!self || watch->cancelled || self->state_.kind != State::Kind::live || self->sessions_.empty())
            return;
        self->watchAsk(watch, self->sessions_, 0, false);
    });
}

void StreamEngine::watchAsk(const std::shared_ptr<Watch>& watch, SessionList sessions, std::size_t next,
                            bool anyConnected)
{
    if (next == sessions.size()) {
        if (anyConnected) {
            watchSleep(watch);
            return;
        }
        stop();
        setState(State::failed(kEveryConnectionDropped));
        return;
    }
    auto session = sessions[next];
    session->connection->isConnected(
        [self = QPointer(this), watch, sessions = std::move(sessions), next, anyConnected](bool connected) {
            if (!self || watch->cancelled)
                return;
            self->noteConnection(*sessions[next], connected);
            self->watchAsk(watch, sessions, next + 1, anyConnected || connected);
        });
}

void StreamEngine::noteConnection(const Session& session, bool connected)
{
    const UUID& id = session.destination.id;
    auto text = destinationStates_.find(id);
    const bool hasText = text != destinationStates_.end();
    if (connected && hasText && text->second.starts_with("Connection dropped")) {
        setDestinationState(id, kLive);
        noteDestinationBack(session.destination);
    } else if (!connected && hasText && text->second == kLive) {
        setDestinationState(id, kConnectionDropped);
        noteDestinationDown(session.destination, "connection-dropped");
    }
}

// ---- Audio

void StreamEngine::appendAudio(const PCMBuffer& buffer, const AudioTime& time)
{
    std::shared_ptr<StreamAudioPump::Queue> queue;
    {
        std::lock_guard guard(audioQueueLock_);
        queue = audioQueue_;
    }
    if (!queue)
        return;
    auto copy = copyAudioBuffer(buffer);
    if (!copy)
        return;
    // A time without a host time carries its sample time and rate only; AudioTime holds no more.
    switch (queue->offer({std::move(copy), time})) {
    case StreamAudioPump::Queue::Offer::accepted:
        audioQueueStats_->addProduced();
        break;
    case StreamAudioPump::Queue::Offer::full:
        audioQueueStats_->addDropped();
        break;
    case StreamAudioPump::Queue::Offer::finished:
        break;
    }
}

PCMBufferRef StreamEngine::copyAudioBuffer(const PCMBuffer& source)
{
    if (source.format() == PCMFormat::float64)
        return nullptr;
    auto copy = PCMBuffer::make(source.sampleRate(), source.channelCount(), source.format(), source.isInterleaved(),
                                source.frameCapacity());
    if (!copy)
        return nullptr;
    copy->setFrameLength(source.frameLength());
    const std::size_t bytes = source.frameLength() * source.bytesPerFrame();
    for (int plane = 0; plane < source.planeCount(); ++plane)
        std::memcpy(copy->plane(plane), source.plane(plane), bytes);
    return copy;
}

void StreamEngine::startAudioPump(std::shared_ptr<LiveKit::Mixer> mixer)
{
    auto queue = std::make_shared<StreamAudioPump::Queue>();
    audioQueueStats_->reset();
    exchangeAudioQueue(queue);
    audioPump_ = std::make_unique<StreamAudioPump>(queue, audioQueueStats_, std::move(mixer), [self = QPointer(this)] {
        postToMainThread(self, [](StreamEngine& engine) { engine.audioFellBehind(); });
    });
}

std::shared_ptr<StreamAudioPump::Queue> StreamEngine::exchangeAudioQueue(std::shared_ptr<StreamAudioPump::Queue> queue)
{
    std::lock_guard guard(audioQueueLock_);
    return std::exchange(audioQueue_, std::move(queue));
}

void StreamEngine::endAudioPump()
{
    if (auto queue = exchangeAudioQueue(nullptr))
        queue->finish();
    audioPump_.reset();
}

void StreamEngine::audioFellBehind()
{
    if (state_.kind != State::Kind::live)
        return;
    stop();
    setState(State::failed(kAudioFellBehind));
}

void StreamEngine::destinationAudioFellBehind(const std::shared_ptr<Session>& session)
{
    if (session->audioFellBehind || std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end())
        return;
    session->audioFellBehind = true;
    setDestinationState(session->destination.id, kDestinationAudioFellBehind);
    noteDestinationDown(session->destination, "audio-fell-behind");
    session->stream->close([](std::optional<std::string>) {});
}

void StreamEngine::traceAudioQueueStats() const
{
    if (!Trace::enabled())
        return;
    const auto counts = audioQueueStats_->counts();
    Trace::line(kStreamEngineTraceTag, "audio queue produced=" + std::to_string(counts.produced) + " consumed="
                                           + std::to_string(counts.consumed) + " pending="
                                           + std::to_string(counts.pending()) + " dropped="
                                           + std::to_string(counts.dropped));
}

} // namespace palomir
