#pragma once

#include "Net/HTTPAuthorisation.h"
#include "Net/HTTPClient.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace palomir {

// The HTTP client of one camera sign-in (user name and password). It answers a camera's 401 with
// that sign-in, Digest whenever the camera offers it (the password then never travels), else Basic,
// and keeps the answered challenge per camera, so later requests authenticate at once instead of
// paying a refused round trip each. Only one challenge is answered per request: a camera that
// refuses the answer too gets its 401 handed back, so a wrong password ends as that reply.
// Safe to use from any thread.
class DigestHTTPClient {
public:
    // Cameras (scheme, host and port) whose challenge is remembered at once; beyond it the oldest
    // is forgotten and answered afresh on its next 401.
    static constexpr std::size_t kMaxRememberedCameras = 64;

    DigestHTTPClient(HTTPClient& transport, std::string user, std::string password);
    DigestHTTPClient(const DigestHTTPClient&) = delete;
    DigestHTTPClient& operator=(const DigestHTTPClient&) = delete;

    const std::string& user() const { return user_; }

    // Blocks until the reply or the failure, like HTTPClient::perform.
    HTTPClient::Response perform(HTTPClient::Request request);

private:
    struct Remembered {
        HTTPAuthorisation answer;
        std::size_t sequence; // insertion order, for forgetting the oldest
    };

    // The Authorization header for the request, from the camera's remembered challenge; none when
    // nothing is remembered or the answer would not be a single header line.
    std::optional<std::string> authorisation(const std::string& origin, const HTTPClient::Request& request);
    void remember(const std::string& origin, HTTPAuthorisation answer);
    void forget(const std::string& origin);

    HTTPClient& transport_;
    std::string user_;
    std::string password_;
    std::mutex mutex_;
    std::map<std::string, Remembered> answers_; // keyed by "scheme://host:port"
    std::size_t nextSequence_ = 0;
};

} // namespace palomir
