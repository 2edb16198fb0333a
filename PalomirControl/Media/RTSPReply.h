#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// One reply of an RTSP camera, taken off the front of the bytes received. Pure functions of their
// input: nothing here keeps state, logs or throws.
struct RTSPReply {
    std::int64_t status = 0;
    // Names lower-cased and trimmed, values trimmed; a later line with the same name wins.
    std::map<std::string, std::string> headers;
    // Every WWW-Authenticate value in the order sent: a camera may offer several schemes.
    std::vector<std::string> challenges;
    std::optional<std::string> body; // UTF-8 with invalid sequences replaced; none when empty

    std::optional<std::string> header(const std::string& lowercasedName) const;

    // The complete reply at the front of `bytes`, with `consumed` set to its length (head, empty
    // line and body). None, and `consumed` 0, when the head or the body is not complete yet or
    // the front is not a reply.
    static std::optional<RTSPReply> take(std::span<const std::uint8_t> bytes, std::size_t& consumed);

    // The length of a complete message at the front that is no reply (a request the camera sent,
    // a status line without a numeric status), its announced body included; 0 when there is none
    // or it is not complete yet. The client skips such messages rather than stall behind them.
    static std::size_t foreignMessageLength(std::span<const std::uint8_t> bytes);

    // The session id of a Session value: the first non-empty piece before a ';'.
    static std::optional<std::string> sessionID(std::string_view value);
    // The RTP channel of a Transport value's first "interleaved=" parameter.
    static std::optional<std::uint8_t> interleavedChannel(std::string_view value);
};

} // namespace palomir
