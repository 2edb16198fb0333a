/*
 * Passes the driver's device arrivals and removals on to registered callbacks. An install stores
 * its callback first and then turns notifications on through one discovery object, whose presence
 * marks that listening is on. installLock keeps installs and teardown in sequence, while
 * callbackLock covers just the stored callbacks, which a notification copies out before calling
 * them.
 */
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
    std::lock_guard installing(installLock);
    stopListeningLocked();
}

bool DeviceNotifier::install(Callback newCallback, void* newContext)
{
    std::lock_guard installing(installLock);
    {
        // This lock ends before the driver is called below, so a notification arriving meanwhile
        // can read the callback without waiting for the install to finish.
        std::lock_guard lock(callbackLock);
        callback = newCallback;
        context = newContext;
    }
    if (newCallback)
        return listenLocked();
    stopListeningLocked();
    return true;
}

bool DeviceNotifier::installRemovals(OnRemoved newOnRemoved)
{
    std::lock_guard installing(installLock);
    {
        std::lock_guard lock(callbackLock);
        onRemoved = std::move(newOnRemoved);
    }
    return listenLocked();
}

bool DeviceNotifier::listenLocked()
{
    // One registration serves later installs too, because each event reads the callback stored at
    // that moment.
    if (discovery)
        return true;
    DeckLinkRef<IDeckLinkDiscovery> created(CreateDeckLinkDiscoveryInstance());
    // On failure the new object is released here and discovery stays empty, so a later install
    // tries again.
    if (!created || created->InstallDeviceNotifications(this) != kDeckLinkOK)
        return false;
    discovery = std::move(created);
    return true;
}

void DeviceNotifier::stopListeningLocked()
{
    if (discovery) {
        discovery->UninstallDeviceNotifications();
        discovery.reset();
    }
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

DeckLinkResult DeviceNotifier::DeckLinkDeviceRemoved(IDeckLink* device)
{
    announce();
    OnRemoved removed;
    {
        std::lock_guard lock(callbackLock);
        removed = onRemoved;
    }
    // Runs on the copy with callbackLock released, so a slow handler does not hold up an install
    // that replaces it.
    if (removed && device)
        removed(device);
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
