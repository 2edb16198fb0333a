/*
 * Keeps the list of plugged-in devices and tells listeners when one comes or goes. Devices come
 * from a configuration file at construction or from JSON commands, and both ways end in addDevice,
 * which queues an arrival for each listener. A single thread takes entries off that queue and
 * calls the listeners with mutex_ free and deliveryMutex_ held. mutex_ guards the devices, the
 * listeners and the queue; each queue entry carries its own device reference, so a device outlives
 * its removal until the listener has been told.
 */
#include "sim/SimRegistry.h"

#include "sim/SimDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace palomir::sim {

namespace {

// A started stream's first frame lies this far ahead, so every member of a group is set up first.
constexpr std::int64_t kStartLeadMicroseconds = 5'000;

std::int64_t nowMicroseconds()
{
    using namespace std::chrono;
    // The steady clock keeps stream times from jumping when the wall clock is set.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

SimRegistry& SimRegistry::shared()
{
    // Never deleted: destroying a std::thread that is still joinable would end the process.
    static SimRegistry* instance = new SimRegistry;
    return *instance;
}

SimRegistry::SimRegistry()
{
    // Started in the constructor body, when every member the thread uses is built. Cards loaded
    // next queue nothing, as there are no listeners yet; addListener reports them later.
    notifier_ = std::thread([this] { deliverNotifications(); });
    if (const char* path = std::getenv(kConfigVariable))
        loadConfiguration(path);
}

void SimRegistry::loadConfiguration(const std::string& path)
{
    std::string refusal;
    auto cards = readConfiguration(path, refusal);
    if (!refusal.empty()) {
        std::fprintf(stderr, "The capture-card simulator refused its configuration %s: %s. It runs with no cards.\n",
                     path.c_str(), refusal.c_str());
        return;
    }
    for (const auto& settings : cards)
        addDevice(settings);
}

// Taken whole or not at all, so a wrong value never leaves half the cards plugged in.
std::vector<SimDeviceSettings> SimRegistry::readConfiguration(const std::string& path, std::string& refusal)
{
    std::ifstream file(path, std::ios::binary);
    // Room for one byte over the limit tells a file that is too large from one exactly at the
    // limit. A file that cannot be opened gives empty text and is refused below as not being JSON.
    std::string text(kMaxConfigurationBytes + 1, '\0');
    file.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(file.gcount()));
    if (text.size() > kMaxConfigurationBytes) {
        refusal = "it is larger than " + std::to_string(kMaxConfigurationBytes) + " bytes";
        return {};
    }
    // With exceptions turned off, malformed text gives a discarded value, which fails the
    // is_object test.
    auto json = nlohmann::json::parse(text, nullptr, false);
    const auto cards = json.is_object() ? json.find("cards") : json.end();
    if (!json.is_object() || cards == json.end() || !cards->is_array()) {
        refusal = "it is not a JSON object with a list of \u201Ccards\u201D";
        return {};
    }
    std::vector<SimDeviceSettings> inputs;
    int cardNumber = 0;
    for (const auto& card : *cards) {
        ++cardNumber;
        const std::string named = "card " + std::to_string(cardNumber);
        if (!card.is_object()) {
            refusal = named + " is not a JSON object";
            return {};
        }
        const auto count = card.find("inputs");
        if (count != card.end()
            && (!count->is_number_integer() || count->get<std::int64_t>() < 1
                || count->get<std::int64_t>() > kMaxInputsPerCard)) {
            refusal = named + " has \u201Cinputs\u201D that is not a whole number from 1 to "
                + std::to_string(kMaxInputsPerCard);
            return {};
        }
        // A card without "inputs" has one. The range check above means the value fits an int.
        const int inputCount = count == card.end() ? 1 : count->get<int>();
        for (int input = 0; input < inputCount; ++input) {
            SimDeviceSettings settings;
            settings.topologicalID = cardNumber;
            settings.subDeviceIndex = input;
            settings.displayName =
                "Simulated Card " + std::to_string(cardNumber) + " Input " + std::to_string(input + 1);
            // Inputs of one card share an offset and each card differs from the next: card 3 gets
            // 750 microseconds. start() adds it only for a device outside any group.
            settings.clockOffsetMicroseconds = 250 * cardNumber;
            if (!settings.apply(card)) {
                refusal = named + " has a value of the wrong type or an unknown mode";
                return {};
            }
            inputs.push_back(settings);
        }
    }
    return inputs;
}

std::vector<SimDevice*> SimRegistry::devices()
{
    // The references are added under the lock, so a device cannot be removed and released between
    // the copy and its AddRef.
    std::lock_guard lock(mutex_);
    for (auto* device : devices_)
        device->AddRef();
    return devices_;
}

void SimRegistry::start(SimDevice* device)
{
    std::int64_t group = device->armedGroup();
    if (group == SimDevice::kNoGroup) {
        auto settings = device->settings();
        // A device on its own gets a pace object that nobody else shares, and its start is shifted
        // by its clock offset.
        device->startAt(nowMicroseconds() + kStartLeadMicroseconds + settings.clockOffsetMicroseconds, true,
                        std::make_shared<SimGroupPace>());
        return;
    }
    // The clock is read once for the whole group and no member's clock offset is added; the pace
    // object is shared too. Reading the time per member would give each a slightly different
    // start.
    std::int64_t epoch = nowMicroseconds() + kStartLeadMicroseconds;
    auto pace = std::make_shared<SimGroupPace>();
    std::lock_guard lock(mutex_);
    device->startAt(epoch, false, pace);
    for (auto* member : devices_)
        if (member != device && member->armedGroup() == group)
            member->startAt(epoch, false, pace);
}

void SimRegistry::addListener(IDeckLinkDeviceNotificationCallback* listener)
{
    // Registering and queuing the present devices happen under one lock, so a device added at the
    // same moment is either in this loop or announced by notifyAllLocked, not both.
    std::lock_guard lock(mutex_);
    listeners_.push_back(listener);
    for (auto* device : devices_)
        notifyLocked(listener, device, true);
}

void SimRegistry::removeListener(IDeckLinkDeviceNotificationCallback* listener)
{
    // References of cancelled entries are gathered here and released once mutex_ is free, which
    // keeps the teardown of a device out of the lock. mutex_ is also let go before the wait below,
    // because a running callback may itself call into the registry. Do not call this from inside a
    // callback: that thread already holds deliveryMutex_.
    std::vector<SimDevice*> dropped;
    {
        std::lock_guard lock(mutex_);
        listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->listener == listener) {
                dropped.push_back(it->device);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto* device : dropped)
        device->Release();
    // Wait out a notification already running for this listener.
    std::lock_guard delivery(deliveryMutex_);
}

void SimRegistry::notifyLocked(IDeckLinkDeviceNotificationCallback* listener, SimDevice* device, bool arrived)
{
    // When the queue is full the notification is dropped, before AddRef, so no reference is left
    // behind.
    if (pending_.size() >= kMaxPendingNotifications)
        return;
    device->AddRef();
    pending_.push_back({listener, device, arrived});
    pendingChanged_.notify_one();
}

void SimRegistry::notifyAllLocked(SimDevice* device, bool arrived)
{
    for (auto* listener : listeners_)
        notifyLocked(listener, device, arrived);
}

void SimRegistry::deliverNotifications()
{
    for (;;) {
        // Declared outside the inner block so that it stays locked after mutex_ is let go; a
        // listener can then call devices() without a deadlock while removeListener still waits for
        // it.
        std::unique_lock delivery(deliveryMutex_, std::defer_lock);
        Notification next;
        {
            std::unique_lock lock(mutex_);
            pendingChanged_.wait(lock, [this] { return !pending_.empty(); });
            next = pending_.front();
            pending_.pop_front();
            // Taken before the registry lock is let go, so removeListener cannot slip in between.
            delivery.lock();
        }
        if (next.arrived)
            next.listener->DeckLinkDeviceArrived(next.device);
        else
            next.listener->DeckLinkDeviceRemoved(next.device);
        delivery.unlock();
        next.device->Release();
    }
}

int SimRegistry::addDevice(const SimDeviceSettings& settings)
{
    auto* device = new SimDevice(settings);
    std::lock_guard lock(mutex_);
    devices_.push_back(device);
    notifyAllLocked(device, true);
    // The position holds only until an earlier device is removed, which moves the later ones down
    // by one.
    return int(devices_.size() - 1);
}

bool SimRegistry::removeDevice(std::size_t index)
{
    SimDevice* device;
    {
        std::lock_guard lock(mutex_);
        if (index >= devices_.size())
            return false;
        device = devices_[index];
        devices_.erase(devices_.begin() + std::ptrdiff_t(index));
        // Queued before the registry gives up its own reference, so listeners still receive a live
        // device. unplug then runs outside the lock and does not hold up other registry calls.
        notifyAllLocked(device, false);
    }
    device->unplug();
    device->Release();
    return true;
}

int SimRegistry::command(const std::string& text)
{
    // Malformed text does not throw here but fails the object test and gives -1.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("op") || !json["op"].is_string())
        return -1;
    std::string op = json["op"];
    if (op == "addDevice") {
        SimDeviceSettings settings;
        return settings.apply(json) ? addDevice(settings) : -1;
    }
    if (op == "reset") {
        // Removing position 0 moves the next device there, so the loop ends when the list is
        // empty.
        while (removeDevice(0)) {
        }
        refuseListeners_ = false;
        return 0;
    }
    if (op == "refuseListeners") {
        if (!json.contains("value") || !json["value"].is_boolean())
            return -1;
        refuseListeners_ = json["value"].get<bool>();
        return 0;
    }
    // The commands from here on need a position. Requiring an unsigned number turns away -1, which
    // would otherwise become a huge index.
    if (!json.contains("index") || !json["index"].is_number_unsigned())
        return -1;
    std::size_t index = json["index"];
    if (op == "removeDevice")
        return removeDevice(index) ? 0 : -1;
    if (op == "captureStarts") {
        std::lock_guard lock(mutex_);
        return index < devices_.size() ? devices_[index]->captureStarts() : -1;
    }
    if (op == "frameAt") {
        std::lock_guard lock(mutex_);
        if (index >= devices_.size() || !json.contains("time") || !json["time"].is_number_integer())
            return -1;
        return int(devices_[index]->frameAt(json["time"].get<std::int64_t>()));
    }
    if (op == "set") {
        std::lock_guard lock(mutex_);
        if (index >= devices_.size())
            return -1;
        // The change is made on a copy, so a command that apply refuses leaves the device as it
        // was.
        SimDeviceSettings settings = devices_[index]->settings();
        if (!settings.apply(json))
            return -1;
        devices_[index]->changeSettings(settings);
        return 0;
    }
    return -1;
}

} // namespace palomir::sim
