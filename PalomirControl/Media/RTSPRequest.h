#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace palomir {

// The text of the three kinds of request the RTSP client sends. Lines end with CR LF and an empty
// line closes each; no request has a body.
class RTSPRequest {
public:
    using Header = std::pair<std::string, std::string>;

    static constexpr std::string_view kUserAgent = "Palomir";

    // OPTIONS, DESCRIBE, SETUP and PLAY.
    static std::string exchange(std::string_view method, std::string_view url, std::int64_t sequence,
                                const std::optional<std::string>& session,
                                const std::optional<std::string>& authorisation, const std::vector<Header>& headers);
    // GET_PARAMETER, sent only with a session; no User-Agent.
    static std::string keepAlive(std::string_view url, std::int64_t sequence, std::string_view session,
                                 const std::optional<std::string>& authorisation);
    // TEARDOWN: neither User-Agent nor Authorization.
    static std::string teardown(std::string_view url, std::int64_t sequence, std::string_view session);
};

} // namespace palomir
