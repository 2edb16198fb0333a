#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace palomir {

// A fork-join pool that cuts a picture's rows into bands and runs them on a few worker threads and
// the calling thread together. Nothing is queued or allocated per run (unlike WorkerPool's task
// queue), so a frame costs only the wake-ups. One run at a time: the owner calls `run` from one
// thread. The workers are joined when the pool goes.
// Each thread starts on a share of the bands of its own, the same every run, and takes the others'
// only once its own are done, from their ends: the rows a thread draws stay in its own cache from
// frame to frame. Bands handed to whichever thread came first moved the canvas's lines from core to
// core each frame, which cost a two-thread fit about a fifth of its time.
// The calling thread starts a run alone and wakes the others only once the run, at the pace of its
// bands so far, would take `shareFrom` or more: a woken thread costs CPU of its own (tens of
// microseconds on a virtual machine), and a run shorter than a millisecond saves a frame little.
// The pace is judged band by band, so the light and the heavy runs of one pool (a preview beside
// its programme) are each judged on their own, and rows that cost more further down still count.
class RowBands {
public:
    // Rows are handed out in bands of about this many, so a loaded core holds up only its own.
    static constexpr std::uint32_t kRowsPerBand = 16;
    static constexpr unsigned kMaxThreads = 64;
    static constexpr std::chrono::nanoseconds kShareFrom = std::chrono::milliseconds(1);

    // `threads` counts the calling thread; 0 means one per core. At least 1, at most kMaxThreads.
    // With `shareFrom` 0, every run wakes the others at once.
    explicit RowBands(unsigned threads, std::chrono::nanoseconds shareFrom = kShareFrom);
    ~RowBands();
    RowBands(const RowBands&) = delete;
    RowBands& operator=(const RowBands&) = delete;

    unsigned threadCount() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // Calls work(thread, firstRow, endRow) for bands covering 0..rows, each once; `thread` is below
    // threadCount() and no two calls at the same time share one, so it can name scratch space.
    // Returns when every band is done; a worker that wakes too late for any band is not waited for.
    template <typename Work>
    void run(std::uint32_t rows, Work& work)
    {
        runBands(rows, &work, [](void* context, unsigned thread, std::uint32_t first, std::uint32_t end) {
            (*static_cast<Work*>(context))(thread, first, end);
        });
    }

private:
    using BandFunction = void (*)(void* context, unsigned thread, std::uint32_t first, std::uint32_t end);

    // A band taken: its rows and the run's work.
    struct Band {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
        void* context = nullptr;
        BandFunction function = nullptr;
    };

    void runBands(std::uint32_t rows, void* context, BandFunction function);
    // The calling thread's bands alone, while the run looks short of `shareFrom_`; then the others
    // are woken to share what is left.
    void startAlone(std::uint32_t bands);
    void wakeWorkers();
    void workerLoop(unsigned thread);
    void takeBands(unsigned thread);
    // The next band for `thread` into `band`; false once none is left.
    bool takeBand(unsigned thread, Band& band);
    void finishBand();
    // The band's index for `thread`: the first of its own share, else the last of the largest share left.
    std::uint32_t nextBand(unsigned thread);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    // Bands taken and not finished yet.
    unsigned bandsRunning_ = 0;
    // The run under way; read with each band taken.
    void* context_ = nullptr;
    BandFunction function_ = nullptr;
    std::uint32_t rows_ = 0;
    // Per thread, the bands [next, end) of its own share not taken yet.
    struct Share {
        std::uint32_t next = 0;
        std::uint32_t end = 0;
    };
    std::vector<Share> shares_;
    std::uint32_t bandsLeft_ = 0;
    std::chrono::nanoseconds shareFrom_;
    std::vector<std::thread> workers_;
};

} // namespace palomir
