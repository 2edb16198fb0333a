#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::test {

// What a session did, in order: transport calls and pauses, as short texts ("panTilt 0.3 0.0",
// "drive zoom 0.4", "pause 40"), each with the steady time it began and, for a call, the camera
// host it went to.
class EventLog {
public:
    struct Event {
        std::string text;
        std::string host;
        std::chrono::steady_clock::time_point time;
    };

    void add(std::string text, std::string host = {})
    {
        std::lock_guard lock(mutex_);
        events_.push_back({std::move(text), std::move(host), std::chrono::steady_clock::now()});
    }

    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& event : events_)
            out.push_back(event.text);
        return out;
    }

    std::vector<Event> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

    std::size_t size() const
    {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

    // Events whose text starts with `prefix`.
    std::size_t count(std::string_view prefix) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const Event& event) {
            return std::string_view(event.text).starts_with(prefix);
        }));
    }

    // The texts without the pauses: the transport calls alone.
    std::vector<std::string> calls() const
    {
        auto all = texts();
        std::erase_if(all, [](const std::string& text) { return text.starts_with("pause"); });
        return all;
    }

    // The hosts of the transport calls, in order.
    std::vector<std::string> hosts() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& event : events_)
            if (!event.text.starts_with("pause"))
                out.push_back(event.host);
        return out;
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

} // namespace palomir::test
