#pragma once

#include <curl/curl.h>

#include <string>

namespace palomir {

// The sentence shown for a libcurl transfer that failed, the same for every HTTP user (the HTTP
// client, the camera feed): every failure in plain words, never libcurl's own text (the callers
// trace that).
struct CurlFailure {
    static std::string sentence(CURLcode code);
};

} // namespace palomir
