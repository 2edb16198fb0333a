/*
 * Builds a small directory tree of plain files and relative links, so it stays valid wherever the
 * root lies.
 */
#include "TestSupport/FakePCIBus.h"

#include <fstream>

namespace palomir::test {

namespace fs = std::filesystem;

fs::path makeFakePCIBus(const fs::path& root, const std::vector<FakePCIDevice>& devices)
{
    fs::create_directories(root / "bus" / "pci" / "devices");
    for (const auto& device : devices) {
        fs::path folder = root / "devices" / "pci0000:00" / device.address;
        fs::create_directories(folder);
        std::ofstream(folder / "vendor") << device.vendor;
        std::ofstream(folder / "device") << device.device;
        if (device.driver) {
            fs::create_directories(root / "bus" / "pci" / "drivers" / *device.driver);
            // The target is resolved from the link's own folder, devices/pci0000:00/<address>, so
            // three steps up reach the root. An existing link makes this throw, so addresses must
            // be unique.
            fs::create_symlink("../../../bus/pci/drivers/" + *device.driver, folder / "driver");
        }
        fs::create_symlink("../../../devices/pci0000:00/" + device.address,
                           root / "bus" / "pci" / "devices" / device.address);
    }
    return root;
}

} // namespace palomir::test
