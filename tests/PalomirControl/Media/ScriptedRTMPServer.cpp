/*
 * Plays an RTMP server on a background thread and records what a publishing client sends. For each
 * connection it performs the handshake, then feeds received bytes to a chunk reader, stores each
 * completed message and answers connect, createStream and publish as the behaviour settings say.
 * Tests watch progress through getters that copy the shared state under one mutex. Messages
 * accumulate over connections, while the sent-byte count and the closed flag start afresh with
 * each one.
 */
#include "ScriptedRTMPServer.h"

#include "TestSupport/NetTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace palomir::test {

namespace {

constexpr int kPollMillis = 20;
// C0 is a single version byte and C1 one handshake block; they are read together.
constexpr std::size_t kC0C1Bytes = 1 + RTMP::handshakeSize;
// This server announces no chunk size of its own, so its messages must be cut at the protocol
// default.
constexpr std::uint32_t kServerChunkSize = RTMP::defaultChunkSize;

using RTMP::AMF0Value;

// Message stream 0 carries replies about the connection itself; publish status passes the client's
// stream instead.
RTMP::Bytes serverCommand(const std::string& name, double transaction, const std::vector<AMF0Value>& arguments,
                          std::uint32_t messageStream = 0)
{
    return RTMP::command(name, transaction, arguments, RTMP::ChunkStream::command, messageStream, kServerChunkSize);
}

// What a typical server answers to connect: well over one 128-byte chunk.
RTMP::Bytes connectAnswer()
{
    // The transaction is fixed at 1, the number RTMP gives to connect. The length forces the
    // client to join continuation chunks.
    return serverCommand("_result", 1,
                         {AMF0Value::object({{"fmsVer", AMF0Value::string("FMS/3,0,1,123")},
                                             {"capabilities", AMF0Value::number(31)}}),
                          AMF0Value::object({{"level", AMF0Value::string("status")},
                                             {"code", AMF0Value::string("NetConnection.Connect.Success")},
                                             {"description", AMF0Value::string("Connection succeeded.")},
                                             {"objectEncoding", AMF0Value::number(0)}})});
}

RTMP::Bytes status(const std::string& level, const std::string& code, std::uint32_t messageStream)
{
    // Transaction 0 marks a message that expects no reply. The null stands where the command
    // object would be, and the details follow as the second argument.
    return serverCommand("onStatus", 0,
                         {AMF0Value::null(), AMF0Value::object({{"level", AMF0Value::string(level)},
                                                                {"code", AMF0Value::string(code)},
                                                                {"description", AMF0Value::string("As the script says.")}})},
                         messageStream);
}

// Reads exactly `count` bytes unless the peer ends or the server stops.
bool readExactly(int fd, RTMP::Bytes& out, std::size_t count, const std::function<bool()>& stopping)
{
    // The buffer gets its full size first, so after a false return its tail may still be zeros and
    // must not be used.
    out.resize(count);
    std::size_t got = 0;
    while (got < count) {
        if (stopping())
            return false;
        pollfd entry {fd, POLLIN, 0};
        if (::poll(&entry, 1, kPollMillis) <= 0)
            continue;
        // Asks only for what is still missing, so bytes sent early for the next step stay in the
        // socket.
        const auto n = ::recv(fd, out.data() + got, count - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

ScriptedRTMPServer::ScriptedRTMPServer(RTMPServerBehaviour behaviour) : behaviour_(std::move(behaviour))
{
    // The thread polls the listener from its first pass, so the socket and port are prepared
    // before it starts.
    listener_ = test::listeningTCP();
    port_ = test::localPort(listener_.get());
    thread_ = std::thread([this] { serve(); });
}

ScriptedRTMPServer::~ScriptedRTMPServer()
{
    {
        // Scoped so that the lock is free during the join; stopping() needs it before the thread
        // can finish.
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    thread_.join();
}

std::string ScriptedRTMPServer::url(const std::string& path) const
{
    return "rtmp://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedMessage> ScriptedRTMPServer::messages() const
{
    std::lock_guard guard(lock_);
    return messages_;
}

// Messages without a decoded command name, such as media or control messages, are left out.
std::vector<std::string> ScriptedRTMPServer::commands() const
{
    std::vector<std::string> names;
    for (const auto& received : messages())
        if (!received.command.empty())
            names.push_back(received.command);
    return names;
}

// Empty until a client has sent its first handshake bytes. The version byte comes first, so C1
// starts at index 1.
RTMP::Bytes ScriptedRTMPServer::c0c1() const
{
    std::lock_guard guard(lock_);
    return c0c1_;
}

RTMP::Bytes ScriptedRTMPServer::s1() const
{
    std::lock_guard guard(lock_);
    return s1_;
}

RTMP::Bytes ScriptedRTMPServer::c2() const
{
    std::lock_guard guard(lock_);
    return c2_;
}

// The value the chunk reader held when the latest message was recorded.
std::uint32_t ScriptedRTMPServer::clientChunkSize() const
{
    std::lock_guard guard(lock_);
    return clientChunkSize_;
}

std::uint64_t ScriptedRTMPServer::bytesSent() const
{
    std::lock_guard guard(lock_);
    return bytesSent_;
}

int ScriptedRTMPServer::connections() const
{
    std::lock_guard guard(lock_);
    return connections_;
}

// Set when reading fails or ends after the handshake. A client that leaves during the handshake
// does not set it.
bool ScriptedRTMPServer::clientClosed() const
{
    std::lock_guard guard(lock_);
    return clientClosed_;
}

bool ScriptedRTMPServer::waitFor(const std::function<bool(const ScriptedRTMPServer&)>& done,
                                 std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition runs without the lock because it calls the getters, which take it themselves.
    while (!done(*this)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Takes the lock, so it must not be called while the lock is held.
bool ScriptedRTMPServer::stopping() const
{
    std::lock_guard guard(lock_);
    return stopping_;
}

void ScriptedRTMPServer::serve()
{
    while (!stopping()) {
        pollfd entry {listener_.get(), POLLIN, 0};
        if (::poll(&entry, 1, kPollMillis) <= 0)
            continue;
        const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            // Clears the per-connection values before serving, so that a test does not see the
            // previous client's close or byte count.
            std::lock_guard guard(lock_);
            ++connections_;
            clientClosed_ = false;
            bytesSent_ = 0;
        }
        serveConnection(fd);
        ::close(fd);
    }
}

void ScriptedRTMPServer::serveConnection(int fd)
{
    if (!handshake(fd))
        return;
    // A new reader for each connection, because chunk sizes and partly received messages belong to
    // one connection.
    RTMPChunkReader reader;
    std::uint8_t chunk[4096];
    while (!stopping()) {
        pollfd entry {fd, POLLIN, 0};
        if (::poll(&entry, 1, kPollMillis) <= 0)
            continue;
        const auto got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            std::lock_guard guard(lock_);
            clientClosed_ = true;
            return;
        }
        reader.append(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(got)));
        // A single read may complete several messages or none, so the reader is drained before the
        // next receive.
        while (auto message = reader.next()) {
            ReceivedMessage received {std::move(*message), {}, {}};
            // Only AMF0 commands are decoded. One that does not parse is still recorded, with an
            // empty name, and gets no answer.
            if (received.message.type == static_cast<std::uint8_t>(RTMP::MessageType::amf0Command))
                if (const auto command = RTMP::parseCommand(received.message.payload)) {
                    received.command = command->name;
                    received.values = command->values;
                }
            {
                // Recorded before answering, so a test that sees the message cannot assume that
                // the reply has gone out.
                std::lock_guard guard(lock_);
                messages_.push_back(received);
                clientChunkSize_ = reader.chunkSize();
            }
            answer(fd, received);
        }
    }
}

bool ScriptedRTMPServer::handshake(int fd)
{
    RTMP::Bytes c0c1;
    const auto isStopping = [this] { return stopping(); };
    if (!readExactly(fd, c0c1, kC0C1Bytes, isStopping))
        return false;
    RTMP::Bytes s1(RTMP::handshakeSize);
    // A repeatable pattern that a test can compare with the client's C2: 3, 10, 17 and so on,
    // wrapping at 256, so index 37 gives 262 - 256 = 6.
    for (std::size_t i = 0; i < s1.size(); ++i)
        s1[i] = static_cast<std::uint8_t>(i * 7 + 3);
    {
        // Stored before the silent branch, so both blocks can be inspected even if the server
        // never answers.
        std::lock_guard guard(lock_);
        c0c1_ = c0c1;
        s1_ = s1;
    }
    if (!behaviour_.answerHandshake) {
        // Reads and drops everything until the client goes: a server that never answers.
        RTMP::Bytes ignored;
        while (readExactly(fd, ignored, 1, isStopping)) {
        }
        return false;
    }
    // The braces make a one-byte vector holding the version; parentheses would make it a length.
    // S1 follows, then S2, which echoes C1 without the leading C0 byte.
    RTMP::Bytes answer {behaviour_.version};
    answer.insert(answer.end(), s1.begin(), s1.end());
    answer.insert(answer.end(), c0c1.begin() + 1, c0c1.end());
    // Zero means one piece, and also keeps the loop step from being zero. With blocks of 1536
    // bytes the answer has 3073 bytes, so pieces of 1000 go out as 1000, 1000, 1000 and 73.
    const std::size_t piece = behaviour_.handshakePiece == 0 ? answer.size() : behaviour_.handshakePiece;
    for (std::size_t at = 0; at < answer.size(); at += piece) {
        send(fd, RTMP::Bytes(answer.begin() + static_cast<std::ptrdiff_t>(at),
                             answer.begin() + static_cast<std::ptrdiff_t>(std::min(answer.size(), at + piece))));
        // The pause makes it likely that the client receives the pieces in separate reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    RTMP::Bytes c2;
    // Reads exactly C2 and no more, because the client's first chunks may follow directly and
    // belong to the chunk reader.
    if (!readExactly(fd, c2, RTMP::handshakeSize, isStopping))
        return false;
    std::lock_guard guard(lock_);
    c2_ = c2;
    return true;
}

void ScriptedRTMPServer::answer(int fd, const ReceivedMessage& received)
{
    if (received.command == "connect") {
        // Goes out before the reply to connect, whether that is a success, a rejection or the huge
        // message.
        if (behaviour_.windowSize)
            send(fd, RTMP::windowAcknowledgementSize(*behaviour_.windowSize));
        if (behaviour_.rejectConnect)
            return send(fd, serverCommand("_error", 1, {AMF0Value::null(), AMF0Value::null()}));
        // A bare chunk header with no payload: chunk stream 3, timestamp 0, a length of 0x200000
        // or 2097152 bytes, type 20 and message stream 0. It tests how the client treats the
        // announced length.
        if (behaviour_.hugeMessage)
            return send(fd, RTMP::Bytes {0x03, 0, 0, 0, 0x20, 0, 0, 20, 0, 0, 0, 0});
        return send(fd, connectAnswer());
    }
    // The transaction is fixed at 4, not copied from the request, so the client must number its
    // createStream that way.
    if (received.command == "createStream")
        return send(fd, serverCommand("_result", 4, {AMF0Value::null(), AMF0Value::number(behaviour_.streamID)}));
    if (received.command == "publish") {
        // Ends only the sending side. The client sees the end of the stream, while the loop goes
        // on reading until the client closes.
        if (behaviour_.closeOnPublish) {
            ::shutdown(fd, SHUT_WR);
            return;
        }
        // Sent on the message stream that the publish command arrived on.
        send(fd, status(behaviour_.publishLevel, behaviour_.publishCode, received.message.messageStreamID));
    }
}

void ScriptedRTMPServer::send(int fd, const RTMP::Bytes& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        // A failed send leaves the count untouched, so bytesSent() includes only buffers that were
        // handed over whole.
        if (sent <= 0)
            return;
        at += static_cast<std::size_t>(sent);
    }
    // Taken only after sending, so a send that blocks on a slow client does not block the getters.
    std::lock_guard guard(lock_);
    bytesSent_ += bytes.size();
}

} // namespace palomir::test
