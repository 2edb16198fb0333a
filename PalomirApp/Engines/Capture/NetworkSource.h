#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace palomir {

// What one network capture channel receives: an NDI source (its name as the finder lists it and,
// when known, the sending camera's host handed to the receiver as its URL), an RTSP URL, or a
// camera's HTTP picture feed (`sony` picks the Sony picture paths). Fields a kind does not use stay
// empty, so two sources are equal exactly when kind and payload are.
struct NetworkSource {
    enum class Kind { ndi, rtsp, http };

    Kind kind = Kind::ndi;
    std::string name;                   // ndi
    std::optional<std::string> address; // ndi
    std::string url;                    // rtsp
    std::string host;                   // http
    int port = 0;                       // http
    bool sony = false;                  // http

    static NetworkSource ndi(std::string name, std::optional<std::string> address);
    static NetworkSource rtsp(std::string url);
    static NetworkSource http(std::string host, int port, bool sony);

    bool operator==(const NetworkSource&) const = default;
};

} // namespace palomir

template <>
struct std::hash<palomir::NetworkSource> {
    std::size_t operator()(const palomir::NetworkSource& source) const noexcept;
};
