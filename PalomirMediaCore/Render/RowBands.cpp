#include "Render/RowBands.h"

#include "Support/ThreadName.h"

#include <algorithm>

namespace palomir {

RowBands::RowBands(unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1u, kMaxThreads);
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
        nextBand_ = 0;
        ++generation_;
    }
    wake_.notify_all();
    takeBands(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return bandsRunning_ == 0; });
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
            if (nextBand_ >= rows_)
                return;
            first = nextBand_;
            end = std::min(rows_, first + kRowsPerBand);
            nextBand_ = end;
            context = context_;
            function = function_;
            ++bandsRunning_;
        }
        function(context, thread, first, end);
        std::lock_guard lock(mutex_);
        if (--bandsRunning_ == 0 && nextBand_ >= rows_)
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
