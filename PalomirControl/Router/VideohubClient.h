#pragma once

#include "Net/ExecutorTCPConnection.h"
#include "Router/VideohubBlockReader.h"
#include "Router/VideohubState.h"
#include "Support/SerialExecutor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace palomir {

// One TCP connection to a video router: reads its status blocks into a VideohubState, sends route
// changes, and tries again 5 s after a connection fails or drops until told to stop. Operations
// run one at a time on the client's own executor; the callback runs there too. The connection's
// threads belong to the client, which stops and joins them before it goes, so no thread outlives
// it, and none of them ever holds it.
class VideohubClient : public std::enable_shared_from_this<VideohubClient> {
public:
    using StateHandler = std::function<void(const VideohubState&)>;

    static constexpr std::uint16_t defaultPort = 9990;
    static constexpr std::chrono::seconds kConnectTimeout{3};
    static constexpr std::chrono::seconds kReconnectDelay{5};
    // Received bytes waiting for the executor; a router that floods past this is treated like one
    // that never ends a block.
    static constexpr std::size_t kMaxInboundBytes = 4 * VideohubBlockReader::kMaxBufferedBytes;

    static std::shared_ptr<VideohubClient> create(std::uint16_t port = defaultPort);
    ~VideohubClient();
    VideohubClient(const VideohubClient&) = delete;
    VideohubClient& operator=(const VideohubClient&) = delete;

    VideohubState currentState();
    void connect(const std::string& host, StateHandler onState);
    void disconnect();
    void route(std::int64_t output, std::int64_t toInput);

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
    void open();
    void scheduleReconnect(std::uint64_t session);
    void cancelReconnect();
    void socketOpened(const std::optional<PalomirSocketError>& failure);
    void socketEnded();
    void ingest(const std::vector<std::uint8_t>& bytes);
    void overflowed();
    void publish();

    const std::uint16_t port_;
    VideohubBlockReader reader_;
    VideohubState state_;
    StateHandler onState_;
    std::string host_;
    std::uint64_t session_ = 0;

    // The pending reconnect wait: at most one, cancelled through the stop token.
    std::jthread reconnect_;
    bool reconnectPending_ = false;

    SerialExecutor executor_{"VideohubClient"};
    // Last: it goes first, so its socket threads have stopped before the executor goes.
    ExecutorTCPConnection connection_{"videohub", executor_, kMaxInboundBytes};
};

} // namespace palomir
