#include "Engines/Capture/SysfsUSBDevice.h"

#include <fstream>

namespace palomir {

std::optional<std::string> SysfsUSBDevice::attribute(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::optional<SysfsUSBDevice> SysfsUSBDevice::of(const std::filesystem::path& classDevice)
{
    std::error_code error;
    // The class device's "device" link leads to the USB interface; the USB device is the first
    // folder above it that carries a vendor identifier.
    std::filesystem::path folder = std::filesystem::canonical(classDevice / "device", error);
    if (error)
        return std::nullopt;
    for (; folder.has_relative_path(); folder = folder.parent_path()) {
        if (!std::filesystem::exists(folder / "idVendor", error))
            continue;
        return SysfsUSBDevice {folder.filename().string(), attribute(folder / "manufacturer").value_or(""),
                               attribute(folder / "idVendor").value_or("") + ":"
                                   + attribute(folder / "idProduct").value_or("")};
    }
    return std::nullopt;
}

} // namespace palomir
