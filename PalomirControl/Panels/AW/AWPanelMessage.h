#pragma once

#include "Panels/AW/AWPanelCommand.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// The AW panel's HTTP vocabulary as one AW-UE150 camera speaks it: the command texts carried in
// the `cmd` query value, the answers to inquiries, the camera-data page, the request target and
// its query values, and the replies. Pure functions of their arguments; nothing here keeps state
// or touches a socket.
struct AWPanelMessage {
    static constexpr std::string_view kReportedModel = "AW-UE150";

    // The camera state that answers report.
    struct CameraState {
        std::string model {kReportedModel};
        bool autoFocus = true;
        bool autoIris = true;
    };

    // What one request chunk asks of the listener.
    struct Handling {
        enum class Reply { content, eventRegistration };
        Reply reply = Reply::content;
        std::string body;                       // content: the 200 reply's body
        std::string target;                     // eventRegistration: the request target
        std::optional<std::string> commandText; // counted as a received command
        std::optional<AWPanelCommand> command;  // handed to onCommand
        std::vector<std::string> trace;         // written before the reply, in order; only with trace on
    };

    // The command texts.
    static std::optional<double> value(std::string_view speedCode);
    static std::optional<AWPanelCommand> parse(std::string_view commandText);
    static std::string acknowledgement(std::string_view commandText);
    static std::optional<std::string> inquiryAnswer(std::string_view commandText, const CameraState& state);
    static std::string camdataBody(const CameraState& state);

    // The request text.
    static std::optional<std::string> requestTarget(std::string_view line);
    static std::optional<std::string> queryValue(std::string_view name, std::string_view target);
    // A port number as a panel writes it: decimal, one optional "+".
    static std::optional<std::uint16_t> portNumber(std::string_view text);
    static Handling handling(std::span<const std::uint8_t> request, const CameraState& state,
                             std::size_t registrations, bool trace);
    static std::string contentReply(std::string_view body);
    static std::string noContentReply();
};

} // namespace palomir
