#pragma once

#include <cstdint>
#include <string>

namespace palomir {

// One capture device as the device list reports it.
struct DeviceInfo {
    std::uint32_t index = 0;
    std::string displayName;
    std::string modelName;
    bool hasInput = false;
    bool supportsCaptureGroupSync = false;
    std::int64_t topologicalID = 0; // sub-devices of one card share it; 0 when not given
    std::int64_t subDeviceIndex = 0;
};

} // namespace palomir
