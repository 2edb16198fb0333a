#pragma once

// Owning handles for libcurl's objects, for every user of libcurl (the HTTP client, the camera
// feed): each is freed by its own libcurl function, once, on every path. Easy and multi handles are
// untyped to libcurl's callers, so this header needs no libcurl include.
#include <memory>

struct curl_slist;
struct Curl_URL;

namespace palomir {

struct CurlEasyCleanup {
    void operator()(void* easy) const;
};
struct CurlMultiCleanup {
    void operator()(void* multi) const;
};
struct CurlListCleanup {
    void operator()(curl_slist* list) const;
};
struct CurlURLCleanup {
    void operator()(Curl_URL* url) const;
};

using CurlEasyPtr = std::unique_ptr<void, CurlEasyCleanup>;
using CurlMultiPtr = std::unique_ptr<void, CurlMultiCleanup>;
using CurlListPtr = std::unique_ptr<curl_slist, CurlListCleanup>;
using CurlURLPtr = std::unique_ptr<Curl_URL, CurlURLCleanup>;

// Each is empty when libcurl cannot make the handle.
CurlEasyPtr curlEasyInit();
CurlMultiPtr curlMultiInit();
CurlURLPtr curlURL();

} // namespace palomir
