#pragma once

#include "PixelBuffer/PixelBufferRef.h"
#include "UI/Design/PictureSlot.h"
#include "UI/Design/PreviewScaler.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace palomir {

class WorkerPool;

// A preview's conversions of capture pictures, made on a small pool the previews share: a picture
// handed over is converted and shrunk to the size asked for off the main thread, and comes back to
// the main thread ready to paint through a one-picture slot. A view has at most one conversion
// running; pictures handed over meanwhile replace one another, so only the newest is converted.
// The conversions every view asks for in one turn of the main thread (a pull tick's thumbnails, a
// frame's two monitors) come back together in one queued call once the last is ready: eight tiles
// pulling 30 times a second wake the main thread 30 times for their pictures, not 240.
class PreviewConversion {
public:
    // Main thread: a picture ready to paint, and the picture it was made from.
    using Delivery = std::function<void(PixelBufferRef picture, PixelBufferRef source)>;

    static constexpr std::size_t kWorkers = 2;

    // A darkening over the converted picture: black from alpha `first` over its first row to `last`
    // over its last, then black at `stripAlpha` over the rows from `stripFrom` on, less
    // `stripMargin` columns at either side.
    struct Shade {
        int first = 0;
        int last = 0;
        int stripFrom = 0;
        int stripAlpha = 0;
        int stripMargin = 0;
        bool operator==(const Shade&) const = default;
    };

    PreviewConversion(QObject* context, Delivery deliver);
    ~PreviewConversion();
    PreviewConversion(const PreviewConversion&) = delete;
    PreviewConversion& operator=(const PreviewConversion&) = delete;

    // Main thread: converts `picture` (4:2:2) to BGRA at width × height, darkened by `shade`.
    void convert(PixelBufferRef picture, std::uint32_t width, std::uint32_t height, Shade shade);
    // Main thread: the picture waiting is dropped, results still on their way are ignored.
    void flush();

    // The workers every preview shares.
    static WorkerPool& workers();
    // Calls posted to the main thread so far to hand converted pictures back: one per turn of the
    // main thread that asked for conversions, however many it asked for.
    static std::uint64_t handBacks();

private:
    struct Worker;
    struct Batch;
    struct Request {
        PixelBufferRef picture;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        Shade shade;
        std::uint64_t generation = 0;
        std::shared_ptr<Batch> batch; // handed back with the rest of its turn
    };
    struct Worker {
        Worker(QObject* context, Delivery deliver) : context(context), deliver(std::move(deliver)) {}
        // Main thread only.
        const QPointer<QObject> context;
        const Delivery deliver;
        std::atomic<std::uint64_t> generation {0};
        std::mutex mutex;
        Request waiting;      // guarded by mutex
        bool running = false; // guarded by mutex: a task of this view is on the pool
        // Only the task running touches the scaler.
        std::unique_ptr<PreviewScaler> scaler;
        PictureSlot slot;
    };

    // Pool thread: converts what waits until nothing does.
    static void run(const std::shared_ptr<Worker>& worker);
    static PixelBufferRef scaled(Worker& worker, const Request& request);
    static void darken(PixelBuffer& picture, Shade shade);
    // Main thread: hands on what waits in the slot, unless a flush came after it.
    static void takeWaiting(Worker& worker);
    // Main thread: the batch of this turn of the main thread, begun by its first conversion.
    static std::shared_ptr<Batch> batchOfThisTurn();
    // Any thread: one conversion of `batch` is done (put in its slot, or dropped); the last posts the
    // hand-back of them all.
    static void release(const std::shared_ptr<Batch>& batch);
    static void handBack(const Batch& batch);

    std::shared_ptr<Worker> worker_;
};

} // namespace palomir
