#pragma once

#include "DeckLink/DeckLinkAPI.h"

#include <atomic>
#include <mutex>

namespace palomir::sim {

// Announces devices present when notifications are installed and every later arrival and removal.
class SimDiscovery final : public IDeckLinkDiscovery {
public:
    DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override;
    DeckLinkResult InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback) override;
    DeckLinkResult UninstallDeviceNotifications() override;

private:
    ~SimDiscovery() override;
    std::mutex mutex_;
    IDeckLinkDeviceNotificationCallback* callback_ = nullptr; // one reference
    std::atomic<std::uint32_t> refs_{1};
};

} // namespace palomir::sim
