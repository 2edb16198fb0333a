#pragma once

#include <future>
#include <string>

namespace palomir {

// The light check of an RTSP address: one unauthenticated DESCRIBE on a fresh connection. Yes
// when the camera asks for credentials or describes a video stream. Never fails: every problem
// is a no.
class RTSPProbe {
public:
    // The reply head and its body are read up to this size; a description is far smaller.
    static constexpr std::size_t kMaxReplyBytes = 65'536;

    // Runs describe on a thread of its own; the caller waits on the future only if it wants to.
    static std::future<bool> serves(const std::string& url, double timeoutSeconds);

    // Blocking. The time-out bounds the connect, the send and the whole of the reply.
    static bool describe(const std::string& url, double timeoutSeconds);

    // The exact request sent.
    static std::string request(const std::string& url);
};

} // namespace palomir
