#pragma once

#include "Camera/PTZAxis.h"
#include "Panels/PanelListenerStatus.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace palomir {

// Answers an AW remote-camera panel over HTTP as one AW-UE150 camera would: commands and inquiries
// in the `cmd` query value, the camera-data page, the session page and event registrations. Every
// request chunk gets exactly one reply, then its connection is closed. Decoded commands and status
// changes go out through callbacks on the listener's own executor. An actor: all its state lives on
// that executor, and every public operation may be called from any thread.
class PanelListener {
public:
    static constexpr std::string_view kReportedModel = "AW-UE150";
    static constexpr double kNotificationConnectTimeout = 2.0; // seconds
    // Each registration holds a socket and a read thread, so a panel (or anyone on the LAN) may
    // not hold more than a panel ever needs.
    static constexpr std::size_t kMaxRegistrations = 8;

    using Status = PanelListenerStatus;

    // What a panel asked for. Equal by case and payload. Speeds are signed, -1…1.
    struct Command {
        struct Drive {
            PTZAxis axis;
            double speed;
            bool operator==(const Drive&) const = default;
        };
        struct DrivePanTilt {
            double pan;
            double tilt;
            bool operator==(const DrivePanTilt&) const = default;
        };
        struct RecallPreset {
            std::int64_t number; // as the panel sent it; the receiver judges it
            bool operator==(const RecallPreset&) const = default;
        };
        struct StorePreset {
            std::int64_t number;
            bool operator==(const StorePreset&) const = default;
        };
        struct AutoFocus {
            bool on;
            bool operator==(const AutoFocus&) const = default;
        };
        struct AutoIris {
            bool on;
            bool operator==(const AutoIris&) const = default;
        };
        struct PowerOn {
            bool on; // false: standby
            bool operator==(const PowerOn&) const = default;
        };
        struct Unhandled { // the whole command text of a request that decodes to nothing above
            std::string text;
            bool operator==(const Unhandled&) const = default;
        };

        using Case = std::variant<Drive, DrivePanTilt, RecallPreset, StorePreset, AutoFocus, AutoIris, PowerOn, Unhandled>;

        template <class T>
            requires std::is_constructible_v<Case, T>
        Command(T value) : value(std::move(value)) {}

        bool operator==(const Command&) const = default;

        Case value;
    };

    // The camera state that answers report.
    struct CameraState {
        std::string model {kReportedModel};
        bool autoFocus = true;
        bool autoIris = true;
    };

    // What one request chunk asks of the listener, worked out without touching any socket.
    struct Handling {
        enum class Reply { content, eventRegistration };
        Reply reply = Reply::content;
        std::string body;                       // content: the 200 reply's body
        std::string target;                     // eventRegistration: the request target
        std::optional<std::string> commandText; // counted as a received command
        std::optional<Command> command;         // handed to onCommand
        std::vector<std::string> trace;         // written before the reply, in order; only with trace on
    };

    using OnCommand = std::function<void(const Command&)>;
    using OnStatus = std::function<void(const Status&)>;

    PanelListener();
    ~PanelListener();
    PanelListener(const PanelListener&) = delete;
    PanelListener& operator=(const PanelListener&) = delete;

    // Stops, then listens on every interface. Never throws: a failure lands in the status (and the
    // diagnostics log). Port 0 is refused.
    void start(std::uint16_t port, OnCommand onCommand, OnStatus onStatus);
    // Stops listening and closes every notification connection.
    void stop();
    Status currentStatus();
    // Only stored: the next answers carry the flags.
    void setLensAutomation(bool autoFocus, bool autoIris);

    // The vocabulary.
    static std::optional<double> value(std::string_view speedCode);
    static std::optional<Command> parse(std::string_view commandText);
    static std::string acknowledgement(std::string_view commandText);
    std::optional<std::string> inquiryAnswer(std::string_view commandText);
    std::string camdataBody();
    static std::optional<std::string> inquiryAnswer(std::string_view commandText, const CameraState& state);
    static std::string camdataBody(const CameraState& state);

    // The request text.
    static std::optional<std::string> requestTarget(std::string_view line);
    static std::optional<std::string> queryValue(std::string_view name, std::string_view target);
    static Handling handling(std::span<const std::uint8_t> request, const CameraState& state,
                             std::size_t registrations, bool trace);
    static std::string contentReply(std::string_view body);
    static std::string noContentReply();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
