/*
 * Makes the value that tells a capture channel what to receive, one factory per kind, and hashes
 * it for unordered containers. Each factory sets only its own kind's fields and leaves the rest at
 * their defaults.
 */
#include "Engines/Capture/NetworkSource.h"

namespace palomir {

NetworkSource NetworkSource::ndi(std::string name, std::optional<std::string> address)
{
    NetworkSource source;
    source.kind = Kind::ndi;
    source.name = std::move(name);
    source.address = std::move(address);
    return source;
}

NetworkSource NetworkSource::rtsp(std::string url)
{
    NetworkSource source;
    source.kind = Kind::rtsp;
    source.url = std::move(url);
    return source;
}

NetworkSource NetworkSource::http(std::string host, int port, bool sony)
{
    NetworkSource source;
    source.kind = Kind::http;
    source.host = std::move(host);
    source.port = port;
    source.sony = sony;
    return source;
}

} // namespace palomir

// Mixes in each field that equality compares, so equal sources hash alike; a field added to the
// struct belongs here too.
std::size_t std::hash<palomir::NetworkSource>::operator()(const palomir::NetworkSource& source) const noexcept
{
    std::size_t seed = static_cast<std::size_t>(source.kind);
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const std::hash<std::string> text;
    mix(text(source.name));
    // A missing address mixes 0 and a present one its hash plus 1, since equality tells the two
    // apart.
    mix(source.address ? text(*source.address) + 1 : 0);
    mix(text(source.url));
    mix(text(source.host));
    mix(std::hash<int>()(source.port));
    mix(source.sony ? 1 : 0);
    return seed;
}
