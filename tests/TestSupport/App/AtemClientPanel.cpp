/*
 * Drives the client by JSON lines: requests go out with tell, and replies are picked out of its
 * output by a predicate. Every wait alternates between Qt events and short reads, so code on this
 * thread can serve the client meanwhile. connect has to come first, as it waits for the client to
 * be ready before sending a request.
 */
#include "TestSupport/App/AtemClientPanel.h"

#include "TestSupport/MainLoop.h"

#include <QCoreApplication>

namespace palomir::test {

using json = nlohmann::json;
using namespace std::chrono_literals;

AtemClientPanel::AtemClientPanel(const std::filesystem::path& clientDirectory)
    : NodeProcess((clientDirectory / "client.js").string())
{
}

std::optional<json> AtemClientPanel::awaitWhilePumping(const std::function<bool(const json&)>& wanted,
                                                       std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Both halves of a round are kept to about 5 ms, so neither the events nor the client's
        // lines wait long for the other.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (auto line = await(wanted, 5ms))
            return line;
    }
    return std::nullopt;
}

std::optional<json> AtemClientPanel::connect(std::uint16_t port)
{
    if (!awaitWhilePumping([](const json& line) { return line.value("event", "") == "ready"; }, kStartLimit))
        return std::nullopt;
    tell({{"connect", port}});
    return awaitWhilePumping([](const json& line) { return line.value("event", "") == "connected"; });
}

bool AtemClientPanel::call(const std::string& name, json args)
{
    tell({{"call", name}, {"args", args}});
    // Waiting for "failed" as well ends a refused call at once instead of at the time limit.
    auto answer = awaitWhilePumping(
        [&](const json& line) { return line.value("done", "") == name || line.value("failed", "") == name; });
    return answer && answer->contains("done");
}

bool AtemClientPanel::sees(const std::function<bool(const json&)>& wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        // A reply is a snapshot, so the state is asked for again in each round.
        tell({{"state", true}});
        // Event lines are passed over, since the "connected" event can carry a view too and is no
        // reply to this request.
        auto view = awaitWhilePumping([](const json& line) { return line.contains("state") && !line.contains("event"); });
        if (view && (*view)["state"].is_object() && wanted((*view)["state"]))
            return true;
        // The condition is never true, so this is a pause that keeps events running.
        runEventsUntil([] { return false; }, kLookAgain);
    }
    return false;
}

} // namespace palomir::test
