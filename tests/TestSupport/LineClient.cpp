/*
 * Collects what a TCP connection delivers in pending_ and cuts whole lines from it. nextResponse()
 * and waitForEnd() both read through nextLine(), so they consume the same lines. Lines already
 * buffered are still handed out after the connection has ended.
 */
#include "TestSupport/LineClient.h"

#include "TestSupport/NetTestSupport.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>

namespace palomir::test {

LineClient::LineClient(std::uint16_t port, int receiveBuffer) : fd_(connectTCP(port, "127.0.0.1", receiveBuffer)) {}

bool LineClient::send(std::string_view bytes)
{
    return sendAll(fd_.get(), bytes);
}

std::optional<std::string> LineClient::nextLine(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Two lines that arrive in one read are given out one per call; a part line stays until
        // its line feed comes.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // Bytes already waiting are read even once the limit has passed (a limit of 0 looks once).
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline the time left is negative, which poll would take as no time limit at
        // all, so it is raised to 0.
        pollfd entry {fd_.get(), POLLIN, 0};
        if (ended_ || ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0)
            return std::nullopt;
        char buffer[65536];
        const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        // Both an orderly close (0) and an error (negative) count as the end.
        if (got <= 0) {
            ended_ = true;
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

nlohmann::json LineClient::nextResponse(std::chrono::milliseconds limit)
{
    const auto line = nextLine(limit);
    return line ? nlohmann::json::parse(*line, nullptr, false) : nlohmann::json(nlohmann::json::value_t::discarded);
}

bool LineClient::waitForEnd(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // nextLine() returns early for each line it finds, so the time left is worked out anew;
    // buffered lines are used up before the end can be seen.
    while (!ended_ && std::chrono::steady_clock::now() < deadline)
        nextLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    return ended_;
}

} // namespace palomir::test
