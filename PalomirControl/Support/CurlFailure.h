#pragma once

#include <curl/curl.h>

#include <string>

namespace palomir {

// The sentence shown for a libcurl transfer that failed, the same for every HTTP user (the HTTP
// client, the camera feed): the common failures in plain words, anything else in libcurl's.
struct CurlFailure {
    static std::string sentence(CURLcode code);
};

} // namespace palomir
