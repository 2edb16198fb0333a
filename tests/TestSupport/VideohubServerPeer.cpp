#include "TestSupport/VideohubServerPeer.h"

#include <chrono>

namespace palomir::test {

namespace {

// Generous: node starts slowly on a loaded machine, and the wait ends as soon as it listens.
constexpr auto kStartWait = std::chrono::seconds(15);

} // namespace

VideohubServerPeer::VideohubServerPeer(const std::string& installedDirectory, std::uint16_t wanted,
                                       const nlohmann::json& outputLabels)
    : NodeProcess(installedDirectory + "/server.js", {std::to_string(wanted), outputLabels.dump()})
{
    auto listening = await([](const nlohmann::json& line) { return line.contains("listening"); }, kStartWait);
    if (listening)
        port = (*listening)["listening"].get<std::uint16_t>();
}

} // namespace palomir::test
