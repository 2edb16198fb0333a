#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace palomir {

// A bounded single-consumer queue of the live audio path that keeps the oldest: while it is full a
// new entry is refused and the waiting ones stay. Offering never waits for the consumer; the
// consumer waits for an entry until the queue is finished (and emptied) or cancelled.
template <typename Entry>
class StreamAudioQueue {
public:
    static constexpr std::size_t kCapacity = 128;

    enum class Offer { accepted, full, finished };

    Offer offer(Entry entry)
    {
        {
            std::lock_guard guard(mutex_);
            if (finished_)
                return Offer::finished;
            if (entries_.size() >= kCapacity)
                return Offer::full;
            entries_.push_back(std::move(entry));
        }
        wake_.notify_one();
        return Offer::accepted;
    }

    // The next entry in arrival order; none once finished and empty, or once cancelled.
    std::optional<Entry> take()
    {
        std::unique_lock guard(mutex_);
        wake_.wait(guard, [this] { return cancelled_ || finished_ || !entries_.empty(); });
        if (cancelled_ || entries_.empty())
            return std::nullopt;
        Entry entry = std::move(entries_.front());
        entries_.pop_front();
        return entry;
    }

    // No more offers; the consumer still takes what waits.
    void finish() { close(false); }

    // No more offers, and the consumer takes nothing more.
    void cancel() { close(true); }

private:
    void close(bool cancel)
    {
        {
            std::lock_guard guard(mutex_);
            finished_ = true;
            cancelled_ = cancelled_ || cancel;
        }
        wake_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> entries_;
    bool finished_ = false;
    bool cancelled_ = false;
};

} // namespace palomir
