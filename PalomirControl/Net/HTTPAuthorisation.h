#pragma once

#include "Net/RTSPCredentials.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// The answer to a camera's 401, shared by HTTP and RTSP: Basic, or Digest (MD5) recomputed for every
// request so that a camera checking the method and URI of each one accepts every later request
// (SETUP and PLAY as well as DESCRIBE).
class HTTPAuthorisation {
public:
    // Digest whenever one of the challenges offers it (the password then never travels), else
    // Basic; none for other schemes or a Digest challenge without realm or nonce.
    static std::optional<HTTPAuthorisation> answering(const std::vector<std::string>& challenges,
                                                      const RTSPCredentials& credentials);

    // The Authorization value for one request. Digest counts the uses of the camera's nonce and
    // draws a new client nonce each time.
    std::string value(std::string_view method, std::string_view uri);

    bool isDigest() const { return digest_; }

    // The parameters after "Digest": names lower-cased, quoted values unquoted (escapes undone,
    // commas inside quotes kept); a later repeat of a name wins.
    static std::map<std::string, std::string> digestParameters(std::string_view parameters);
    // 32 lower-case hexadecimal digits of the MD5 of the text's bytes.
    static std::string md5(std::string_view text);

private:
    HTTPAuthorisation(bool digest, RTSPCredentials credentials, std::map<std::string, std::string> parameters);
    std::string digestValue(std::string_view method, std::string_view uri);

    bool digest_;
    RTSPCredentials credentials_;
    std::map<std::string, std::string> parameters_;
    bool qopAuth_ = false;
    std::uint32_t nonceCount_ = 0;
};

} // namespace palomir
