/*
 * Runs one publishing attempt at a time as a state machine on a serial executor. The public
 * methods wrap their work in jobs for Core, which holds the connection, the chunk reader and the
 * protocol state. Core::start() connects and sends C0C1; from then on receive() drives the
 * exchange, first through answerHandshake(), then through drainMessages(), whose command handlers
 * send the next request until the server confirms publishing. Only then does sendMedia() let audio
 * and video through. Failures, timeouts and socket closes report through set(), which also updates
 * the snapshot that state() reads from other threads.
 */
#include "Media/RTMPPublisher.h"

#include "Media/RTMP.h"
#include "Media/RTMPChunkReader.h"
#include "Media/RTSPAddress.h"
#include "Net/ExecutorTCPConnection.h"
#include "Net/PalomirSocketError.h"
#include "Support/ASCIIText.h"
#include "Support/PostWeak.h"
#include "Support/SecureRandom.h"
#include "Support/SerialExecutor.h"
#include "Support/Trace.h"
#include "Support/UTF8.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace palomir {

namespace {

constexpr std::string_view kTraceTag = "[rtmp] ";

constexpr const char* kInvalidAddress = "That is not a valid RTMP address.";
constexpr const char* kUnreachable = "Could not reach the streaming server: ";
constexpr const char* kClosedDuringHandshake = "The streaming server closed the connection during the handshake.";
constexpr const char* kGoneDuringHandshake = "The connection went away during the handshake.";
constexpr const char* kTooLarge = "The streaming server sent an implausibly large message.";
constexpr const char* kUnreadable = "The streaming server sent a message Palomir could not read.";
constexpr const char* kFlooded = "The streaming server sent more than Palomir could read, so the stream was stopped.";
constexpr const char* kRejected = "The streaming server rejected the connection. Check the address and stream key.";
// No full stop here, because refusal() appends the server's code or ends the sentence itself.
constexpr const char* kRefused = "The streaming server refused the stream";
constexpr const char* kCheckKey = "Check the address and stream key.";
constexpr const char* kNoAnswer = "The streaming server did not answer in time.";
constexpr const char* kStopped = "The stream stopped: ";
constexpr const char* kClosed = "The streaming server closed the connection.";

constexpr std::string_view kPublishStart = "NetStream.Publish.Start";
constexpr std::string_view kErrorLevel = "error";

// S0, S1 and S2.
constexpr std::size_t kServerHandshakeBytes = 1 + 2 * RTMP::handshakeSize;
// C1 opens with a four-byte time and four zero bytes; the rest is random filler.
constexpr std::size_t kRandomBytes = RTMP::handshakeSize - 8;
constexpr double kCreateStreamTransaction = 4;

// Advances from none to done within one attempt; stop() alone sets it back to none.
enum class Handshake { none, sentC0C1, done };

RTMP::Bytes body(std::initializer_list<std::uint8_t> head, std::span<const std::uint8_t> data)
{
    RTMP::Bytes out(head);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The code is cut to its limit before the UTF-8 repair, since the cut can fall inside a multi-byte
// character. NetStream.Publish.BadName, for example, appears in parentheses between the refusal
// and the advice to check the key.
std::string refusal(const std::string& code)
{
    if (code.empty())
        return std::string(kRefused) + ". " + kCheckKey;
    return std::string(kRefused) + " (" + UTF8::repaired(std::string_view(code).substr(0, RTMPPublisher::kMaxQuotedCode))
           + "). " + kCheckKey;
}

} // namespace

std::optional<RTMPPublisher::Destination::Address> RTMPPublisher::Destination::parsed() const
{
    const auto colon = url.find(':');
    const auto scheme = ASCIIText::lowercased(std::string_view(url).substr(0, colon));
    if (colon == std::string::npos || (scheme != "rtmp" && scheme != "rtmpt"))
        return std::nullopt;
    const auto authority = RTSPAddress::parse(url);
    if (!authority)
        return std::nullopt;
    const auto port = authority->port.value_or(kDefaultPort);
    if (port < 1 || port > 65535)
        return std::nullopt;
    auto pathStart = url.find_first_of("/?#", colon + 3);
    std::string path;
    if (pathStart != std::string::npos) {
        const auto pathEnd = url.find_first_of("?#", pathStart);
        path = url.substr(pathStart, pathEnd == std::string::npos ? std::string::npos : pathEnd - pathStart);
    }
    if (path.starts_with('/'))
        path.erase(0, 1);
    return Address {authority->host, static_cast<std::uint16_t>(port), path};
}

std::string RTMPPublisher::State::description() const
{
    switch (kind) {
    case Kind::failed:
        return "failed(\"" + message + "\")";
    case Kind::idle:
        return "idle";
    case Kind::connecting:
        return "connecting";
    case Kind::publishing:
        return "publishing";
    }
    return "idle";
}

struct RTMPPublisher::Core : std::enable_shared_from_this<RTMPPublisher::Core> {
    explicit Core(std::chrono::milliseconds answerTimeout)
        : answerTimeout(answerTimeout), executor("Palomir RTMP publisher")
    {
    }

    const std::chrono::milliseconds answerTimeout;

    // Readable from any thread.
    mutable std::mutex snapshotLock;
    State snapshotState;

    // Executor only from here on.
    State state;
    OnState onState;
    std::optional<Destination> destination;
    std::string traceName; // host:port only: the path may hold a stream key
    // Counts handshake bytes too and wraps at 32 bits; acknowledgeIfDue() works with the
    // difference from acknowledgedAt, which survives the wrap.
    std::uint32_t receivedBytes = 0;
    std::uint32_t acknowledgedAt = 0;
    std::uint32_t windowSize = kDefaultWindowSize;
    std::uint32_t outgoingChunkSize = RTMP::defaultChunkSize;
    std::uint32_t streamID = 0;
    // Marks which answer handleResult() expects: 1 for connect, then kCreateStreamTransaction. It
    // is not a counter for outgoing commands.
    double transaction = 1;
    RTMP::Bytes handshakeBytes;
    RTMPChunkReader reader;
    Handshake handshakeState = Handshake::none;
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
    bool readyForMedia = false;
    std::jthread watchdog;

    // Destroyed right after the client and before the other fields, so no job outlives the fields
    // it uses.
    SerialExecutor executor;
    // Last: it goes first, so its socket threads have stopped before the executor goes.
    ExecutorTCPConnection client {"rtmp", executor, kMaxInboundBytes};

    // Gives back the job's result, or refused when the executor throws instead. The second
    // parameter takes its type from the job, so a plain false fits a bool job.
    template <typename Fn>
    auto run(Fn job, decltype(job()) refused)
    {
        try {
            return executor.perform(std::move(job));
        } catch (const std::exception&) {
            return refused; // the executor is shutting down
        }
    }

    // The snapshot is updated before the callback runs, so a callback that asks state() sees the
    // new value. The lock is released by then as well; holding it would deadlock such a callback,
    // as the mutex is not recursive.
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

    // Repeating the same sentence reports nothing, while a different sentence replaces the earlier
    // failure.
    void setFailed(const std::string& sentence)
    {
        if (state != State::failed(sentence))
            set(State::failed(sentence));
    }

    // The connection is closed before the failure is reported, so the callback hears of it when
    // nothing more can be sent. The reader and handshake bytes are left for the stop() that opens
    // the next start().
    void fail(const std::string& sentence)
    {
        readyForMedia = false;
        stopWatchdog();
        closeClient();
        setFailed(sentence);
    }

    void start(const Destination& next, OnState callback)
    {
        // Runs while the previous callback is still installed, so the earlier listener hears idle
        // and the new one begins with connecting. An invalid address is therefore reported as
        // connecting, then failed.
        stop();
        destination = next;
        onState = std::move(callback);
        const auto address = next.parsed();
        traceName = address ? address->host + ":" + std::to_string(address->port) : "(no address)";
        if (state != State::connecting())
            set(State::connecting());
        if (!address)
            return fail(kInvalidAddress);
        receivedBytes = acknowledgedAt = 0;
        streamID = 0;
        transaction = 1;
        readyForMedia = false;
        outgoingChunkSize = RTMP::defaultChunkSize;
        startedAt = std::chrono::steady_clock::now();
        try {
            // The callbacks capture a bare this: a shared pointer stored inside Core's own
            // connection would keep Core alive forever.
            client.connect(address->host, address->port, kConnectTimeoutSeconds,
                           {weak_from_this(), [this](const RTMP::Bytes& bytes) { receive(bytes); },
                            [this] { fail(kFlooded); },
                            [this](const std::optional<std::string>& reason) { socketClosed(reason); }});
        } catch (const PalomirSocketError& error) {
            return fail(kUnreachable + error.description());
        }
        std::array<std::uint8_t, kRandomBytes> random {};
        SecureRandom::fill(random);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
        if (!client.send(RTMP::handshakeC0C1(static_cast<std::uint32_t>(elapsed.count()), random)))
            return fail(kClosedDuringHandshake);
        handshakeState = Handshake::sentC0C1;
        // Started after the connect, which has its own limit, so a slow connect does not use up
        // the server's time to answer.
        startWatchdog();
    }

    void receive(const RTMP::Bytes& bytes)
    {
        receivedBytes += static_cast<std::uint32_t>(bytes.size());
        if (handshakeState == Handshake::done) {
            reader.append(bytes);
            drainMessages();
        } else {
            handshakeBytes.insert(handshakeBytes.end(), bytes.begin(), bytes.end());
            // S0, S1 and S2 may come in several reads, so nothing is answered until all of them
            // are here. With the protocol's 1536-byte handshake size that is 1 + 2 * 1536 = 3073
            // bytes.
            if (handshakeState == Handshake::none || handshakeBytes.size() < kServerHandshakeBytes)
                return;
            if (!answerHandshake())
                return;
        }
        acknowledgeIfDue();
    }

    bool answerHandshake()
    {
        if (handshakeBytes[0] != RTMP::version) {
            fail("The server answered with RTMP version " + std::to_string(handshakeBytes[0]) + ", which Palomir does not speak.");
            return false;
        }
        // This is a view into handshakeBytes, so C2 must be built from it before the buffer is
        // released below.
        const auto s1 = std::span<const std::uint8_t>(handshakeBytes).subspan(1, RTMP::handshakeSize);
        if (!client.isOpen()) {
            fail(kGoneDuringHandshake);
            return false;
        }
        if (!client.send(RTMP::handshakeC2(s1))) {
            fail(kClosedDuringHandshake);
            return false;
        }
        handshakeState = Handshake::done;
        // The same read can already hold the first chunks after S2. They go to the reader, as
        // nothing would deliver them again.
        reader.append(std::span<const std::uint8_t>(handshakeBytes).subspan(kServerHandshakeBytes));
        // Swapping with an empty buffer gives the memory back, which clear() need not do.
        RTMP::Bytes().swap(handshakeBytes);
        beginConnect();
        drainMessages();
        return client.isOpen();
    }

    void acknowledgeIfDue()
    {
        // Unsigned subtraction keeps the distance right across the wrap: with acknowledgedAt at
        // 4,294,967,000 and receivedBytes wrapped to 704, it is 1000.
        if (!client.isOpen() || receivedBytes - acknowledgedAt < windowSize)
            return;
        acknowledgedAt = receivedBytes;
        client.send(RTMP::acknowledgement(receivedBytes));
    }

    void beginConnect()
    {
        if (!client.isOpen() || !destination)
            return;
        const auto address = destination->parsed();
        if (!address)
            return;
        client.send(RTMP::windowAcknowledgementSize(windowSize));
        client.send(RTMP::setChunkSize(RTMP::preferredChunkSize));
        // The server cuts by the new size as soon as it has read the message above, so the field
        // must change before connect is split into chunks. Otherwise the server would take chunk
        // headers for payload, or the reverse.
        outgoingChunkSize = RTMP::preferredChunkSize;
        client.send(RTMP::connectCommand(address->app, destination->url, outgoingChunkSize));
    }

    void drainMessages()
    {
        // Checked on each pass because a command handler may have failed the attempt and closed
        // the connection; messages still buffered are then left unread.
        while (client.isOpen()) {
            auto message = reader.next();
            if (!message) {
                if (const auto error = reader.error())
                    fail(*error == RTMPChunkReader::Error::tooLarge ? kTooLarge : kUnreadable);
                return;
            }
            const auto type = RTMP::messageType(message->type);
            if (type == RTMP::MessageType::windowAcknowledgementSize && message->payload.size() >= 4) {
                const auto& p = message->payload;
                // The casts keep the shifts unsigned, since a first byte of 0x80 or more would not
                // fit a signed int. Example: 00 26 25 A0 gives 2,500,000.
                const std::uint32_t size = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
                windowSize = std::max<std::uint32_t>(size, 1);
            } else if (type == RTMP::MessageType::amf0Command) {
                handleCommand(message->payload);
            }
        }
    }

    void handleCommand(const RTMP::Bytes& payload)
    {
        const auto command = RTMP::parseCommand(payload);
        if (!command)
            return;
        if (command->name == "_result")
            return handleResult(*command);
        if (command->name == "onStatus")
            return handleStatus(payload);
        if (command->name == "_error")
            return fail(kRejected);
    }

    // Results are told apart by progress, not by the transaction number they carry. The first one
    // while connecting counts as the answer to connect and triggers three commands at once; a
    // later one with a usable stream id triggers publish. Once streamID is set, further results
    // are ignored, so publish goes out once per attempt.
    void handleResult(const RTMP::Command& command)
    {
        if (streamID != 0)
            return;
        if (state == State::connecting() && transaction == 1) {
            transaction = kCreateStreamTransaction;
            if (!client.isOpen() || !destination)
                return;
            const auto key = RTMP::AMF0Value::string(destination->streamKey);
            client.send(RTMP::command("releaseStream", 2, {RTMP::AMF0Value::null(), key}, RTMP::ChunkStream::command, 0, outgoingChunkSize));
            client.send(RTMP::command("FCPublish", 3, {RTMP::AMF0Value::null(), key}, RTMP::ChunkStream::command, 0, outgoingChunkSize));
            client.send(RTMP::command("createStream", kCreateStreamTransaction, {RTMP::AMF0Value::null()}, RTMP::ChunkStream::command, 0, outgoingChunkSize));
            return;
        }
        // The answer to createStream: the new stream's id, which must fit the 32-bit field.
        if (command.values.empty() || !(command.values.front() >= 1) || command.values.front() >= 4'294'967'296.0)
            return;
        streamID = static_cast<std::uint32_t>(command.values.front());
        if (!client.isOpen() || !destination)
            return;
        client.send(RTMP::command("publish", 5,
                                   {RTMP::AMF0Value::null(), RTMP::AMF0Value::string(destination->streamKey), RTMP::AMF0Value::string("live")},
                                   RTMP::ChunkStream::command, streamID, outgoingChunkSize));
    }

    // Only the server's word that publishing started counts; an error refuses the stream.
    void handleStatus(const RTMP::Bytes& payload)
    {
        const auto status = RTMP::parseStatus(payload);
        if (!status)
            return;
        // Tested before readyForMedia, so an error status also ends a stream that is already
        // publishing.
        if (status->level == kErrorLevel)
            return fail(refusal(status->code));
        // Other status codes and a repeated start message change nothing.
        if (status->code != kPublishStart || readyForMedia)
            return;
        readyForMedia = true;
        stopWatchdog();
        if (state != State::publishing())
            set(State::publishing());
    }

    // After what the server said before it closed, e.g. why it refused.
    void socketClosed(const std::optional<std::string>& reason)
    {
        readyForMedia = false;
        stopWatchdog();
        closeClient();
        // Idle means stop() has already finished this attempt, so a late close is not reported as
        // a failure.
        if (state == State::idle())
            return;
        if (reason)
            return setFailed(kStopped + *reason);
        // A close without a reason keeps an earlier failure's sentence, such as a refusal naming
        // the server's code, which tells the user more than this general one.
        if (state.kind != State::Kind::failed)
            set(State::failed(kClosed));
    }

    void startWatchdog()
    {
        stopWatchdog();
        // The thread holds a weak pointer and copies of what it needs, so waiting out the limit
        // does not keep Core alive.
        watchdog = std::jthread([weak = weak_from_this(), connection = client.generation(),
                                 limit = answerTimeout](std::stop_token stop) {
            std::mutex lock;
            std::condition_variable_any wake;
            std::unique_lock guard(lock);
            // The predicate is always false, so a spurious wake-up goes back to waiting and just
            // the limit or a stop request ends it. The mutex is local because it guards no data;
            // the wait merely needs a lock.
            wake.wait_for(guard, stop, limit, [] { return false; });
            if (stop.stop_requested())
                return;
            if (auto core = weak.lock())
                postWeak(core->executor, weak, [connection](Core& self) { self.answerTimedOut(connection); });
        });
    }

    // Joined from the executor: the watchdog only ever posts to it, never waits on it.
    void stopWatchdog()
    {
        if (!watchdog.joinable())
            return;
        watchdog.request_stop();
        watchdog.join();
    }

    // A timeout may already be queued when the server confirms, the attempt fails or a new one
    // begins. Comparing the generation taken at the watchdog's start, together with the state,
    // lets such a late job do nothing.
    void answerTimedOut(std::uint64_t connection)
    {
        if (connection == client.generation() && !readyForMedia && state == State::connecting())
            fail(kNoAnswer);
    }

    void closeClient() { client.close(); }

    void stop()
    {
        readyForMedia = false;
        stopWatchdog();
        // Has to come before the close and before streamID is reset, as it needs both the open
        // connection and the id.
        if (client.isOpen() && state == State::publishing() && streamID != 0)
            client.send(RTMP::command("deleteStream", 0, {RTMP::AMF0Value::null(), RTMP::AMF0Value::number(streamID)},
                                       RTMP::ChunkStream::command, 0, outgoingChunkSize));
        closeClient();
        RTMP::Bytes().swap(handshakeBytes);
        // A fresh reader drops half-gathered messages, returns to the default chunk size and
        // clears any error, after which the old one would never read again.
        reader = RTMPChunkReader();
        streamID = 0;
        handshakeState = Handshake::none;
        if (state != State::idle())
            set(State::idle());
    }

    // False means nothing was handed to the connection or its send failed; media is not kept for
    // later, so the caller decides whether to drop or repeat it.
    bool sendMedia(RTMP::MessageType type, RTMP::ChunkStream stream, const RTMP::Bytes& message, std::uint32_t timestamp)
    {
        if (!readyForMedia || !client.isOpen())
            return false;
        return client.send(RTMP::chunk(message, type, stream, streamID, timestamp, outgoingChunkSize));
    }
};

RTMPPublisher::RTMPPublisher(std::chrono::milliseconds answerTimeout)
    : core_(std::make_shared<Core>(answerTimeout))
{
}

RTMPPublisher::~RTMPPublisher()
{
    // The owner is going away: its callback may already be gone, so it hears nothing of this stop.
    core_->run([core = core_] {
        // Cleared inside the job, because onState belongs to the executor and could be in use
        // there at this moment.
        core->onState = nullptr;
        core->stop();
        return true;
    }, false);
}

void RTMPPublisher::start(const Destination& destination, OnState onState)
{
    // The job holds its own reference to Core and its own copy of the destination, so it depends
    // on nothing the caller owns. It is mutable so that the callback can be moved on.
    core_->run([core = core_, destination, onState = std::move(onState)]() mutable {
        core->start(destination, std::move(onState));
        return true;
    }, false);
}

void RTMPPublisher::stop()
{
    core_->run([core = core_] {
        core->stop();
        return true;
    }, false);
}

RTMPPublisher::State RTMPPublisher::state() const
{
    // Takes the lock rather than the executor, so it answers even while start() occupies the
    // executor with a slow connect.
    std::lock_guard guard(core_->snapshotLock);
    return core_->snapshotState;
}

bool RTMPPublisher::isPublishing() const
{
    return state() == State::publishing();
}

bool RTMPPublisher::send(std::span<const std::uint8_t> video, std::uint32_t timestampMilliseconds, bool isKeyframe)
{
    // The frame is copied behind its tag bytes before the job is made, so the caller's span need
    // not outlive the call. The first byte combines frame kind and codec: 0x17 for a key frame,
    // 0x27 for others, both H.264. The 1 marks picture data, and the three zeros are a composition
    // offset of 0, meaning frames are shown in the order they are sent.
    return core_->run([core = core_, message = body({static_cast<std::uint8_t>(isKeyframe ? 0x17 : 0x27), 0x01, 0, 0, 0}, video),
                       timestampMilliseconds] {
        return core->sendMedia(RTMP::MessageType::video, RTMP::ChunkStream::video, message, timestampMilliseconds);
    }, false);
}

bool RTMPPublisher::sendVideoHeader(std::span<const std::uint8_t> configuration)
{
    // A 0 in the second byte marks the decoder configuration, which a player needs before it can
    // decode pictures; it goes out at timestamp 0.
    return core_->run([core = core_, message = body({0x17, 0x00, 0, 0, 0}, configuration)] {
        return core->sendMedia(RTMP::MessageType::video, RTMP::ChunkStream::video, message, 0);
    }, false);
}

bool RTMPPublisher::send(std::span<const std::uint8_t> audio, std::uint32_t timestampMilliseconds)
{
    // Two tag bytes precede the frame, the second being 1 for raw AAC, so a 200-byte frame becomes
    // a 202-byte message.
    return core_->run([core = core_, message = body({0xAF, 0x01}, audio), timestampMilliseconds] {
        return core->sendMedia(RTMP::MessageType::audio, RTMP::ChunkStream::audio, message, timestampMilliseconds);
    }, false);
}

bool RTMPPublisher::sendAudioHeader(std::span<const std::uint8_t> configuration)
{
    return core_->run([core = core_, message = body({0xAF, 0x00}, configuration)] {
        return core->sendMedia(RTMP::MessageType::audio, RTMP::ChunkStream::audio, message, 0);
    }, false);
}

} // namespace palomir
