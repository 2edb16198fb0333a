#pragma once

#include "DeckLink/DeckLinkAPI.h"
#include "DeckLink/DeckLinkRef.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace palomir {

// The one device-change listener of the process. The driver calls it on its own notification
// thread; it only passes on that the device list changed, and the listener reads the list again.
class DeviceNotifier final : public IDeckLinkDeviceNotificationCallback {
public:
    using Callback = void (*)(void*);

    static DeviceNotifier& shared();

    // A later install replaces the earlier callback and context; none stops watching.
    bool install(Callback callback, void* context);

    DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) override;
    std::uint32_t AddRef() override { return ++refCount; }
    // Never deletes: the notifier lives for the whole process.
    std::uint32_t Release() override { return --refCount; }
    DeckLinkResult DeckLinkDeviceArrived(IDeckLink* device) override;
    DeckLinkResult DeckLinkDeviceRemoved(IDeckLink* device) override;

private:
    DeviceNotifier() = default;
    ~DeviceNotifier() override;
    void announce();

    std::mutex installLock;
    std::mutex callbackLock;
    DeckLinkRef<IDeckLinkDiscovery> discovery;
    Callback callback = nullptr;
    void* context = nullptr;
    std::atomic<std::uint32_t> refCount{1};
};

} // namespace palomir
