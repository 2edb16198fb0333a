#pragma once

#include "Support/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace palomir::test {

// A video router on 127.0.0.1 that a test scripts. By hand, the test accepts a connection and
// speaks for the router itself. Served, a thread of its own greets every connection with the
// script's labels and the current routing, takes the route blocks it is sent, runs the test's hook
// on each, and confirms each route at once, late or never, as the script says.
class ScriptedRouter {
public:
    // Output, input.
    using Route = std::pair<int, int>;
    // When a route's confirmation follows it; none: never.
    using Confirmation = std::function<std::optional<std::chrono::milliseconds>(const Route&)>;

    static constexpr std::chrono::seconds kWaitLimit {10};

    struct Script {
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        std::map<int, int> routing;
        // Empty: every route at once.
        Confirmation confirm;
        // Runs on the router's thread for each route taken, before it is confirmed.
        std::function<void(const Route&)> onRoute;
    };

    ScriptedRouter();
    ~ScriptedRouter();
    ScriptedRouter(const ScriptedRouter&) = delete;
    ScriptedRouter& operator=(const ScriptedRouter&) = delete;

    std::uint16_t port() const { return port_; }
    // By hand: the next connection, waiting at most `limit`; invalid when nobody came.
    UniqueFd accept(std::chrono::milliseconds limit = std::chrono::seconds(3));
    // Starts answering on the router's own thread; once only.
    void serve(Script script);

    // Every route asked for so far, in order.
    std::vector<Route> routes() const;
    // Waits until `done` holds over the routes asked for, at most `limit`.
    bool waitForRoutes(const std::function<bool(const std::vector<Route>&)>& done,
                       std::chrono::milliseconds limit = kWaitLimit) const;

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        Route route;
    };

    void run(const std::stop_token& stop);
    void greet(int peer) const;
    void take(int peer, std::string& inbound, std::vector<Pending>& pending);
    void confirmDue(int peer, std::vector<Pending>& pending);

    UniqueFd listener_;
    std::uint16_t port_ = 0;
    Script script_;
    mutable std::mutex lock_;
    mutable std::condition_variable asked_;
    std::vector<Route> routes_;
    // Last: it stops first.
    std::jthread thread_;
};

} // namespace palomir::test
