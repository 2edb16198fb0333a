#pragma once

#include "Engines/Program/AudioInputBackend.h"

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace palomir::test {

// A scripted sound input: devices, per-device formats and failures, a permission that a test
// decides, and streams whose buffers the test delivers by hand. The backend moves into the
// engine; the test keeps the shared state.
class FakeAudioInputBackend final : public AudioInputBackend {
public:
    struct Script {
        AudioInputStream::Format format {48000, 2};
        // Non-zero: the open fails with this status.
        int openStatus = 0;
        bool accessDenied = false;
        std::optional<std::string> startFailure;
    };

    struct Started {
        std::uint32_t deviceID = 0;
        bool monitor = false;
    };

    struct State {
        std::vector<Device> devices;
        std::map<std::uint32_t, Script> scripts;
        bool canCapture = true;
        Permission permission = Permission::authorised;
        std::vector<std::function<void(bool)>> permissionRequests;
        int opens = 0;
        std::vector<Started> starts;
        // When valid, every open waits until it is ready: a device slow to open.
        std::shared_future<void> openGate;
        // When valid, every listing waits until it is ready, or 5 s: a sound system slow to list.
        std::shared_future<void> listGate;

        // Delivers through the running stream of the device, as its capture thread would; false
        // when none runs.
        bool deliver(std::uint32_t deviceID, const ConstPCMBufferRef& buffer, const AudioTime& time = {});
        bool streaming(std::uint32_t deviceID);
        // Reports the device lost (a reason) or back (none) as its capture thread would; false
        // when none runs or it was started without a report.
        bool reportLost(std::uint32_t deviceID, const std::optional<std::string>& reason);

        std::mutex lock;
        std::map<std::uint32_t, AudioInputStream::Deliver> running;
        std::map<std::uint32_t, AudioInputStream::Lost> lost;
    };

    explicit FakeAudioInputBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::vector<Device> devices() override;
    bool canCapture() const override { return state_->canCapture; }
    Permission permission() override { return state_->permission; }
    void requestPermission(std::function<void(bool)> answer) override
    {
        state_->permissionRequests.push_back(std::move(answer));
    }
    Opened open(std::uint32_t deviceID) override;

private:
    std::shared_ptr<State> state_;
};

} // namespace palomir::test
