#include "TestSupport/NginxLivePeer.h"

#include <fstream>

namespace palomir::test {

NginxLivePeer::NginxLivePeer(const std::filesystem::path& directory)
{
    std::ifstream file(directory / "peer.json");
    peer_ = nlohmann::json::parse(file, nullptr, false);
}

std::string NginxLivePeer::liveURL() const
{
    return applicationURL("live");
}

std::string NginxLivePeer::denyURL() const
{
    return applicationURL("deny");
}

std::string NginxLivePeer::applicationURL(const std::string& application) const
{
    return "rtmp://127.0.0.1:" + std::to_string(peer_.at("rtmp").get<int>()) + "/" + application;
}

std::filesystem::path NginxLivePeer::recording(const std::string& key) const
{
    return std::filesystem::path(peer_.at("record").get<std::string>()) / (key + ".flv");
}

} // namespace palomir::test
