#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace palomir {

// Where one ISO capture channel takes its picture from, as the application state configures it.
// Two sources are equal when kind and payload are.
struct VideoSource {
    enum class Kind { deckLink, camera, ndi, rtsp, httpCamera };

    Kind kind = Kind::deckLink;
    std::uint32_t deckLinkDevice = 0; // deckLink: the device's index in the enumeration
    // camera: the capture device's identifier; ndi: the source name; rtsp: the stream address;
    // httpCamera: the configured camera's identifier as UUID text (compared as text).
    std::string identifier;

    static VideoSource deckLink(std::uint32_t device) { return {Kind::deckLink, device, {}}; }
    static VideoSource camera(std::string id) { return {Kind::camera, 0, std::move(id)}; }
    static VideoSource ndi(std::string name) { return {Kind::ndi, 0, std::move(name)}; }
    static VideoSource rtsp(std::string url) { return {Kind::rtsp, 0, std::move(url)}; }
    static VideoSource httpCamera(std::string cameraID) { return {Kind::httpCamera, 0, std::move(cameraID)}; }

    friend bool operator==(const VideoSource&, const VideoSource&) = default;
};

} // namespace palomir

template <>
struct std::hash<palomir::VideoSource> {
    std::size_t operator()(const palomir::VideoSource& source) const noexcept
    {
        // The fields a kind does not use stay zero or empty, so equal sources hash alike.
        const std::size_t kind = static_cast<std::size_t>(source.kind);
        return std::hash<std::string>()(source.identifier) ^ ((kind << 32) | source.deckLinkDevice) * 0x9e3779b97f4a7c15ULL;
    }
};
