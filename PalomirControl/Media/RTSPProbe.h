#pragma once

#include "Media/RTSPReply.h"

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <span>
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

    // Fills the bytes it is given from the camera and says how many it wrote; 0 or less when the
    // camera ended, failed or the time ran out.
    using Receive = std::function<std::ptrdiff_t(std::span<std::uint8_t> into)>;

    // The reply, read until its head and announced body are complete, kMaxReplyBytes are read, or
    // `receive` gives nothing more.
    static std::optional<RTSPReply> readReply(const Receive& receive);
};

} // namespace palomir
