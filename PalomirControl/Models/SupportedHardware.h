#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace palomir {

// The control panels, cameras and capture devices Palomir works with, each with how well it is
// known to work, and the protocols it speaks: read-only data worded for operators, with a few
// derived views. Nothing in the running system depends on it. Never instantiated.
class SupportedHardware {
public:
    SupportedHardware() = delete;

    class Status {
    public:
        enum Value : std::uint8_t { verified, expected, partial };

        constexpr Status(Value value) : value_(value) {}

        // Exactly one of the raw values (case and spacing as written), else none.
        static std::optional<Status> fromRawValue(std::string_view text);

        std::string_view rawValue() const;
        std::string_view explanation() const;

        constexpr Value value() const { return value_; }
        friend constexpr bool operator==(Status, Status) = default;

    private:
        Value value_;
    };

    // How a capture device reaches the computer.
    class CaptureRoute {
    public:
        enum Value : std::uint8_t { driverless, vendorDriver, native };

        constexpr CaptureRoute(Value value) : value_(value) {}

        // Exactly one of the raw values (case and spacing as written), else none.
        static std::optional<CaptureRoute> fromRawValue(std::string_view text);

        std::string_view rawValue() const;

        constexpr Value value() const { return value_; }
        friend constexpr bool operator==(CaptureRoute, CaptureRoute) = default;

    private:
        Value value_;
    };

    // A control panel or a camera.
    struct Device {
        std::string maker;
        std::string model;   // one model, or related models separated by " / "
        std::string control; // protocols separated by " · "
        std::string video;   // entries separated by " · "; empty for a panel
        Status status;
        std::optional<std::string> note;
        std::optional<std::string> customerNote;
        bool isImplemented = true; // false only when Palomir does not speak its control protocol

        // "<maker> <model>".
        std::string id() const;
    };

    struct CaptureDevice {
        std::string maker;
        std::string model;
        std::string connection;
        CaptureRoute route;
        Status status;
        std::optional<std::string> customerNote;

        // "<maker> <model>".
        std::string id() const;
    };

    struct RouteGroup {
        CaptureRoute route;
        std::vector<CaptureDevice> devices;
    };

    struct Protocol {
        std::string name;
        std::string description;
    };

    // The stored lists, in catalogue order; built on first use (safe from any thread).
    static const std::vector<Device>& controllers();
    static const std::vector<Device>& cameras();
    static const std::vector<CaptureDevice>& captureDevices();
    static const std::vector<Protocol>& protocols();

    // Views computed on each call: the implemented entries in catalogue order, and the capture
    // devices grouped driverless, native, vendor driver (a route without devices left out).
    static std::vector<Device> customerControllers();
    static std::vector<Device> customerCameras();
    static std::vector<RouteGroup> captureDevicesByRoute();
};

} // namespace palomir

template <>
struct std::hash<palomir::SupportedHardware::Status> {
    std::size_t operator()(palomir::SupportedHardware::Status status) const noexcept
    {
        return std::hash<std::string_view> {}(status.rawValue());
    }
};

template <>
struct std::hash<palomir::SupportedHardware::CaptureRoute> {
    std::size_t operator()(palomir::SupportedHardware::CaptureRoute route) const noexcept
    {
        return std::hash<std::string_view> {}(route.rawValue());
    }
};
