#pragma once

#include "Camera/UDPSending.h"
#include "Support/TraceText.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace palomir::test {

// A VISCA datagram sender that sends nothing: it keeps each message body (the bytes between
// 0x81 and 0xFF, in hex) with its destination host, can be slow for chosen hosts, and counts how
// many sends were ever under way at once.
class RecordingUDPSending final : public UDPSending {
public:
    struct Sent {
        std::string host;
        std::string body;
    };

    void setDelay(const std::string& host, std::chrono::milliseconds delay)
    {
        std::lock_guard lock(mutex_);
        delays_[host] = delay;
    }

    std::vector<Sent> sent() const
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    std::vector<std::string> bodies(const std::string& host) const
    {
        std::vector<std::string> out;
        for (const auto& each : sent())
            if (each.host == host)
                out.push_back(each.body);
        return out;
    }

    std::size_t mostAtOnce() const
    {
        std::lock_guard lock(mutex_);
        return mostAtOnce_;
    }

    void send(std::span<const std::uint8_t> data, const std::string& host, std::uint16_t) override
    {
        std::chrono::milliseconds delay {0};
        {
            std::lock_guard lock(mutex_);
            // 8-byte header, then 0x81 … 0xFF around the body.
            sent_.push_back({host, TraceText::hex(data.subspan(9, data.size() - 10))});
            if (auto found = delays_.find(host); found != delays_.end())
                delay = found->second;
            mostAtOnce_ = std::max(mostAtOnce_, ++underWay_);
        }
        std::this_thread::sleep_for(delay);
        std::lock_guard lock(mutex_);
        --underWay_;
    }

    bool probe(const std::string&, std::uint16_t, std::span<const std::uint8_t>, Seconds) noexcept override
    {
        return false;
    }

    std::uint32_t nextSequence(const std::string&, std::uint16_t) override { return 1; }

private:
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::size_t underWay_ = 0;
    std::size_t mostAtOnce_ = 0;
};

} // namespace palomir::test
