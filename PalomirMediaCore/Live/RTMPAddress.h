#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace palomir {

// A destination's server address as the live output will open it: rtmp or rtmps only (the scheme
// in any letter case), naming a server, with a port, when given, of 1 to 65535. Anything else is
// refused with the operator's sentence before a connection is tried, so an address from a damaged
// list can never name a file or another protocol.
class RTMPAddress {
public:
    // FFmpeg's rtmp client copies the application and play path into buffers of this size and
    // cuts what is longer; no ingest address comes near it.
    static constexpr std::size_t kMaxLength = 1024;
    // The FFmpeg protocols an rtmp or rtmps publication opens, and no others.
    static constexpr const char* kProtocolWhitelist = "rtmp,rtmps,tcp,tls";

    static constexpr std::string_view kNotRTMP = "The server address must begin with rtmp:// or rtmps://.";
    static constexpr std::string_view kNoHost = "The server address names no server.";
    static constexpr std::string_view kBadPort = "The server address has a port outside 1 to 65535.";
    static constexpr std::string_view kTooLong = "The server address is longer than 1024 characters.";
    static constexpr std::string_view kSignIn =
        "The server address must not hold a user name or password: sign in with the stream key.";

    struct Refused {
        std::string sentence;
    };

    // The address to open (its scheme in lower case, the rest unchanged), or why it is refused.
    static std::variant<std::string, Refused> check(std::string_view address);

    // Whether a user name (with or without a password) stands before the server, found as the
    // redaction of addresses finds it: such an address is refused, so a password typed into it is
    // never kept, shown or sent.
    static bool hasUserPart(std::string_view address);
};

} // namespace palomir
