#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace palomir {

// The datagram sender the VISCA transport hands its frames to. It owns the sequence numbers, one
// counter per destination, so every camera session shares one numbering authority.
class UDPSending {
public:
    using Seconds = std::chrono::duration<double>;

    virtual ~UDPSending() = default;

    // Sends one datagram; blocks until it is on the wire. Throws PTZError.
    virtual void send(std::span<const std::uint8_t> data, const std::string& host, std::uint16_t port) = 0;

    // Sends `data` and tells whether an answer arrives within `timeout`. Never fails.
    virtual bool probe(const std::string& host, std::uint16_t port, std::span<const std::uint8_t> data,
                       Seconds timeout) noexcept = 0;

    // The next sequence number for the destination: 1 first, wrapping from 4294967295 to 0.
    virtual std::uint32_t nextSequence(const std::string& host, std::uint16_t port) = 0;
};

} // namespace palomir
