// The device functions of the flat interface: thin calls onto the device list, whose device
// descriptions are converted to the flat record here.
#include "PalomirMediaCore.h"

#include "DeckLink/DeckLinkDeviceList.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Cut to the field when longer.
template <std::size_t N>
void writeName(char (&field)[N], const std::string& text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

void fillRecord(const palomir::DeviceInfo& info, PalomirDeviceInfo* out)
{
    std::memset(out, 0, sizeof *out);
    out->index = info.index;
    writeName(out->displayName, info.displayName);
    writeName(out->modelName, info.modelName);
    out->hasInput = info.hasInput;
    out->supportsCaptureGroupSync = info.supportsCaptureGroupSync;
    out->topologicalID = info.topologicalID;
    out->subDeviceIndex = info.subDeviceIndex;
}

} // namespace

extern "C" {

uint32_t palomirmc_device_count(void)
{
    return palomir::deviceCount();
}

bool palomirmc_device_at(uint32_t index, PalomirDeviceInfo* info)
{
    if (!info)
        return false;
    std::optional<palomir::DeviceInfo> found = palomir::deviceAt(index);
    if (!found)
        return false;
    fillRecord(*found, info);
    return true;
}

const char* palomirmc_driver_version(void)
{
    return palomir::driverVersion();
}

bool palomirmc_driver_present(void)
{
    return palomir::driverPresent();
}

bool palomirmc_watch_devices(void (*callback)(void* context), void* context)
{
    return palomir::watchDevices(callback, context);
}

} // extern "C"
