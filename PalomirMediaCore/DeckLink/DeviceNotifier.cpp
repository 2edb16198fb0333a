#include "DeckLink/DeviceNotifier.h"

#include "DeckLink/DeckLinkLibrary.h"

#include <utility>

namespace palomir {

DeviceNotifier& DeviceNotifier::shared()
{
    static DeviceNotifier instance;
    return instance;
}

DeviceNotifier::~DeviceNotifier()
{
    install(nullptr, nullptr);
}

bool DeviceNotifier::install(Callback newCallback, void* newContext)
{
    std::lock_guard installing(installLock);
    {
        std::lock_guard lock(callbackLock);
        callback = newCallback;
        context = newContext;
    }
    if (newCallback) {
        if (discovery)
            return true;
        DeckLinkRef<IDeckLinkDiscovery> created(CreateDeckLinkDiscoveryInstance());
        if (!created || created->InstallDeviceNotifications(this) != kDeckLinkOK)
            return false;
        discovery = std::move(created);
        return true;
    }
    if (discovery) {
        discovery->UninstallDeviceNotifications();
        discovery.reset();
    }
    return true;
}

DeckLinkResult DeviceNotifier::QueryInterface(const DeckLinkIID& iid, void** out)
{
    if (!out)
        return kDeckLinkInvalidArgument;
    *out = nullptr;
    if (!(iid == kIIDUnknown) && !(iid == kIIDDeviceNotificationCallback))
        return kDeckLinkNoInterface;
    *out = static_cast<IDeckLinkDeviceNotificationCallback*>(this);
    AddRef();
    return kDeckLinkOK;
}

DeckLinkResult DeviceNotifier::DeckLinkDeviceArrived(IDeckLink*)
{
    announce();
    return kDeckLinkOK;
}

DeckLinkResult DeviceNotifier::DeckLinkDeviceRemoved(IDeckLink*)
{
    announce();
    return kDeckLinkOK;
}

void DeviceNotifier::announce()
{
    Callback current;
    void* currentContext;
    {
        std::lock_guard lock(callbackLock);
        current = callback;
        currentContext = context;
    }
    if (current)
        current(currentContext);
}

} // namespace palomir
