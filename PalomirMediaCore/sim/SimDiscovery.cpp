#include "sim/SimDiscovery.h"

#include "sim/SimRegistry.h"

namespace palomir::sim {

SimDiscovery::~SimDiscovery()
{
    UninstallDeviceNotifications();
}

DeckLinkResult SimDiscovery::QueryInterface(const DeckLinkIID&, void** out)
{
    if (!out)
        return kDeckLinkInvalidArgument;
    *out = nullptr;
    return kDeckLinkNoInterface;
}

std::uint32_t SimDiscovery::Release()
{
    std::uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

DeckLinkResult SimDiscovery::InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback)
{
    if (!callback)
        return kDeckLinkInvalidArgument;
    std::lock_guard lock(mutex_);
    if (callback_)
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
    SimRegistry::shared().removeListener(callback_);
    callback_->Release();
    callback_ = nullptr;
    return kDeckLinkOK;
}

} // namespace palomir::sim
