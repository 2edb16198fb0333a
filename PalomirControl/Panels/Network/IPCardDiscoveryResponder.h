#pragma once

#include "Support/MonotonicClock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace palomir {

// Answers the network-setup enquiry ("ENQ:network" on UDP 52380) as an IP card would, so set-up
// tools and panels list this computer. An actor: its state lives on its own executor.
class IPCardDiscoveryResponder {
public:
    static constexpr std::uint16_t port = 52380;
    // Contents are asked for again once they are this old.
    static constexpr std::chrono::seconds kContentsLifetime {2};
    // Answers within a window, to one enquiring host (a tool that asks again, or a few tools on
    // one computer) and in all. The map of hosts is bounded by the second: a host is only kept
    // while it holds an answer of the window.
    static constexpr std::chrono::seconds kAnswerWindow {2};
    static constexpr std::size_t kAnswersPerHost = 4;
    static constexpr std::size_t kAnswersInAll = 32;

    static const std::vector<std::uint8_t>& expectedEnquiry();
    // Only the whole enquiry is answered: a datagram holding it among other bytes is not.
    static bool isEnquiry(std::span<const std::uint8_t> datagram);

    struct Status {
        bool listening = false;
        int enquiriesAnswered = 0;
        std::optional<std::string> lastEnquiryFrom;
        std::optional<std::string> error;
        bool operator==(const Status&) const = default;
    };

    struct DeviceInfo {
        std::string mac;
        std::string ip;
        std::string mask;
        std::string gateway;
        std::string name;
        bool operator==(const DeviceInfo&) const = default;
    };

    using DeviceInfoSource = std::function<std::optional<DeviceInfo>()>;
    using OnStatus = std::function<void(const Status&)>;

    // The application uses the defaults; tests listen elsewhere and broadcast to loopback.
    explicit IPCardDiscoveryResponder(std::uint16_t listenPort = port, std::string replyHost = "255.255.255.255",
                                      MonotonicClock clock = std::chrono::steady_clock::now);
    ~IPCardDiscoveryResponder();
    IPCardDiscoveryResponder(const IPCardDiscoveryResponder&) = delete;
    IPCardDiscoveryResponder& operator=(const IPCardDiscoveryResponder&) = delete;

    // Stops, then listens; a failure lands in the status and the diagnostics log. onStatus is
    // called on the responder's executor.
    void start(DeviceInfoSource deviceInfo, OnStatus onStatus);
    void stop();
    Status currentStatus();

    // 0x02, nine fields each closed by 0xFF, 0x03.
    static std::vector<std::uint8_t> replyPacket(const DeviceInfo& info);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
