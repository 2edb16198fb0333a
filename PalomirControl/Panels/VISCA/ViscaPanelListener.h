#pragma once

#include "Panels/PanelCameraCommand.h"
#include "Panels/PanelListenerStatus.h"
#include "Support/MonotonicClock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace palomir {

// Answers VISCA-over-IP panels on a UDP port as a camera would (acknowledgement and completion for
// each recognised command, a version reply to the version inquiry) and hands each command on,
// addressed to the camera the message's address nibble names. An actor: its state lives on its own
// executor, and start, stop and currentStatus wait for it.
class ViscaPanelListener {
public:
    static constexpr std::uint16_t defaultPort = 52381;
    // Server state changes are published at most this often.
    static constexpr std::chrono::milliseconds kStateReportInterval {100};

    // A command for camera `camera` (0…15). Every command the listener passes on has this form.
    struct Addressed {
        int camera = 0;
        PanelCameraCommand::Case command;
        bool operator==(const Addressed&) const = default;
    };
    using Command = std::variant<Addressed, PanelCameraCommand::Axes, PanelCameraCommand::Zoom,
                                 PanelCameraCommand::Focus, PanelCameraCommand::Iris, PanelCameraCommand::RecallPreset,
                                 PanelCameraCommand::StorePreset, PanelCameraCommand::SelectCamera,
                                 PanelCameraCommand::Stop>;

    struct Status : PanelListenerStatus {
        // The last non-zero camera address seen in any message.
        std::optional<int> selectedCamera;
        bool operator==(const Status&) const = default;
    };

    using OnCommand = std::function<void(const Command&)>;
    using OnStatus = std::function<void(const Status&)>;

    explicit ViscaPanelListener(MonotonicClock clock = std::chrono::steady_clock::now);
    ~ViscaPanelListener();
    ViscaPanelListener(const ViscaPanelListener&) = delete;
    ViscaPanelListener& operator=(const ViscaPanelListener&) = delete;

    // Stops, then listens on `port`. Never throws: a port that cannot be opened lands in the
    // status. Both callbacks run on the listener's executor and must not block.
    void start(std::uint16_t port, OnCommand onCommand, OnStatus onStatus);
    // Closes the port and publishes a not-listening status.
    void stop();
    Status currentStatus();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
