#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace palomir {

// The USB device a kernel class device (a video node, a sound card) sits on, read from sysfs.
struct SysfsUSBDevice {
    std::string path;         // the device's place on the bus, e.g. "1-2.3"
    std::string manufacturer; // its "manufacturer" attribute, empty when it has none
    std::string modelID;      // "idVendor:idProduct", e.g. "046d:0825"

    // `classDevice` is e.g. <sys>/class/video4linux/video0; none when it is not on USB.
    static std::optional<SysfsUSBDevice> of(const std::filesystem::path& classDevice);
    // The first line of a sysfs attribute file, none when it cannot be read.
    static std::optional<std::string> attribute(const std::filesystem::path& file);
};

} // namespace palomir
