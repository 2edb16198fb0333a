/*
 * Connects one notification callback at a time to the shared SimRegistry, holding a reference to
 * it from install until uninstall or destruction.
 */
#include "sim/SimDiscovery.h"

#include "sim/SimRegistry.h"

namespace palomir::sim {

SimDiscovery::~SimDiscovery()
{
    UninstallDeviceNotifications();
}

DeckLinkResult SimDiscovery::InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback)
{
    if (!callback)
        return kDeckLinkInvalidArgument;
    std::lock_guard lock(mutex_);
    // A second install fails until the first is uninstalled, even for the same callback.
    if (callback_ || SimRegistry::shared().refusesListeners())
        return kDeckLinkFail;
    callback->AddRef();
    callback_ = callback;
    SimRegistry::shared().addListener(callback);
    return kDeckLinkOK;
}

DeckLinkResult SimDiscovery::UninstallDeviceNotifications()
{
    std::lock_guard lock(mutex_);
    if (!callback_)
        return kDeckLinkOK;
    // Leaves the registry before the reference is dropped, so the registry isn't left with a
    // callback already released here.
    SimRegistry::shared().removeListener(callback_);
    callback_->Release();
    callback_ = nullptr;
    return kDeckLinkOK;
}

} // namespace palomir::sim
