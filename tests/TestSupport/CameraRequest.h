#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace palomir::test {

// One RTSP request as a scripted camera read it.
struct CameraRequest {
    std::string method;
    std::string url;
    std::int64_t sequence = -1;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string text;

    // The request line and header lines of one request, up to and with its blank line.
    static CameraRequest parse(const std::string& text);
    std::string header(const std::string& name) const;
};

// The reply text: status line, CSeq, extra header lines, and a body with its length.
std::string cameraReply(const CameraRequest& request, int status, const std::string& headers = {},
                        const std::string& body = {});

} // namespace palomir::test
