#pragma once

#include "Camera/UDPSending.h"

#include <map>
#include <mutex>
#include <optional>

namespace palomir {

// The one VISCA datagram sender of the process. Fire-and-forget: every datagram leaves from a
// fresh socket and acknowledgements are never read; only the probe waits for an answer. The
// blocking socket work runs on the shared blocking-I/O pool, never on the caller's executor.
class UDPSocket final : public UDPSending {
public:
    UDPSocket() = default;

    void send(std::span<const std::uint8_t> data, const std::string& host, std::uint16_t port) override;
    bool probe(const std::string& host, std::uint16_t port, std::span<const std::uint8_t> data,
               Seconds timeout) noexcept override;
    std::uint32_t nextSequence(const std::string& host, std::uint16_t port) override;

    // The number following `last` for one destination: 1 for a destination never addressed, and
    // 4294967295 wraps to 0.
    static std::uint32_t sequenceAfter(std::optional<std::uint32_t> last);

private:
    static void rawSend(std::span<const std::uint8_t> data, const std::string& host, std::uint16_t port);
    static bool rawProbe(const std::string& host, std::uint16_t port, std::span<const std::uint8_t> data,
                         Seconds timeout);

    std::mutex lock_;
    // "host:port" → last number issued. One entry per camera address the operator ever
    // configured; never cleared, so a replaced transport continues the camera's numbering.
    std::map<std::string, std::uint32_t> sequences_;
};

} // namespace palomir
