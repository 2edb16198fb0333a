/*
 * Walks a snapshot of the registry's devices taken at construction, so later arrivals aren't seen
 * and its references keep removed devices alive.
 */
#include "sim/SimIterator.h"

#include "sim/SimDevice.h"
#include "sim/SimRegistry.h"

namespace palomir::sim {

SimIterator::SimIterator() : devices_(SimRegistry::shared().devices()) {}

SimIterator::~SimIterator()
{
    for (auto* device : devices_)
        device->Release();
}

DeckLinkResult SimIterator::Next(IDeckLink** device)
{
    if (!device)
        return kDeckLinkInvalidArgument;
    *device = nullptr;
    if (next_ >= devices_.size())
        return kDeckLinkFalse;
    SimDevice* found = devices_[next_++];
    // The caller gets a reference of its own, separate from the one the destructor releases.
    found->AddRef();
    *device = found;
    return kDeckLinkOK;
}

} // namespace palomir::sim
