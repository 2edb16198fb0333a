#pragma once

#include "Panels/AW/AWPanelMessage.h"
#include "Panels/PanelListenerStatus.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// Answers an AW remote-camera panel over HTTP as one AW-UE150 camera would: commands and inquiries
// in the `cmd` query value, the camera-data page, the session page and event registrations
// (the texts are AWPanelMessage's). Every request chunk gets exactly one reply, then its
// connection is closed. Decoded commands and status changes go out through callbacks on the
// listener's own executor. An actor: all its state lives on that executor, and every public
// operation may be called from any thread.
class PanelListener {
public:
    static constexpr std::string_view kReportedModel = AWPanelMessage::kReportedModel;
    // Made on a thread of its own, off the request path, so a panel's commands are answered
    // whatever the registrations do; a panel on the LAN answers well within this.
    static constexpr double kNotificationConnectTimeout = 1.0; // seconds
    // Each registration, made or still being made, holds a socket and a thread, so a panel (or
    // anyone on the LAN) may not hold more than a panel ever needs, and one host leaves room for
    // the others.
    static constexpr std::size_t kMaxRegistrations = 8;
    static constexpr std::size_t kMaxRegistrationsPerHost = 2;

    using Status = PanelListenerStatus;
    using Command = AWPanelCommand;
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
    // Only stored, without waiting for the executor: the next answers carry the flags.
    void setLensAutomation(bool autoFocus, bool autoIris);

    // The vocabulary, answered with the listener's camera state where it reports one.
    static std::optional<double> value(std::string_view speedCode);
    static std::optional<Command> parse(std::string_view commandText);
    static std::string acknowledgement(std::string_view commandText);
    std::optional<std::string> inquiryAnswer(std::string_view commandText);
    std::string camdataBody();

    // The request text.
    static std::optional<std::string> requestTarget(std::string_view line);
    static std::optional<std::string> queryValue(std::string_view name, std::string_view target);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
