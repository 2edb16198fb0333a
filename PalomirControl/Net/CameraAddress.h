#pragma once

#include <string_view>

namespace palomir {

// The one check of a camera's address text before any URL or request is built from it (HTTP and
// CGI control, RTSP, probes, inquiries, thumbnails, feeds): a plain host name or address
// ("cam.local", "192.168.0.10", "[fe80::1]") and nothing more. A port, path, query or
// "user:password@" in the text would otherwise steer the request elsewhere or send a sign-in the
// operator never gave as one.
class CameraAddress {
public:
    // Not empty, no control character, and taken by curl's host parser as a host part alone.
    static bool isUsable(std::string_view host);
};

} // namespace palomir
