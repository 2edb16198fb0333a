#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace palomir {

// Where a camera's picture comes from.
class CameraVideo {
public:
    enum class Kind : std::uint8_t { builtIn, channel, device, rtsp, ndi, none };

    // The camera's own picture over HTTP; the default.
    static CameraVideo builtIn() { return CameraVideo(Kind::builtIn); }
    // The picture arrives on a capture channel. The number is stored and read back exactly as
    // written and is not interpreted here; the application core counts it from 1 (channel(n) is
    // its capture channel n − 1, numbered from 0).
    static CameraVideo channel(std::int64_t number) { return CameraVideo(Kind::channel, number); }
    // The picture comes from the capture device with this identifier (for example a USB camera).
    static CameraVideo device(std::string identifier) { return CameraVideo(std::move(identifier)); }
    // Over RTSP from the camera's streamURL, else its protocol's usual address.
    static CameraVideo rtsp() { return CameraVideo(Kind::rtsp); }
    static CameraVideo ndi() { return CameraVideo(Kind::ndi); }
    static CameraVideo none() { return CameraVideo(Kind::none); }

    CameraVideo() : CameraVideo(Kind::builtIn) {}

    Kind kind() const { return kind_; }
    bool isBuiltIn() const { return kind_ == Kind::builtIn; }
    // The payload of channel (0 for other cases) and of device (empty for other cases).
    std::int64_t channelNumber() const { return channel_; }
    const std::string& deviceIdentifier() const { return device_; }

    // The case's name, with channel's number in parentheses and device's identifier in quoted
    // parentheses: "builtIn", "channel(2)", "device(\"usb-1\")", as trace lines show it.
    std::string description() const;

    // {"case": {}} or, with a payload, {"case": {"_0": value}}.
    nlohmann::json toJSON() const;
    // Exactly one recognised case key (other keys are ignored) whose value is an object, with
    // "_0" of the right type for channel and device; anything else gives none. Never throws.
    static std::optional<CameraVideo> fromJSON(const nlohmann::json& value);

    friend bool operator==(const CameraVideo&, const CameraVideo&) = default;

private:
    explicit CameraVideo(Kind kind, std::int64_t channel = 0) : kind_(kind), channel_(channel) {}
    explicit CameraVideo(std::string device) : kind_(Kind::device), device_(std::move(device)) {}

    Kind kind_;
    std::int64_t channel_ = 0;
    std::string device_;
};

} // namespace palomir

template <>
struct std::hash<palomir::CameraVideo> {
    std::size_t operator()(const palomir::CameraVideo& video) const noexcept;
};
