#include "TestSupport/NodeMediaServerPeer.h"

#include <chrono>

namespace palomir::test {

namespace {

constexpr std::chrono::seconds kStartPatience {30};

} // namespace

NodeMediaServerPeer::NodeMediaServerPeer(const std::filesystem::path& serverDirectory,
                                         const std::filesystem::path& folder, int port)
    : folder_((std::filesystem::remove_all(folder), folder))
    , process_((serverDirectory / "server.js").string(),
               port > 0 ? std::vector<std::string> {folder.string(), std::to_string(port)}
                        : std::vector<std::string> {folder.string()})
{
    const auto ready =
        process_.await([](const nlohmann::json& line) { return line.contains("rtmp"); }, kStartPatience);
    port_ = ready ? ready->at("rtmp").get<int>() : 0;
}

std::filesystem::path NodeMediaServerPeer::recording(const std::string& key) const
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "record" / "live" / key, error)) {
        if (entry.path().extension() == ".flv")
            return entry.path();
    }
    return {};
}

} // namespace palomir::test
