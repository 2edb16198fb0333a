#pragma once

#include "DeckLink/DeckLinkObject.h"

#include <atomic>
#include <mutex>

namespace palomir::sim {

// Announces devices present when notifications are installed and every later arrival and removal.
class SimDiscovery final : public DeckLinkObject<IDeckLinkDiscovery> {
public:
    DeckLinkResult InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback) override;
    DeckLinkResult UninstallDeviceNotifications() override;

private:
    ~SimDiscovery() override;
    std::mutex mutex_;
    IDeckLinkDeviceNotificationCallback* callback_ = nullptr; // one reference
};

} // namespace palomir::sim
