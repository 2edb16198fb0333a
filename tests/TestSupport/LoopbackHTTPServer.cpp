/*
 * Serves scripted HTTP replies to tests over real sockets. One thread accepts connections and
 * starts a further thread for each, which cuts requests out of the byte stream, records them, and
 * sends back what the handler returns. Handlers for different connections can therefore run at the
 * same time. The mutex guards the recorded requests and the list of client descriptors.
 * Descriptors stay open until the destructor, so a number it shuts down cannot have been reused
 * for something else.
 */
#include "TestSupport/LoopbackHTTPServer.h"

#include "TestSupport/NetTestSupport.h"

#include <poll.h>
#include <cstdint>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace palomir::test {

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler) : LoopbackHTTPServer(std::move(handler), "127.0.0.1") {}

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler, const std::string& host, int port) : handler_(std::move(handler))
{
    // A fixed port is taken again by the next test process while the last one's connections linger
    // in TIME_WAIT; two listeners on it are still refused.
    auto listener = boundSocket(SOCK_STREAM, static_cast<std::uint16_t>(port), host.c_str(), port != 0);
    if (!listener || ::listen(listener.get(), 64) != 0)
        throw std::runtime_error("loopback HTTP server could not listen");
    // From here the raw descriptor is owned by the object and closed in the destructor.
    listener_ = listener.release();
    // Read back from the socket, since port 0 lets the kernel choose.
    port_ = localPort(listener_);
    // Started last: the loop uses the listener as soon as it runs.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer()
{
    // The order matters: the flag and the shutdown end the blocked accept, and once the acceptor
    // is joined no client or thread can be added. Shutting the clients down then wakes threads
    // blocked in recv, and descriptors are closed only after those threads have ended.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : clients_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& thread : threads_)
        thread.join();
    for (int fd : clients_)
        ::close(fd);
    ::close(listener_);
}

std::optional<std::string> LoopbackHTTPServer::Request::header(const std::string& name) const
{
    for (const auto& line : headerLines) {
        // The colon must directly follow the name, so "Host" does not match "Hostname: x". A
        // header with nothing but blanks after the colon gives an empty string, not none.
        if (line.size() > name.size() && line[name.size()] == ':' && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            auto value = line.find_first_not_of(' ', name.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return std::nullopt;
}

std::vector<LoopbackHTTPServer::Request> LoopbackHTTPServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string LoopbackHTTPServer::reply(const std::string& status, const std::string& body, const std::string& extraHeaders)
{
    // The blank line follows `extraHeaders` directly, so each header in it must bring its own
    // "\r\n".
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

void LoopbackHTTPServer::acceptLoop()
{
    while (!stopping_) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        int connection = ++connections_;
        std::lock_guard lock(mutex_);
        clients_.push_back(fd);
        threads_.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void LoopbackHTTPServer::serve(int fd, int connection)
{
    // Outlives a single request: bytes read past one request are the start of the next.
    std::string buffer;
    char chunk[4096];
    while (!stopping_) {
        auto end = buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        Request request;
        request.connection = connection;
        std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        std::size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        request.method = first.substr(0, first.find(' '));
        // The text between the first and last space: in "GET /a?b=1 HTTP/1.1" these are at 3 and
        // 10, giving 6 characters.
        request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        while (lineEnd != std::string::npos) {
            std::size_t next = head.find("\r\n", lineEnd + 2);
            request.headerLines.push_back(head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2));
            lineEnd = next;
        }
        std::size_t bodyLength = 0;
        for (const auto& line : request.headerLines)
            if (line.size() > 15 && strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
                bodyLength = std::stoul(line.substr(15));
        while (buffer.size() < bodyLength) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        request.body = buffer.substr(0, bodyLength);
        buffer.erase(0, bodyLength);
        {
            std::lock_guard lock(mutex_);
            // Stored before the handler runs and with the lock released again, so a test can see a
            // request whose answer is still pending, and a handler may call requests().
            requests_.push_back(request);
        }
        request.clientWaits = [fd] {
            // Input is not asked for, so further bytes from the client do not count as an event; a
            // zero timeout makes this a check without waiting.
            pollfd entry {fd, POLLRDHUP, 0};
            return ::poll(&entry, 1, 0) == 0;
        };
        std::string answer = handler_(request);
        if (answer.empty()) {
            // Stay silent: wait until the client closes or the server stops.
            while (!stopping_ && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
            }
            return;
        }
        // Without MSG_NOSIGNAL, a client that has already closed could end the test process with
        // SIGPIPE.
        if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
            return;
    }
}

} // namespace palomir::test
