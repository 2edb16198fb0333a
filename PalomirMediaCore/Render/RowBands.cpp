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
        busyWorkers_ = static_cast<unsigned>(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    takeBands(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busyWorkers_ == 0; });
}

void RowBands::takeBands(unsigned thread)
{
    for (;;) {
        std::uint32_t first;
        {
            std::lock_guard lock(mutex_);
            if (nextBand_ >= rows_)
                return;
            first = nextBand_;
            nextBand_ = std::min(rows_, first + kRowsPerBand);
        }
        function_(context_, thread, first, std::min(rows_, first + kRowsPerBand));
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
        std::lock_guard lock(mutex_);
        if (--busyWorkers_ == 0)
            done_.notify_one();
    }
}

} // namespace palomir
