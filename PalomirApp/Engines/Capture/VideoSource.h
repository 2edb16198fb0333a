#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace palomir {

// Where one ISO capture channel takes its picture from, as the application state configures it.
struct VideoSource {
    enum class Kind { deckLink, camera, ndi, rtsp, httpCamera };

    Kind kind = Kind::deckLink;
    std::uint32_t deckLinkDevice = 0; // deckLink: the device's index in the enumeration
    // camera: the capture device's identifier; ndi: the source name; rtsp: the stream address;
    // httpCamera: the camera's address.
    std::string identifier;

    static VideoSource deckLink(std::uint32_t device) { return {Kind::deckLink, device, {}}; }
    static VideoSource camera(std::string id) { return {Kind::camera, 0, std::move(id)}; }
    static VideoSource ndi(std::string name) { return {Kind::ndi, 0, std::move(name)}; }
    static VideoSource rtsp(std::string url) { return {Kind::rtsp, 0, std::move(url)}; }
    static VideoSource httpCamera(std::string address) { return {Kind::httpCamera, 0, std::move(address)}; }

    friend bool operator==(const VideoSource&, const VideoSource&) = default;
};

} // namespace palomir
