#pragma once

#include "Router/VideohubBlockReader.h"
#include "Router/VideohubState.h"
#include "Support/SerialExecutor.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace palomir {

// One TCP connection to a video router: reads its status blocks into a VideohubState, sends route
// changes, and tries again 5 s after a connection fails or drops until told to stop. Operations
// run one at a time on the client's own executor; the callback runs there too. Each attempt's
// thread belongs to the client, which stops and joins it before it goes, so no thread outlives it.
class VideohubClient {
public:
    using StateHandler = std::function<void(const VideohubState&)>;

    static constexpr std::uint16_t defaultPort = 9990;
    static constexpr std::chrono::seconds kConnectTimeout{3};
    static constexpr std::chrono::seconds kReconnectDelay{5};
    static constexpr std::size_t kReceiveChunk = 65536;
    static constexpr std::chrono::milliseconds kStopCheck{100};

    static std::shared_ptr<VideohubClient> create(std::uint16_t port = defaultPort);
    ~VideohubClient();
    VideohubClient(const VideohubClient&) = delete;
    VideohubClient& operator=(const VideohubClient&) = delete;

    VideohubState currentState();
    void connect(const std::string& host, StateHandler onState);
    void disconnect();
    void route(std::int64_t output, std::int64_t toInput);

    // Writes every byte, retrying interrupted writes; false when the socket fails or takes nothing.
    static bool sendAll(std::string_view bytes, int socket);

private:
    explicit VideohubClient(std::uint16_t port);

    template <typename Fn>
    auto onExecutor(Fn fn)
    {
        if (executor_.isCurrent())
            return fn();
        return executor_.submit(std::move(fn)).get();
    }

    void doDisconnect();
    void open(std::uint64_t session);
    void scheduleReconnect(std::uint64_t session);
    void cancelReconnect();
    void socketOpened(int socket, std::uint64_t session, std::uint64_t attempt);
    void socketFailed(const std::string& message, std::uint64_t session, std::uint64_t attempt);
    void socketEnded(int socket, std::uint64_t session, std::uint64_t attempt);
    void ingest(const std::string& bytes, std::uint64_t session, std::uint64_t attempt);
    bool isCurrent(std::uint64_t session, std::uint64_t attempt) const;
    void publish();
    void endAttempt(std::uint64_t attempt);

    static std::optional<int> connectSocket(const std::string& host, std::uint16_t port,
                                            std::chrono::milliseconds timeout, std::stop_token stop);
    void runConnection(std::stop_token stop, std::string host, std::uint64_t session, std::uint64_t attempt);

    const std::uint16_t port_;
    std::optional<int> socketHandle_;
    VideohubBlockReader reader_;
    VideohubState state_;
    StateHandler onState_;
    std::string host_;
    std::uint64_t session_ = 0;
    std::uint64_t attempt_ = 0;
    // Every attempt thread still running, by attempt; joined when its last event is handled.
    std::map<std::uint64_t, std::jthread> attempts_;

    // The pending reconnect wait: at most one, cancelled through the stop token.
    std::jthread reconnect_;
    bool reconnectPending_ = false;

    SerialExecutor executor_{"VideohubClient"};
};

} // namespace palomir
