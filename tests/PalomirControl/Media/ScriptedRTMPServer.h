#pragma once

#include "Media/RTMPChunkReader.h"
#include "Support/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace palomir::test {

// How the scripted server answers; the defaults are a server that lets the publish start.
struct RTMPServerBehaviour {
    bool answerHandshake = true;
    std::uint8_t version = 3;
    std::size_t handshakePiece = 0; // S0, S1 and S2 in writes of this many bytes; 0: one write
    std::optional<std::uint32_t> windowSize; // a Window Acknowledgement Size before the connect answer
    bool rejectConnect = false;              // "_error" instead of the connect answer
    bool hugeMessage = false;                // a header announcing 2 MiB instead of the connect answer
    double streamID = 7;
    std::string publishLevel = "status";
    std::string publishCode = "NetStream.Publish.Start";
    bool closeOnPublish = false; // an orderly close instead of the publish answer
};

// One message the server read from the client.
struct ReceivedMessage {
    RTMPChunkReader::Message message;
    std::string command; // the command name of an AMF0 command, else empty
    std::vector<double> values;
};

// An RTMP server on 127.0.0.1 that reads what the client sends with the same chunk reader and
// answers as its behaviour says: the misbehaviours a real server will not show on demand. Its
// outgoing chunk size stays 128, so every longer answer arrives in several chunks. Serves one
// connection at a time.
class ScriptedRTMPServer {
public:
    explicit ScriptedRTMPServer(RTMPServerBehaviour behaviour = {});
    ~ScriptedRTMPServer();
    ScriptedRTMPServer(const ScriptedRTMPServer&) = delete;
    ScriptedRTMPServer& operator=(const ScriptedRTMPServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/live") const;

    std::vector<ReceivedMessage> messages() const;
    std::vector<std::string> commands() const;
    RTMP::Bytes c0c1() const;
    RTMP::Bytes s1() const;
    RTMP::Bytes c2() const;
    std::uint32_t clientChunkSize() const;
    std::uint64_t bytesSent() const;
    int connections() const;
    bool clientClosed() const;
    bool waitFor(const std::function<bool(const ScriptedRTMPServer&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(3)) const;

private:
    void serve();
    void serveConnection(int fd);
    bool handshake(int fd);
    void answer(int fd, const ReceivedMessage& received);
    void send(int fd, const RTMP::Bytes& bytes);
    bool stopping() const;

    const RTMPServerBehaviour behaviour_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    mutable std::mutex lock_;
    std::vector<ReceivedMessage> messages_;
    RTMP::Bytes c0c1_;
    RTMP::Bytes s1_;
    RTMP::Bytes c2_;
    std::uint32_t clientChunkSize_ = 0;
    std::uint64_t bytesSent_ = 0;
    int connections_ = 0;
    bool clientClosed_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace palomir::test
