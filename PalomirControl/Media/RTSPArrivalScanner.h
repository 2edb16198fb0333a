#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace palomir {

// Follows an RTSP connection's bytes as they arrive, on the socket's read thread, and tells when
// they complete something the client acts on: a message, a packet on another channel than the
// video's, or a video packet that ends its picture (marker bit) or begins the next one (a new
// time stamp). The packets in between only add to the picture under way, so they can wait for the
// rest of it: the client is woken once a picture rather than once for every write of the camera.
// A hint only: a stream it cannot follow makes it answer true from then on.
class RTSPArrivalScanner {
public:
    // The longest message it follows; a longer one (or bytes that are no message) ends the
    // following.
    static constexpr std::size_t kMaxMessageBytes = 65'536;

    // The video's channel is read at each packet: the client learns it from SETUP's reply.
    explicit RTSPArrivalScanner(std::shared_ptr<const std::atomic<std::uint8_t>> videoChannel);

    // The next bytes of the connection, in order. True when they complete something to act on.
    bool completesWork(std::span<const std::uint8_t> bytes);

private:
    // The interleaved header and as much of the RTP header as holds the marker and time stamp.
    static constexpr std::size_t kHeadBytes = 4 + 8;

    enum class Mode { packets, message, lost };

    std::span<const std::uint8_t> readHead(std::span<const std::uint8_t> bytes);
    bool headEndsWork();
    std::span<const std::uint8_t> readMessage(std::span<const std::uint8_t> bytes, bool& work);

    std::shared_ptr<const std::atomic<std::uint8_t>> videoChannel_;
    Mode mode_ = Mode::packets;
    std::array<std::uint8_t, kHeadBytes> head_ {};
    std::size_t headBytes_ = 0;
    std::size_t rest_ = 0; // bytes of the current packet still to come after its head
    bool packetIsWork_ = false;
    std::optional<std::uint32_t> videoTimestamp_;
    std::vector<std::uint8_t> message_;
};

} // namespace palomir
