#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palomir::test {

// One PCI function as sysfs shows it: its vendor and device files and, when bound, the driver link.
struct FakePCIDevice {
    std::string address;
    std::string vendor;
    std::string device;
    std::optional<std::string> driver;
};

// Lays the devices out under `root` like sysfs (for CaptureHardware's root): each bus entry is a
// link to the device's folder, and a bound device's "driver" link points at the driver's folder.
std::filesystem::path makeFakePCIBus(const std::filesystem::path& root, const std::vector<FakePCIDevice>& devices);

} // namespace palomir::test
