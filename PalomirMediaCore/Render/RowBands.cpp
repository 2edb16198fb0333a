#include "Render/RowBands.h"

#include "Support/ThreadName.h"

#include <algorithm>

namespace palomir {

RowBands::RowBands(unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1u, kMaxThreads);
    shares_.resize(threads);
    workers_.reserve(threads - 1);
    for (unsigned thread = 1; thread < threads; ++thread)
        workers_.emplace_back([this, thread] { workerLoop(thread); });
}

RowBands::~RowBands()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

void RowBands::runBands(std::uint32_t rows, void* context, BandFunction function)
{
    if (rows == 0)
        return;
    if (workers_.empty() || rows <= kRowsPerBand) {
        function(context, 0, 0, rows);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        context_ = context;
        function_ = function;
        rows_ = rows;
        const std::uint32_t bands = (rows + kRowsPerBand - 1) / kRowsPerBand;
        const auto count = static_cast<std::uint32_t>(shares_.size());
        for (std::uint32_t thread = 0; thread < count; ++thread)
            shares_[thread] = {bands * thread / count, bands * (thread + 1) / count};
        bandsLeft_ = bands;
        ++generation_;
    }
    wake_.notify_all();
    takeBands(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return bandsRunning_ == 0; });
}

std::uint32_t RowBands::takeBand(unsigned thread)
{
    --bandsLeft_;
    Share& own = shares_[thread];
    if (own.next < own.end)
        return own.next++;
    Share* largest = &shares_[0];
    for (Share& share : shares_)
        if (share.end - share.next > largest->end - largest->next)
            largest = &share;
    return --largest->end;
}

// The run waits for the bands taken, never for a worker still waking up: on a loaded machine a
// wake-up can come long after the other threads have drawn every band, and such a worker finds
// nothing left.
void RowBands::takeBands(unsigned thread)
{
    for (;;) {
        std::uint32_t first;
        std::uint32_t end;
        void* context;
        BandFunction function;
        {
            std::lock_guard lock(mutex_);
            if (bandsLeft_ == 0)
                return;
            first = takeBand(thread) * kRowsPerBand;
            end = std::min(rows_, first + kRowsPerBand);
            context = context_;
            function = function_;
            ++bandsRunning_;
        }
        function(context, thread, first, end);
        std::lock_guard lock(mutex_);
        if (--bandsRunning_ == 0 && bandsLeft_ == 0)
            done_.notify_one();
    }
}

void RowBands::workerLoop(unsigned thread)
{
    ThreadName::setCurrent("palomir render");
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
        }
        takeBands(thread);
    }
}

} // namespace palomir
