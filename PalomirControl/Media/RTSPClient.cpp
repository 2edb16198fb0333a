#include "Media/RTSPClient.h"

#include "Media/RTSP.h"
#include "Media/RTSPAddress.h"
#include "Media/RTSPInbound.h"
#include "Media/RTSPRequest.h"
#include "Net/ExecutorTCPConnection.h"
#include "Net/HTTPAuthorisation.h"
#include "Net/PalomirSocketError.h"
#include "Support/ASCIIText.h"
#include "Support/ExecutorTimer.h"
#include "Support/SerialExecutor.h"
#include "Support/Trace.h"
#include "System/PalomirDiagnostics.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <variant>

namespace palomir {

namespace {

constexpr std::string_view kTraceTag = "[rtsp] ";
constexpr std::string_view kProbeTraceTag = "[rtsp probe] ";

constexpr const char* kInvalidAddress = "That is not a valid RTSP address.";
constexpr const char* kUnsafeAddress = "That RTSP address contains spaces or control characters.";
constexpr const char* kInvalidPort = "That RTSP address has an invalid port.";
constexpr const char* kUnreachable = "Could not reach the camera: ";
constexpr const char* kStoppedAnswering = "The camera stopped answering: ";
// A request has no text of its own to explain a vanished connection.
constexpr const char* kConnectionGone = "the connection was closed.";
constexpr const char* kNoAnswer = "The camera did not answer in time.";
constexpr const char* kNoDescription = "The camera did not describe a stream.";
// As the Sony and AW paths say it.
constexpr const char* kRefusedLogIn = "The camera rejected the user name or password.";
constexpr const char* kNoStream = "The camera has no stream at that address.";
// A value that would add header lines of the camera's own to the next request.
constexpr const char* kUnusableReply = "The camera sent a reply Palomir cannot use.";
constexpr const char* kNoVideo = "The camera offers no H.264 or H.265 video on this address.";
constexpr const char* kUnusableControl = "The camera described a stream address Palomir cannot use.";
constexpr const char* kStreamingOff = "The camera refused the stream. Its H.264 streaming is probably switched off — turn it on in the camera's own web page.";
constexpr const char* kRefused = "The camera refused the stream (";
constexpr const char* kWouldNotStart = "The camera would not start the stream (";
constexpr const char* kOverflow = "The camera sent more than Palomir could read. The stream was stopped rather than filling memory.";
constexpr const char* kStoppedSending = "The camera stopped sending";

constexpr std::int64_t kUnauthorised = 401;
constexpr std::int64_t kOK = 200;
constexpr std::int64_t kNotFound = 404;
constexpr std::int64_t kServiceUnavailable = 503;

enum class Step { options, describe, setupVideo, setupAudio, play };

struct PendingRequest {
    Step step = Step::options;
    std::string method;
    std::string url;
    std::vector<RTSPRequest::Header> headers;
    bool retried = false;
    bool authorised = false; // it went with an Authorization line
};

} // namespace

std::string RTSPClient::State::description() const
{
    switch (kind) {
    case Kind::failed:
        return "failed(\"" + message + "\")";
    case Kind::idle:
        return "idle";
    case Kind::connecting:
        return "connecting";
    case Kind::playing:
        return "playing";
    }
    return "idle";
}

struct RTSPClient::Core : std::enable_shared_from_this<RTSPClient::Core> {
    Core(std::string url, std::optional<Credentials> credentials, const Options& options)
        : url(RTSPAddress::withoutFragment(url))
        , traceName(RTSPAddress::redacted(this->url))
        , credentials(std::move(credentials))
        , keepAliveInterval(options.keepAliveInterval)
        , replyTimeout(options.replyTimeout)
        , ownExecutor(options.executor ? nullptr : std::make_unique<SerialExecutor>("Palomir RTSP client"))
        , executor(options.executor ? *options.executor : *ownExecutor)
        , connection(options.makeConnection
                         ? options.makeConnection(executor)
                         : std::make_unique<ExecutorTCPConnection>("rtsp", executor, kMaxInboundBytes))
    {
    }

    const std::string url;
    const std::string traceName; // the address without user name and password
    const std::optional<Credentials> credentials;
    const std::chrono::milliseconds keepAliveInterval;
    const std::chrono::milliseconds replyTimeout;

    // Readable from any thread.
    mutable std::mutex snapshotLock;
    State snapshotState;
    bool snapshotHasAudio = false;
    std::optional<RTSP::AudioMediaDescription> snapshotAudioDescription;
    // Read on the connection's thread; the media sinks live there.
    RTSPInbound inbound {kMaxInboundBytes, traceName};

    // Executor only from here on.
    std::string host; // the camera's, as the address names it
    std::optional<PendingRequest> pending;
    int busyRetries = 0;
    std::optional<RTSP::AudioMediaDescription> describedAudio;
    std::optional<RTPVideoDepacketiser> describedVideo; // until SETUP names its channel
    std::optional<std::string> session;
    std::int64_t sequence = 1;
    std::optional<HTTPAuthorisation> authorisation;
    State state;

    OnState onState;

    // Destroyed right after the connection and the timer and before the other fields, so no job
    // outlives the fields it uses.
    std::unique_ptr<SerialExecutor> ownExecutor;
    WorkerPool& executor;
    // Bounds the wait for each handshake reply, and paces the retries of a busy camera.
    ExecutorTimer handshakeTimer {executor};
    ExecutorTimer keepAliveTimer {executor};
    // Last: it goes first, so its socket threads have stopped before the executor goes.
    std::unique_ptr<ExecutorConnection> connection;

    // Runs on the executor; inline when already there.
    void run(std::function<void()> job)
    {
        if (executor.isCurrent()) {
            job();
            return;
        }
        try {
            executor.submit(std::move(job)).get();
        } catch (const std::exception&) {
            // The executor is shutting down: there is nothing left to run it on.
        }
    }

    void set(const State& next)
    {
        Trace::line(kTraceTag, traceName + ": " + state.description() + " -> " + next.description());
        state = next;
        {
            std::lock_guard guard(snapshotLock);
            snapshotState = next;
        }
        if (onState)
            onState(next);
    }

    void publishAudio(bool hasAudio, std::optional<RTSP::AudioMediaDescription> description)
    {
        std::lock_guard guard(snapshotLock);
        snapshotHasAudio = hasAudio;
        if (description)
            snapshotAudioDescription = std::move(description);
    }

    void fail(std::string sentence)
    {
        clearPending();
        inbound.close();
        set(State::failed(std::move(sentence)));
    }

    void clearPending()
    {
        pending.reset();
        handshakeTimer.cancel();
    }

    void begin(RTSPInbound::Sinks sinks, OnState stateSink)
    {
        onState = std::move(stateSink);
        // The drain is posted from the connection's thread, which never holds the core: the
        // connection goes first when the core ends, and no arrival comes after.
        inbound.open(std::move(sinks), {[this](const RTSPReply& reply) { received(reply); }, [this] { failOverflow(); },
                                        [this, weak = weak_from_this()] {
                                            return executor.post([weak] {
                                                if (const auto core = weak.lock())
                                                    core->inbound.drain();
                                            });
                                        }});
        set(State::connecting());
        // Checked before anything else: these characters would end the request line early and
        // let the address write headers of its own.
        if (!ASCIIText::isSafeToken(url))
            return fail(kUnsafeAddress);
        const auto address = RTSPAddress::parse(url);
        if (!address)
            return fail(kInvalidAddress);
        if (!address->hasValidPort())
            return fail(kInvalidPort);
        host = address->host;
        connect(address->host, static_cast<std::uint16_t>(address->portOrDefault()));
    }

    void connect(const std::string& host, std::uint16_t port)
    {
        try {
            connection->connect(host, port, kConnectTimeoutSeconds,
                               {weak_from_this(), {}, [this] { failOverflow(); },
                                [this](const std::optional<std::string>& reason) { inboundEnded(reason); },
                                [this](std::span<const std::uint8_t> bytes) { inbound.arrived(bytes); }});
        } catch (const PalomirSocketError& error) {
            return fail(kUnreachable + error.description());
        }
        send({Step::options, "OPTIONS", url, {}, false});
    }

    void received(const RTSPReply& reply)
    {
        if (isReading())
            handle(reply);
    }

    // Bytes matter while the handshake runs and while playing; after a failure nothing reads.
    bool isReading() const
    {
        return state.kind == State::Kind::connecting || state.kind == State::Kind::playing;
    }

    void failOverflow()
    {
        closeConnection();
        fail(kOverflow);
    }

    void inboundEnded(const std::optional<std::string>& reason)
    {
        if (pending)
            return requestGone();
        if (state.kind == State::Kind::playing)
            fail(reason ? std::string(kStoppedSending) + ": " + *reason : std::string(kStoppedSending) + ".");
    }

    void closeConnection() { connection->close(); }

    std::optional<std::string> authorisationFor(std::string_view method, std::string_view requestURL)
    {
        if (!authorisation)
            return std::nullopt;
        return authorisation->value(method, requestURL);
    }

    void send(PendingRequest request)
    {
        if (!connection->isOpen())
            return requestGone(request.step);
        // A control address from the description may carry one too.
        request.url = RTSPAddress::withoutFragment(request.url);
        const auto authorisationValue = authorisationFor(request.method, request.url);
        if (authorisationValue && !ASCIIText::isOneLine(*authorisationValue))
            return fail(kUnusableReply);
        request.authorised = authorisationValue.has_value();
        const auto text = RTSPRequest::exchange(request.method, request.url, sequence, session, authorisationValue,
                                                request.headers);
        ++sequence;
        pending = std::move(request);
        if (!connection->send(text))
            return requestGone();
        handshakeTimer.start(replyTimeout, [weak = weak_from_this()] {
            if (auto core = weak.lock())
                core->fail(kNoAnswer);
        });
    }

    // After kBusyRetryDelay, on the same connection.
    void sendLater(PendingRequest request)
    {
        handshakeTimer.start(kBusyRetryDelay, [weak = weak_from_this(), request = std::move(request)] {
            if (auto core = weak.lock())
                core->send(request);
        });
    }

    void requestGone() { requestGone(pending ? pending->step : Step::options); }

    void requestGone(Step step)
    {
        clearPending();
        if (step == Step::setupAudio) // the stream goes on without sound
            return withoutAudio();
        fail(std::string(kStoppedAnswering) + kConnectionGone);
    }

    void handle(const RTSPReply& reply)
    {
        if (!pending) // answers to keep-alives, or stray ones: nothing waits for them
            return;
        auto request = std::move(*pending);
        clearPending();
        Trace::line(kTraceTag, request.method + " " + RTSPAddress::redacted(request.url)
                                   + (request.retried ? " retry -> " : " -> ") + std::to_string(reply.status));
        if (reply.status == kUnauthorised && credentials && !request.retried) {
            authorisation = HTTPAuthorisation::answering(reply.challenges, *credentials);
            Trace::line(kTraceTag, request.method + " 401, WWW-Authenticate: " + reply.header("www-authenticate").value_or("none")
                                       + ", computed auth: " + (authorisation ? "true" : "false"));
            if (authorisation) {
                request.retried = true;
                return send(std::move(request));
            }
        }
        switch (request.step) {
        case Step::options:
            return send({Step::describe, "DESCRIBE", url, {{"Accept", "application/sdp"}}, false});
        case Step::describe:
            return described(reply, std::move(request));
        case Step::setupVideo:
            return videoSetUp(reply);
        case Step::setupAudio:
            return audioSetUp(reply);
        case Step::play:
            return played(reply);
        }
    }

    void described(const RTSPReply& reply, PendingRequest request)
    {
        if (reply.status == kServiceUnavailable && busyRetries < kBusyRetries) {
            ++busyRetries;
            return sendLater(std::move(request));
        }
        if (reply.status == kUnauthorised && request.authorised)
            return fail(kRefusedLogIn);
        if (reply.status == kNotFound && !reply.body)
            return fail(kNoStream);
        if (!reply.body)
            return fail(kNoDescription);
        auto description = RTSP::parseSDP(*reply.body, reply.header("content-base").value_or(url));
        for (const auto& sentence : description.ignored)
            PalomirDiagnostics::note("rtsp " + traceName + ": " + sentence);
        if (!description.video)
            return fail(kNoVideo);
        if (!isUsableControl(description.video->control))
            return fail(kUnusableControl);
        const auto& video = *description.video;
        describedVideo.emplace(video.codec, video.clockRate, video.parameterSets);
        describedAudio = description.audio;
        if (describedAudio && !isUsableControl(describedAudio->control))
            describedAudio.reset();
        send({Step::setupVideo, "SETUP", video.control, {{"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}}, false});
    }

    // A request URL of this camera that cannot break the request line.
    bool isUsableControl(const std::string& control) const
    {
        const auto address = RTSPAddress::parse(control);
        return ASCIIText::isSafeToken(control) && address
            && ASCIIText::lowercased(address->host) == ASCIIText::lowercased(host);
    }

    void videoSetUp(const RTSPReply& reply)
    {
        if (reply.status == kServiceUnavailable)
            return fail(kStreamingOff);
        if (reply.status != kOK)
            return fail(kRefused + std::to_string(reply.status) + ").");
        const auto value = reply.header("session");
        auto id = value ? RTSPReply::sessionID(*value) : std::nullopt;
        if (id && !ASCIIText::isOneLine(*id))
            return fail(kUnusableReply);
        session = std::move(id);
        const auto transport = reply.header("transport");
        inbound.setVideo(std::move(*describedVideo), transport ? RTSPReply::interleavedChannel(*transport).value_or(0) : 0);
        describedVideo.reset();
        if (!describedAudio)
            return sendPlay();
        inbound.setAudio(RTPAudioDepacketiser(*describedAudio));
        send({Step::setupAudio, "SETUP", describedAudio->control, {{"Transport", "RTP/AVP/TCP;unicast;interleaved=2-3"}}, false});
    }

    void audioSetUp(const RTSPReply& reply)
    {
        const auto transport = reply.header("transport");
        const auto channel = transport ? RTSPReply::interleavedChannel(*transport) : std::nullopt;
        if (reply.status != kOK || !channel)
            return withoutAudio();
        inbound.setAudioChannel(*channel);
        publishAudio(true, describedAudio);
        sendPlay();
    }

    void withoutAudio()
    {
        inbound.withoutAudio();
        sendPlay();
    }

    void sendPlay() { send({Step::play, "PLAY", url, {{"Range", "npt=0.000-"}}, false}); }

    void played(const RTSPReply& reply)
    {
        if (reply.status != kOK)
            return fail(kWouldNotStart + std::to_string(reply.status) + ").");
        set(State::playing());
        inbound.play();
        startKeepAlive();
    }

    void startKeepAlive()
    {
        keepAliveTimer.start(keepAliveInterval, [weak = weak_from_this()] {
            if (auto core = weak.lock())
                core->ping();
        });
    }

    void ping()
    {
        if (state.kind != State::Kind::playing)
            return;
        startKeepAlive();
        if (!connection->isOpen() || !session)
            return;
        connection->send(RTSPRequest::keepAlive(url, sequence, *session, authorisationFor("GET_PARAMETER", url)));
        ++sequence;
    }

    void stop()
    {
        keepAliveTimer.cancel();
        clearPending();
        if (session && connection->isOpen())
            connection->send(RTSPRequest::teardown(url, sequence, *session));
        closeConnection();
        inbound.close();
        session.reset();
        describedVideo.reset();
        publishAudio(false, std::nullopt);
        set(State::idle());
    }
};

RTSPClient::RTSPClient(std::string url, std::optional<Credentials> credentials)
    : RTSPClient(std::move(url), std::move(credentials), Options {})
{
}

RTSPClient::RTSPClient(std::string url, std::optional<Credentials> credentials, Options options)
    : core_(std::make_shared<Core>(std::move(url), std::move(credentials), options))
{
}

RTSPClient::~RTSPClient()
{
    // The owner is going away: its sinks may already be gone, so none hears this stop.
    core_->run([core = core_] {
        core->inbound.forgetSinks();
        core->onState = nullptr;
        core->stop();
    });
}

void RTSPClient::start(OnFrame onFrame, OnAudio onAudio, OnState onState)
{
    core_->executor.post([core = core_, onFrame = std::move(onFrame), onAudio = std::move(onAudio),
                          onState = std::move(onState)]() mutable {
        if (core->state.kind != State::Kind::idle)
            return;
        core->begin({std::move(onFrame), {}, std::move(onAudio)}, std::move(onState));
    });
}

void RTSPClient::startEncoded(OnEncodedFrame onEncodedFrame, OnAudio onAudio, OnState onState)
{
    core_->executor.post([core = core_, onEncodedFrame = std::move(onEncodedFrame), onAudio = std::move(onAudio),
                          onState = std::move(onState)]() mutable {
        if (core->state.kind != State::Kind::idle)
            return;
        core->begin({{}, std::move(onEncodedFrame), std::move(onAudio)}, std::move(onState));
    });
}

void RTSPClient::stop()
{
    core_->run([core = core_] { core->stop(); });
}

RTSPClient::State RTSPClient::state() const
{
    std::lock_guard guard(core_->snapshotLock);
    return core_->snapshotState;
}

std::int64_t RTSPClient::framesDecoded() const
{
    return core_->inbound.framesDelivered();
}

bool RTSPClient::hasAudio() const
{
    std::lock_guard guard(core_->snapshotLock);
    return core_->snapshotHasAudio;
}

std::optional<RTSP::AudioMediaDescription> RTSPClient::audioDescription() const
{
    std::lock_guard guard(core_->snapshotLock);
    return core_->snapshotAudioDescription;
}

bool RTSPClient::probe(const std::string& url, const std::optional<Credentials>& credentials,
                       std::chrono::milliseconds timeout)
{
    const auto name = RTSPAddress::redacted(url);
    RTSPClient client(url, credentials);
    client.startEncoded([](const RTPVideoDepacketiser::EncodedFrame&) {}, {}, [name](const State& state) {
        Trace::line(kProbeTraceTag, name + ": " + state.description());
    });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto state = client.state();
        if (state.kind == State::Kind::playing || state.kind == State::Kind::failed) {
            client.stop();
            return state.kind == State::Kind::playing;
        }
        std::this_thread::sleep_for(kProbePollInterval);
    }
    Trace::line(kProbeTraceTag, name + ": timed out waiting");
    client.stop();
    return false;
}

} // namespace palomir
