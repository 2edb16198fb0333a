// The device functions of the flat interface: thin calls onto the device list.
#include "PalomirMediaCore.h"

#include "DeckLink/DeckLinkDeviceList.h"

extern "C" {

uint32_t palomirmc_device_count(void)
{
    return palomir::deviceCount();
}

bool palomirmc_device_at(uint32_t index, PalomirDeviceInfo* info)
{
    return palomir::deviceAt(index, info);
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
