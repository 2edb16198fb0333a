#pragma once

#include "Media/RTSPReply.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace palomir {

// Cuts an RTSP connection's bytes into what they carry: interleaved packets, replies, and messages
// the camera sent that are no reply (skipped, so they cannot stall the stream behind them). Each
// arrival is read where it lies; only what it leaves unfinished is held, and the next arrival tops
// a held packet up to its end rather than being copied behind it. A reply pauses the reading until
// resume(), so whoever acts on it does so before the bytes behind it are read.
class RTSPInterleavedReader {
public:
    class Visitor {
    public:
        virtual void packet(std::uint8_t channel, std::span<const std::uint8_t> payload) = 0;
        virtual void reply(RTSPReply reply) = 0;
        virtual void skipped() = 0;

    protected:
        ~Visitor() = default;
    };

    // More unfinished bytes than `limit` means nothing at the front can ever be read.
    explicit RTSPInterleavedReader(std::size_t limit) : limit_(limit) {}

    // The next bytes of the connection, in order. False once more than the limit is held.
    bool read(std::span<const std::uint8_t> bytes, Visitor& visitor);
    // Reads on through what arrived while paused.
    bool resume(Visitor& visitor);

    bool isPaused() const { return paused_; }
    std::size_t heldBytes() const { return held_.size() - front_; }

private:
    std::span<const std::uint8_t> held() const { return std::span(held_).subspan(front_); }
    void hold(std::span<const std::uint8_t> bytes);
    bool finishHeld(std::span<const std::uint8_t>& bytes, Visitor& visitor);
    std::size_t cut(std::span<const std::uint8_t> bytes, Visitor& visitor);

    std::size_t limit_;
    std::vector<std::uint8_t> held_; // read from front_, so taking many items off it moves nothing
    std::size_t front_ = 0;
    bool paused_ = false;
};

} // namespace palomir
