/*
 * Runs a small RTSP server on a background thread so that tests can decide how the camera answers.
 * The thread accepts one connection at a time, cuts the incoming bytes into requests at the blank
 * line, records each request and then hands it to the script, which replies through the connection
 * object. Recorded requests, the connection count and the stop flag are shared with the test
 * thread under one mutex. The functions at the end build replies and a standard script whose
 * behaviour is set by switches.
 */
#include "ScriptedCamera.h"

#include "TestSupport/NetTestSupport.h"
#include "TestSupport/RTPFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace palomir::test {

namespace {

// Limits each wait for the socket, so the thread looks at the stop flag again after at most this
// long when nothing arrives.
constexpr int kPollMillis = 20;

std::string lowercased(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char above 127 may be.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Expects the text up to and including the blank line. That line has no colon, so the header step
// skips it.
CameraRequest parseRequest(const std::string& text)
{
    CameraRequest request;
    request.text = text;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        auto end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const auto line = text.substr(start, end - start);
        start = end + 2;
        if (first) {
            first = false;
            const auto space = line.find(' ');
            request.method = line.substr(0, space);
            const auto second = line.find(' ', space + 1);
            request.url = line.substr(space + 1, second - space - 1);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // A repeated header replaces the earlier value.
        request.headers[lowercased(line.substr(0, colon))] = value;
    }
    // Without a CSeq header the sequence stays at -1, and cameraReply would echo that.
    if (const auto cseq = request.headers.find("cseq"); cseq != request.headers.end())
        request.sequence = std::stoll(cseq->second);
    return request;
}

} // namespace

// The name must be given in lower case, since only the stored names were converted. A missing
// header and an empty one both give an empty string.
std::string CameraRequest::header(const std::string& name) const
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

// The kernel may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
// write to a closed peer into an error instead of a SIGPIPE that would end the test process. A
// failed send returns silently and leaves the connection marked open.
void CameraConnection::send(std::string_view bytes)
{
    while (fd_ >= 0 && !bytes.empty()) {
        const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Only shuts the socket down. The descriptor still belongs to serve(), which closes it later;
// closing it here as well could hit a number already reused. The -1 makes isOpen() false and so
// ends the reading loop.
void CameraConnection::close()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    fd_ = -1;
}

void CameraConnection::reset()
{
    if (fd_ < 0)
        return;
    // Lingering switched on with a time of zero makes the later close drop unsent data and send a
    // reset. There is no shutdown here because that would send a FIN first.
    linger hard {1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    fd_ = -1; // the server loop closes the descriptor, which now sends RST

}

ScriptedCamera::ScriptedCamera(Script script, OnAccept onAccept)
    : script_(std::move(script)), onAccept_(std::move(onAccept))
{
    // The listener and port must be set before the thread starts, because serve() polls the
    // listener at once. This also makes url() usable as soon as the constructor returns.
    listener_ = test::listeningTCP();
    port_ = test::localPort(listener_.get());
    thread_ = std::thread([this] { serve(); });
}

ScriptedCamera::~ScriptedCamera()
{
    {
        // The lock is released before the join. The thread takes the same lock to read the flag,
        // so holding it would leave both waiting for each other.
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    thread_.join();
}

std::string ScriptedCamera::url(const std::string& path) const
{
    return "rtsp://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<CameraRequest> ScriptedCamera::requests() const
{
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<std::string> ScriptedCamera::methods() const
{
    std::vector<std::string> methods;
    // Goes through the copy that requests() returns. Taking the lock here as well would deadlock,
    // since the mutex is not recursive. An entry looks like "DESCRIBE 2".
    for (const auto& request : requests())
        methods.push_back(request.method + " " + std::to_string(request.sequence));
    return methods;
}

bool ScriptedCamera::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(lock_);
    // A request is recorded before its script runs, so true means that it was read, not that it
    // was answered.
    return changed_.wait_for(guard, limit, [&] { return requests_.size() >= count; });
}

bool ScriptedCamera::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so even a limit of zero checks it once. No lock
    // is held, which lets the condition call requests() or connections().
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int ScriptedCamera::connections() const
{
    std::lock_guard guard(lock_);
    return connections_;
}

void ScriptedCamera::serve()
{
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stopping_)
                return;
        }
        pollfd entry {listener_.get(), POLLIN, 0};
        if (::poll(&entry, 1, kPollMillis) <= 0)
            continue;
        const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard guard(lock_);
            ++connections_;
        }
        // Further clients wait in the listen queue until this returns. The descriptor is closed
        // afterwards whether or not the script ended the connection.
        serveConnection(fd);
        ::close(fd);
    }
}

void ScriptedCamera::serveConnection(int fd)
{
    // Lives only for this call, so a script must not keep the reference.
    CameraConnection connection(fd);
    // May close or reset the connection before a request is read, in which case the loop below
    // never starts.
    if (onAccept_)
        onAccept_(connection);
    std::string pending;
    char chunk[4096];
    while (connection.isOpen()) {
        {
            std::lock_guard guard(lock_);
            if (stopping_)
                return;
        }
        pollfd entry {fd, POLLIN, 0};
        if (::poll(&entry, 1, kPollMillis) <= 0)
            continue;
        const auto got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return;
        pending.append(chunk, static_cast<std::size_t>(got));
        // One read may bring several requests or only part of one, so the remainder stays in
        // pending. No body is read: bytes after the blank line begin the next request. The open
        // check stops the answers once a script has closed the connection.
        for (auto end = pending.find("\r\n\r\n"); end != std::string::npos && connection.isOpen();
             end = pending.find("\r\n\r\n")) {
            auto request = parseRequest(pending.substr(0, end + 4));
            pending.erase(0, end + 4);
            {
                // The lock is dropped before the script runs, so a slow script does not block
                // requests(), and a script may call it too.
                std::lock_guard guard(lock_);
                requests_.push_back(request);
            }
            changed_.notify_all();
            script_(request, connection);
        }
    }
}

// The caller's header lines must each end in CRLF, because the blank line is added directly after
// them. The client's CSeq is echoed so that it can match the reply to its request.
std::string cameraReply(const CameraRequest& request, int status, const std::string& headers, const std::string& body)
{
    auto text = "RTSP/1.0 " + std::to_string(status) + " Whatever\r\nCSeq: " + std::to_string(request.sequence) + "\r\n" + headers;
    if (!body.empty())
        text += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::string interleavedVideo(const std::string& fixture, std::uint8_t channel)
{
    std::string bytes;
    for (const auto& packet : RTPFixture::rawPackets(fixture)) {
        bytes += '$';
        bytes += static_cast<char>(channel);
        // The length is sent high byte first: a packet of 300 bytes gives 0x01 and 0x2C. Two bytes
        // hold at most 65535.
        bytes += static_cast<char>(packet.size() >> 8);
        bytes += static_cast<char>(packet.size() & 0xFF);
        bytes.append(packet.begin(), packet.end());
    }
    return bytes;
}

std::string cameraDescription(const CameraBehaviour& behaviour)
{
    auto sdp = RTPFixture::sdp("h264_352x198");
    // Trailing line ends are removed so that exactly one break precedes the control line. That
    // line goes before the audio section, otherwise it would belong to the audio.
    while (!sdp.empty() && (sdp.back() == '\n' || sdp.back() == '\r'))
        sdp.pop_back();
    sdp += "\r\na=control:" + behaviour.videoControl + "\r\n";
    if (behaviour.audio)
        sdp += "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=2\r\n";
    return sdp;
}

ScriptedCamera::Script standardCamera(CameraBehaviour behaviour)
{
    // The switches are captured by value, so the script outlives the argument. It keeps no state
    // between requests.
    return [behaviour](const CameraRequest& request, CameraConnection& connection) {
        // Applies to each request without the header. The credentials are not checked, so a
        // non-empty value passes.
        if (!behaviour.challenges.empty() && request.header("authorization").empty()) {
            std::string lines;
            for (const auto& challenge : behaviour.challenges)
                lines += "WWW-Authenticate: " + challenge + "\r\n";
            return connection.send(cameraReply(request, 401, lines));
        }
        const auto session = "Session: " + behaviour.session + "\r\n";
        // The trailing slash lets a relative control such as trackID=1 be resolved below the
        // requested address.
        if (request.method == "DESCRIBE")
            return connection.send(cameraReply(request, 200, "Content-Base: " + request.url + "/\r\n", cameraDescription(behaviour)));
        // Must come before the general SETUP case, which would otherwise put the audio on the
        // video channels 0-1. The suffix matches the control that cameraDescription gives the
        // audio section.
        if (request.method == "SETUP" && request.url.ends_with("trackID=2"))
            return connection.send(cameraReply(request, behaviour.audioSetupStatus,
                                               session + "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"));
        if (request.method == "SETUP")
            return connection.send(cameraReply(request, behaviour.setupStatus,
                                               session + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
        if (request.method == "PLAY") {
            // Puts media ahead of the reply, so the client has to step over '$' frames to find it.
            // The frames are sent once, either before or after the reply.
            if (behaviour.framesBeforePlayReply)
                connection.send(interleavedVideo("h264_352x198"));
            connection.send(cameraReply(request, behaviour.playStatus, session));
            if (behaviour.streamAfterPlay && !behaviour.framesBeforePlayReply)
                connection.send(interleavedVideo("h264_352x198"));
            return;
        }
        connection.send(cameraReply(request, 200, request.method == "OPTIONS" ? "Public: DESCRIBE, SETUP, PLAY\r\n" : session));
    };
}

} // namespace palomir::test
