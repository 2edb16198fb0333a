/*
 * Plays a video router over a text protocol whose blocks end with a blank line. Once serve() has
 * stored the script, run() does all the work on one thread: it greets a new peer, feeds received
 * bytes to take(), and lets confirmDue() send the confirmations that take() queued. Only the list
 * of routes asked for is shared with the test, under lock_; the peer, its buffer and its queue are
 * local to run().
 */
#include "TestSupport/ScriptedRouter.h"

#include "TestSupport/NetTestSupport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <sstream>

namespace palomir::test {

namespace {

// How often the router's thread looks at its stop request and its late confirmations.
constexpr auto kTick = std::chrono::milliseconds(5);
constexpr std::size_t kReadChunk = 4096;
constexpr std::string_view kRoutingHeader = "VIDEO OUTPUT ROUTING:\n";

// Numbers the names from 0: "A" and "B" give the header, "0 A", "1 B" and the closing blank line.
std::string labels(const char* header, const std::vector<std::string>& names)
{
    std::string block = header;
    for (std::size_t i = 0; i < names.size(); ++i)
        block += std::to_string(i) + " " + names[i] + "\n";
    return block + "\n";
}

std::string routingBlock(const std::map<int, int>& routing)
{
    std::string block(kRoutingHeader);
    for (const auto& [output, input] : routing)
        block += std::to_string(output) + " " + std::to_string(input) + "\n";
    return block + "\n";
}

} // namespace

ScriptedRouter::ScriptedRouter() : listener_(listeningTCP()), port_(localPort(listener_.get())) {}

ScriptedRouter::~ScriptedRouter() = default;

UniqueFd ScriptedRouter::accept(std::chrono::milliseconds limit)
{
    return acceptWithin(listener_.get(), limit);
}

void ScriptedRouter::serve(Script script)
{
    // Stored before the thread starts, since the thread reads and updates script_ without a lock.
    script_ = std::move(script);
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

std::vector<ScriptedRouter::Route> ScriptedRouter::routes() const
{
    std::lock_guard guard(lock_);
    return routes_;
}

bool ScriptedRouter::waitForRoutes(const std::function<bool(const std::vector<Route>&)>& done,
                                   std::chrono::milliseconds limit) const
{
    std::unique_lock guard(lock_);
    // `done` runs with lock_ held, so it must judge the list it is given: calling routes() from it
    // would lock the same mutex twice.
    return asked_.wait_for(guard, limit, [&] { return done(routes_); });
}

// One connection at a time: a new one takes the place of the last, as a client's reconnect does.
void ScriptedRouter::run(const std::stop_token& stop)
{
    UniqueFd peer;
    std::string inbound;
    std::vector<Pending> pending;
    while (!stop.stop_requested()) {
        std::array<pollfd, 2> watched {pollfd {listener_.get(), POLLIN, 0}, pollfd {peer.get(), POLLIN, 0}};
        // The timeout also lets late confirmations go out while the client is silent. When poll()
        // fails, revents says nothing, so the pass is skipped.
        if (::poll(watched.data(), watched.size(), int(kTick.count())) < 0)
            continue;
        if (watched[0].revents & POLLIN) {
            peer.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // A half-received block and unsent confirmations belong to the old connection and must
            // not leak into the new one. script_.routing is kept, so the greeting shows the routes
            // confirmed so far.
            inbound.clear();
            pending.clear();
            greet(peer.get());
        } else if (peer && (watched[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char chunk[kReadChunk];
            const ssize_t got = ::recv(peer.get(), chunk, sizeof chunk, 0);
            if (got <= 0)
                peer.reset();
            else
                inbound.append(chunk, std::size_t(got));
            take(peer.get(), inbound, pending);
        }
        if (peer)
            confirmDue(peer.get(), pending);
    }
}

void ScriptedRouter::greet(int peer) const
{
    sendAll(peer, "PROTOCOL PREAMBLE:\nVersion: 2.8\n\nVIDEOHUB DEVICE:\nDevice present: true\nModel name: Scripted "
                  "Router\nVideo inputs: " +
                      std::to_string(script_.inputs.size()) + "\nVideo outputs: " +
                      std::to_string(script_.outputs.size()) + "\n\n" + labels("INPUT LABELS:\n", script_.inputs) +
                      labels("OUTPUT LABELS:\n", script_.outputs) + routingBlock(script_.routing));
}

// Each whole route block: acknowledged, recorded, handed to the hook, and its confirmation queued.
void ScriptedRouter::take(int peer, std::string& inbound, std::vector<Pending>& pending)
{
    for (auto end = inbound.find("\n\n"); end != std::string::npos; end = inbound.find("\n\n")) {
        // Keeps the first of the two newlines, because kRoutingHeader ends in one: a header with
        // no routes below it still matches and is acknowledged. The erase then removes both.
        const std::string block = inbound.substr(0, end + 1);
        inbound.erase(0, end + 2);
        // Other kinds of block are dropped without an acknowledgement.
        if (block.rfind(kRoutingHeader, 0) != 0)
            continue;
        sendAll(peer, "ACK\n\n");
        std::istringstream lines(block.substr(kRoutingHeader.size()));
        Route route;
        // Reads pairs until the text runs out or is not a number: "0 3" and "1 2" on two lines
        // give routes (0, 3) and (1, 2).
        while (lines >> route.first >> route.second) {
            {
                std::lock_guard guard(lock_);
                routes_.push_back(route);
            }
            asked_.notify_all();
            // Runs after the lock is released, so the hook may call routes() and will find this
            // route there.
            if (script_.onRoute)
                script_.onRoute(route);
            // Without a confirm function the delay is zero, and run() sends the confirmation later
            // in the same pass. An empty optional queues nothing.
            const auto after = script_.confirm ? script_.confirm(route) : std::chrono::milliseconds::zero();
            if (after)
                pending.push_back({std::chrono::steady_clock::now() + *after, route});
        }
    }
}

void ScriptedRouter::confirmDue(int peer, std::vector<Pending>& pending)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = pending.begin(); it != pending.end();) {
        // Delays differ by route, so the queue is not in due order and is walked to its end: a
        // route due in 500 ms must not hold back a later one due now.
        if (it->due > now) {
            ++it;
            continue;
        }
        // Changed only now, so a client that reconnects before the confirmation is greeted with
        // the old input.
        script_.routing[it->route.first] = it->route.second;
        sendAll(peer, routingBlock({{it->route.first, it->route.second}}));
        it = pending.erase(it);
    }
}

} // namespace palomir::test
