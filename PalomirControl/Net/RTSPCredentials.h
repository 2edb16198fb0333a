#pragma once

#include <string>

namespace palomir {

// The log-in an RTSP client, or an HTTP client signed in to a camera, answers a camera's 401 with.
struct RTSPCredentials {
    std::string username;
    std::string password;
};

} // namespace palomir
