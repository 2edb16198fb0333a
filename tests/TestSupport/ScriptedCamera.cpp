/*
 * Runs a small request-and-answer server on a thread that lives as long as the object. serve()
 * accepts a connection and serveConnection() stays with it until it ends, cutting the incoming
 * bytes into requests, recording each one and passing it to the script. The record, the connection
 * count and the stop flag are shared with the test's thread under lock_.
 */
#include "TestSupport/ScriptedCamera.h"

#include "TestSupport/NetTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace palomir::test {

namespace {

// Bounds each wait for a socket, so both loops get back to reading stopping_ even when no client
// does anything.
constexpr int kPollMillis = 20;

} // namespace

ScriptedCamera::ScriptedCamera(Script script, OnAccept onAccept)
    : script_(std::move(script)), onAccept_(std::move(onAccept))
{
    listener_ = test::listeningTCP();
    port_ = test::localPort(listener_.get());
    // Started last, because serve() uses the listener at once.
    thread_ = std::thread([this] { serve(); });
}

ScriptedCamera::~ScriptedCamera()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    // A script or accept hook still running has to return before this join can finish.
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
    for (const auto& request : requests())
        methods.push_back(request.method + " " + std::to_string(request.sequence));
    return methods;
}

bool ScriptedCamera::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(lock_);
    // The condition is checked under the lock before waiting, so requests recorded before the call
    // count too.
    return changed_.wait_for(guard, limit, [&] { return requests_.size() >= count; });
}

bool ScriptedCamera::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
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
        serveConnection(fd);
        ::close(fd);
    }
}

void ScriptedCamera::serveConnection(int fd)
{
    CameraConnection connection(fd);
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
        // Bytes stay in pending between reads: a request split over two reads waits for its blank
        // line, and two that arrive together are answered in turn. Bodies are not read, so
        // whatever follows the blank line starts the next request.
        for (auto end = pending.find("\r\n\r\n"); end != std::string::npos && connection.isOpen();
             end = pending.find("\r\n\r\n")) {
            auto request = CameraRequest::parse(pending.substr(0, end + 4));
            pending.erase(0, end + 4);
            {
                std::lock_guard guard(lock_);
                requests_.push_back(request);
            }
            changed_.notify_all();
            // Called without the lock, so a script may itself call requests(). The request is
            // already recorded, so a waiting test can wake before the answer is sent.
            script_(request, connection);
        }
    }
}

} // namespace palomir::test
