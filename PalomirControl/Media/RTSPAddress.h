#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace palomir {

// What a client needs of an RTSP address before it connects: the host and the port as written.
struct RTSPAddress {
    static constexpr std::int64_t kDefaultPort = 554;

    std::string host;                 // without the brackets of an IPv6 literal
    std::optional<std::int64_t> port; // as written; may lie outside 1…65535

    // None when the text is no "scheme://authority…" address or names no host.
    static std::optional<RTSPAddress> parse(std::string_view text);

    std::int64_t portOrDefault() const { return port.value_or(kDefaultPort); }
    bool hasValidPort() const { return portOrDefault() >= 1 && portOrDefault() <= 65535; }

    // The user name and password as written (percent-encoded, "user:pass" or "user"), or none. Only
    // an '@' before the first '/' after "scheme://" ends them, so "rtsp://cam/p@ss/live" has none.
    static std::optional<std::string> userInfo(std::string_view text);
    // The address with any user name and password replaced by "***", for trace and log lines; it
    // hides up to the last '@', in case a password was typed with an unescaped '/'.
    static std::string redacted(std::string_view text);
    // The address with any user name and password left out ("rtsp://cam/x" for
    // "rtsp://user:pass@cam/x"): for labels and file names, where even "***@" does not belong.
    static std::string withoutUserInfo(std::string_view text);

    // The address without its fragment ("#…"), which names nothing a server is asked for.
    static std::string withoutFragment(std::string_view text);

private:
    static std::optional<std::pair<std::size_t, std::size_t>> userInfoBounds(std::string_view text);
};

} // namespace palomir
