#pragma once

#include "DeckLink/DeckLinkAPI.h"
#include "sim/SimDeviceSettings.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace palomir::sim {

class SimDevice;

// The simulated machine: the devices plugged in (in a stable order), the shared reference clock,
// capture-group starts and device notifications, which arrive on one notification thread of their
// own. Test control reaches it through `command`.
class SimRegistry {
public:
    static constexpr std::size_t kMaxPendingNotifications = 256;
    static constexpr const char* kConfigVariable = "PALOMIR_DECKLINK_SIM_CONFIG";
    // Far beyond any description of a machine's cards.
    static constexpr std::size_t kMaxConfigurationBytes = 1024 * 1024;
    static constexpr int kMaxInputsPerCard = 64;

    // Made on first use and kept for the life of the process: its threads may be running at exit.
    static SimRegistry& shared();

    // The devices present now, each with one reference for the caller.
    std::vector<SimDevice*> devices();

    // Starts `device` and, when it is armed into a capture group, every other armed member at the
    // same instant, so all of them carry identical timestamps.
    void start(SimDevice* device);

    void addListener(IDeckLinkDeviceNotificationCallback* listener);
    void removeListener(IDeckLinkDeviceNotificationCallback* listener);
    // Set by the "refuseListeners" command: a discovery object with no listener yet refuses one,
    // as a driver does whose notification service is unavailable.
    bool refusesListeners() const { return refuseListeners_; }

    // One JSON command (see the README); the new device's position for "addDevice", else 0; -1 when
    // the command is malformed or names no device.
    int command(const std::string& text);

private:
    struct Notification {
        IDeckLinkDeviceNotificationCallback* listener;
        SimDevice* device; // one reference
        bool arrived;
    };

    SimRegistry();
    // The cards named in the file at `path`; a configuration it cannot take whole is refused with a
    // sentence on standard error, and the simulator runs with no cards.
    void loadConfiguration(const std::string& path);
    static std::vector<SimDeviceSettings> readConfiguration(const std::string& path, std::string& refusal);
    int addDevice(const SimDeviceSettings& settings);
    bool removeDevice(std::size_t index);
    void notifyLocked(IDeckLinkDeviceNotificationCallback* listener, SimDevice* device, bool arrived);
    void notifyAllLocked(SimDevice* device, bool arrived);
    void deliverNotifications();

    std::mutex mutex_;
    std::vector<SimDevice*> devices_; // one reference each
    std::vector<IDeckLinkDeviceNotificationCallback*> listeners_;
    std::deque<Notification> pending_;
    std::condition_variable pendingChanged_;
    std::mutex deliveryMutex_; // held while a notification runs, so removing a listener waits for it
    std::thread notifier_;
    std::atomic<bool> refuseListeners_{false};
};

} // namespace palomir::sim
