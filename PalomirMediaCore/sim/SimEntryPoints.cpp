// The simulator's exported C entry points: the three the media core resolves, and the test control.
#include "sim/SimAPIInformation.h"
#include "sim/SimDiscovery.h"
#include "sim/SimIterator.h"
#include "sim/SimRegistry.h"

#define PALOMIR_SIM_EXPORT extern "C" __attribute__((visibility("default")))

PALOMIR_SIM_EXPORT palomir::IDeckLinkIterator* CreateDeckLinkIteratorInstance()
{
    return new palomir::sim::SimIterator;
}

PALOMIR_SIM_EXPORT palomir::IDeckLinkAPIInformation* CreateDeckLinkAPIInformationInstance()
{
    return new palomir::sim::SimAPIInformation;
}

PALOMIR_SIM_EXPORT palomir::IDeckLinkDiscovery* CreateDeckLinkDiscoveryInstance()
{
    return new palomir::sim::SimDiscovery;
}

// One JSON command: {"op":"addDevice", settings…}, {"op":"removeDevice","index":n},
// {"op":"set","index":n, settings…}, {"op":"captureStarts","index":n} (the device's count of
// StartStreams calls made to capture), {"op":"refuseListeners","value":true|false} (device
// notifications can no longer be installed; reset clears it) or {"op":"reset"}.
PALOMIR_SIM_EXPORT int palomirsim_command(const char* json)
{
    if (!json)
        return -1;
    return palomir::sim::SimRegistry::shared().command(json);
}
