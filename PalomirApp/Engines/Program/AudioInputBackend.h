#pragma once

#include "Engines/Program/AudioInputStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace palomir {

// What programme audio needs of the platform's sound input: the devices that can capture, a device
// opened for capture, and whether the user may capture at all. Main thread only.
class AudioInputBackend {
public:
    // An input device offered for programme audio; `id` is its identity in lists.
    struct Device {
        std::uint32_t id = 0;
        std::string name;
        int inputChannels = 0;

        bool operator==(const Device&) const = default;
    };

    enum class Permission { notDetermined, restricted, denied, authorised };

    struct Opened {
        // Null when the device could not be opened.
        std::unique_ptr<AudioInputStream> stream;
        // Then the platform's error number, and whether it refused the user access.
        int status = 0;
        bool accessDenied = false;
    };

    virtual ~AudioInputBackend() = default;

    // Devices with at least one input channel, in the platform's order; empty when listing fails.
    virtual std::vector<Device> devices() = 0;
    // False for a backend that cannot capture at all.
    virtual bool canCapture() const = 0;
    virtual Permission permission() = 0;
    // Asks the user; `answer` may run on any thread.
    virtual void requestPermission(std::function<void(bool granted)> answer) = 0;
    virtual Opened open(std::uint32_t deviceID) = 0;
};

} // namespace palomir

template <>
struct std::hash<palomir::AudioInputBackend::Device> {
    std::size_t operator()(const palomir::AudioInputBackend::Device& device) const noexcept
    {
        return (std::hash<std::string>()(device.name) * 31 + device.id) * 31
            + static_cast<std::size_t>(device.inputChannels);
    }
};
