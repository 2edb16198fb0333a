#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>

namespace palomir::test {

// Drives the capture-card simulator loaded by the media core.
class SimControl {
public:
    static constexpr std::chrono::seconds kWaitLimit{5};

    // The simulator's answer: a device position for "addDevice", 0 for success, -1 for a refusal.
    static int command(const nlohmann::json& command);
    // Unplugs every device.
    static void reset();
    // Plugs in a device with the given settings; its position.
    static int addDevice(const nlohmann::json& settings = nlohmann::json::object());
    // Plugs in "Sim In 1" … "Sim In <count>", the inputs of one card, each with `settings` too.
    static void addCardInputs(int count, const nlohmann::json& settings = nlohmann::json::object());
    static void set(int index, const nlohmann::json& settings);

    // The number burnt into the picture of device `index`'s first frame due at or after `time` on
    // the reference clock, whether it was delivered or not; -1 when the device is not streaming.
    static std::int64_t frameAt(int index, std::int64_t time);

    // The reference clock the simulator stamps its frames with, now, in microseconds.
    static std::int64_t referenceNow();

    // Polls `done` until it holds or kWaitLimit passes.
    static bool waitFor(const std::function<bool()>& done);
};

} // namespace palomir::test
