#pragma once

#include "DeckLink/DeckLinkAPI.h"
#include "DeckLink/DeckLinkRef.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace palomir {

// A device-change listener; the driver calls it on its own notification thread. The process's
// shared one only passes on that the device list changed, and the listener reads the list again.
// An owner's own one tells which device the driver reports removed. Dropping one stops its
// notifications.
class DeviceNotifier final : public IDeckLinkDeviceNotificationCallback {
public:
    using Callback = void (*)(void*);
    using OnRemoved = std::function<void(IDeckLink* device)>;

    static DeviceNotifier& shared();

    DeviceNotifier() = default;
    ~DeviceNotifier() override;
    DeviceNotifier(const DeviceNotifier&) = delete;
    DeviceNotifier& operator=(const DeviceNotifier&) = delete;

    // A later install replaces the earlier callback and context; none stops watching.
    bool install(Callback callback, void* context);
    // Listens for removals, told to `onRemoved`; false while the driver offers no notifications
    // (a later call tries again).
    bool installRemovals(OnRemoved onRemoved);

    DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) override;
    std::uint32_t AddRef() override { return ++refCount; }
    // Never deletes: the shared one lives for the whole process, an owner's own goes with its owner.
    std::uint32_t Release() override { return --refCount; }
    DeckLinkResult DeckLinkDeviceArrived(IDeckLink* device) override;
    DeckLinkResult DeckLinkDeviceRemoved(IDeckLink* device) override;

private:
    // Under the install lock: the driver's notifications on, or off.
    bool listenLocked();
    void stopListeningLocked();
    void announce();

    std::mutex installLock;
    std::mutex callbackLock;
    DeckLinkRef<IDeckLinkDiscovery> discovery;
    Callback callback = nullptr;
    void* context = nullptr;
    OnRemoved onRemoved;
    std::atomic<std::uint32_t> refCount{1};
};

} // namespace palomir
