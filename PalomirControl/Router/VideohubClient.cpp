#include "Router/VideohubClient.h"

#include "Net/PalomirSocketAPI.h"
#include "Support/ThreadName.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace palomir {

namespace {

constexpr const char* kRouteLostMessage = "Router connection was lost while changing the route.";
constexpr const char* kOverflowMessage = "Router sent a status block too large to read; reconnecting.";

bool setBlocking(int fd, bool blocking)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Waits for a non-blocking connect in short slices so a stopping client is not held up by it.
bool awaitConnected(int fd, std::chrono::milliseconds timeout, const std::stop_token& stop)
{
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!stop.stop_requested()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return false;
        pollfd entry{fd, POLLOUT, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, VideohubClient::kStopCheck).count()));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0) {
            int pending = 0;
            socklen_t length = sizeof(pending);
            return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending == 0;
        }
    }
    return false;
}

} // namespace

std::shared_ptr<VideohubClient> VideohubClient::create(std::uint16_t port)
{
    return std::shared_ptr<VideohubClient>(new VideohubClient(port));
}

VideohubClient::VideohubClient(std::uint16_t port) : port_(port) {}

VideohubClient::~VideohubClient()
{
    auto running = onExecutor([this] {
        ++session_;
        cancelReconnect();
        if (socketHandle_)
            ::shutdown(*socketHandle_, SHUT_RDWR);
        socketHandle_.reset();
        onState_ = nullptr;
        return std::exchange(attempts_, {});
    });
    // Joined here, not on the executor: a thread may still be waiting for its opened event there.
    for (auto& [attempt, thread] : running)
        thread.request_stop();
    running.clear();
    executor_.stop();
}

VideohubState VideohubClient::currentState()
{
    return onExecutor([this] { return state_; });
}

void VideohubClient::connect(const std::string& host, StateHandler onState)
{
    onExecutor([this, host, onState = std::move(onState)]() mutable {
        doDisconnect();
        host_ = host;
        onState_ = std::move(onState);
        open(session_);
    });
}

void VideohubClient::disconnect()
{
    onExecutor([this] { doDisconnect(); });
}

void VideohubClient::route(std::int64_t output, std::int64_t toInput)
{
    onExecutor([this, output, toInput] {
        if (output < 0 || toInput < 0 || !socketHandle_ || !state_.connected)
            return;
        std::string block = "VIDEO OUTPUT ROUTING:\n" + std::to_string(output) + " " + std::to_string(toInput) + "\n\n";
        if (!sendAll(block, *socketHandle_)) {
            state_.error = kRouteLostMessage;
            publish();
        }
    });
}

bool VideohubClient::sendAll(std::string_view bytes, int socket)
{
    while (!bytes.empty()) {
        ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void VideohubClient::doDisconnect()
{
    ++session_;
    cancelReconnect();
    if (socketHandle_)
        ::shutdown(*socketHandle_, SHUT_RDWR);
    socketHandle_.reset();
    reader_.clear();
    state_ = VideohubState();
    publish();
}

void VideohubClient::open(std::uint64_t session)
{
    if (host_.empty())
        return;
    ++attempt_;
    attempts_.emplace(attempt_, std::jthread([this, host = host_, session, attempt = attempt_](std::stop_token stop) {
        runConnection(std::move(stop), host, session, attempt);
    }));
}

void VideohubClient::endAttempt(std::uint64_t attempt)
{
    // The thread handed over its last event and is returning, so the join is short.
    attempts_.erase(attempt);
}

void VideohubClient::scheduleReconnect(std::uint64_t session)
{
    if (reconnectPending_)
        return;
    reconnectPending_ = true;
    if (reconnect_.joinable())
        reconnect_.join();
    reconnect_ = std::jthread([this, session](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock guard(lock);
        wake.wait_for(guard, stop, kReconnectDelay, [] { return false; });
        if (stop.stop_requested())
            return;
        executor_.post([this, session] {
            reconnectPending_ = false;
            if (session_ != session)
                return;
            reader_.clear();
            open(session);
        });
    });
}

void VideohubClient::cancelReconnect()
{
    reconnectPending_ = false;
    if (reconnect_.joinable()) {
        reconnect_.request_stop();
        reconnect_.join();
    }
}

bool VideohubClient::isCurrent(std::uint64_t session, std::uint64_t attempt) const
{
    return session == session_ && attempt == attempt_;
}

void VideohubClient::publish()
{
    if (onState_)
        onState_(state_);
}

void VideohubClient::socketOpened(int socket, std::uint64_t session, std::uint64_t attempt)
{
    if (!isCurrent(session, attempt)) {
        ::shutdown(socket, SHUT_RDWR);
        return;
    }
    socketHandle_ = socket;
    state_.connected = true;
    state_.error.reset();
    publish();
}

void VideohubClient::socketFailed(const std::string& message, std::uint64_t session, std::uint64_t attempt)
{
    endAttempt(attempt);
    if (!isCurrent(session, attempt))
        return;
    state_.connected = false;
    state_.error = message;
    publish();
    scheduleReconnect(session);
}

void VideohubClient::socketEnded(int socket, std::uint64_t session, std::uint64_t attempt)
{
    ::close(socket);
    endAttempt(attempt);
    if (!isCurrent(session, attempt))
        return;
    ++attempt_;
    socketHandle_.reset();
    state_.connected = false;
    publish();
    scheduleReconnect(session);
}

void VideohubClient::ingest(const std::string& bytes, std::uint64_t session, std::uint64_t attempt)
{
    if (!isCurrent(session, attempt))
        return;
    if (!reader_.ingest(bytes, state_)) {
        // The receive thread sees the end, and the usual reconnect follows.
        state_.error = kOverflowMessage;
        if (socketHandle_)
            ::shutdown(*socketHandle_, SHUT_RDWR);
    }
    publish();
}

std::optional<int> VideohubClient::connectSocket(const std::string& host, std::uint16_t port,
                                                 std::chrono::milliseconds timeout, std::stop_token stop)
{
    for (const auto& address : PalomirSocketAPI::resolve(host, port, SOCK_STREAM, IPPROTO_TCP, false)) {
        int fd = ::socket(address.family, address.type | SOCK_CLOEXEC, address.proto);
        if (fd < 0)
            continue;
        if (!setBlocking(fd, false)) {
            ::close(fd);
            continue;
        }
        const auto* raw = reinterpret_cast<const sockaddr*>(address.bytes.data());
        int result = ::connect(fd, raw, static_cast<socklen_t>(address.bytes.size()));
        bool connected = result == 0 || (errno == EINPROGRESS && awaitConnected(fd, timeout, stop));
        if (connected && setBlocking(fd, true))
            return fd;
        ::close(fd);
    }
    return std::nullopt;
}

void VideohubClient::runConnection(std::stop_token stop, std::string host, std::uint64_t session,
                                   std::uint64_t attempt)
{
    ThreadName::setCurrent("VideohubClient.receive");
    // Hands one event to the executor; false once the client is stopping.
    auto post = [this](std::function<void()> event) { return executor_.post(std::move(event)); };

    auto socket = connectSocket(host, port_, kConnectTimeout, stop);
    if (!socket) {
        post([=, this] { socketFailed("Could not connect to router " + host + ".", session, attempt); });
        return;
    }
    int fd = *socket;
    auto opened = std::make_shared<std::promise<void>>();
    auto handled = opened->get_future();
    if (!post([=, this] {
            socketOpened(fd, session, attempt);
            opened->set_value();
        })) {
        ::close(fd);
        return;
    }
    handled.wait();

    {
        // A stopping client wakes the blocked receive by shutting the socket down.
        std::stop_callback wake(stop, [fd] { ::shutdown(fd, SHUT_RDWR); });
        std::string chunk(kReceiveChunk, '\0');
        while (true) {
            ssize_t received = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (received < 0 && errno == EINTR)
                continue;
            if (received <= 0)
                break;
            std::string bytes = chunk.substr(0, static_cast<std::size_t>(received));
            if (!post([this, bytes = std::move(bytes), session, attempt] { ingest(bytes, session, attempt); }))
                break;
        }
    }
    if (!post([=, this] { socketEnded(fd, session, attempt); }))
        ::close(fd);
}

} // namespace palomir
