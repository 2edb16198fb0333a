#include "UI/Design/PreviewConversion.h"

#include "PixelBuffer/PixelBuffer.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/WorkerPool.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace palomir {

// The conversions asked for in one turn of the main thread. `pending` counts those not yet done,
// plus one the turn itself holds until it ends, so nothing is handed back before every conversion
// of the turn has been asked for.
struct PreviewConversion::Batch {
    std::atomic<int> pending {1};
    std::atomic<bool> converted {false}; // a picture of the batch waits in its slot
    // Main thread only: the turn's application (a later one, as in the suites, begins its own
    // batches), whether the turn has ended, and the workers to hand back from.
    QPointer<QObject> application;
    bool ended = false;
    std::vector<std::shared_ptr<Worker>> workers;
};

namespace {

std::atomic<std::uint64_t> previewConversionHandBacks {0};

} // namespace

PreviewConversion::PreviewConversion(QObject* context, Delivery deliver)
    : worker_(std::make_shared<Worker>(context, std::move(deliver)))
{
}

PreviewConversion::~PreviewConversion()
{
    flush();
}

WorkerPool& PreviewConversion::workers()
{
    // Kept for the life of the process, like the blocking pool: views come and go.
    static auto* pool = new WorkerPool("preview scale", kWorkers);
    return *pool;
}

std::uint64_t PreviewConversion::handBacks()
{
    return previewConversionHandBacks.load();
}

std::shared_ptr<PreviewConversion::Batch> PreviewConversion::batchOfThisTurn()
{
    static std::shared_ptr<Batch> open;
    QObject* application = QCoreApplication::instance();
    if (open && !open->ended && open->application == application)
        return open;
    open = std::make_shared<Batch>();
    open->application = application;
    // Runs once the main thread has done what it was doing when the batch began: the turn's end.
    BackgroundWork::postToMainThread([batch = open] {
        batch->ended = true;
        if (open == batch)
            open.reset();
        release(batch);
    });
    return open;
}

void PreviewConversion::release(const std::shared_ptr<Batch>& batch)
{
    // A batch whose pictures were all replaced or dropped has nothing to hand back.
    if (!batch || batch->pending.fetch_sub(1, std::memory_order_acq_rel) != 1 || !batch->converted.load())
        return;
    previewConversionHandBacks.fetch_add(1);
    BackgroundWork::postToMainThread([batch] { handBack(*batch); });
}

void PreviewConversion::handBack(const Batch& batch)
{
    for (const std::shared_ptr<Worker>& worker : batch.workers)
        if (worker->context)
            takeWaiting(*worker);
}

void PreviewConversion::convert(PixelBufferRef picture, std::uint32_t width, std::uint32_t height, Shade shade)
{
    auto batch = batchOfThisTurn();
    batch->pending.fetch_add(1, std::memory_order_relaxed);
    if (std::find(batch->workers.begin(), batch->workers.end(), worker_) == batch->workers.end())
        batch->workers.push_back(worker_);
    Request replaced;
    bool post = false;
    {
        std::lock_guard lock(worker_->mutex);
        replaced = std::exchange(
            worker_->waiting, {std::move(picture), width, height, shade, worker_->generation.load(), std::move(batch)});
        // Else the running task takes it next.
        post = !std::exchange(worker_->running, true);
    }
    release(replaced.batch);
    if (!post)
        return;
    if (!workers().post([worker = worker_] { run(worker); })) {
        Request dropped;
        {
            std::lock_guard lock(worker_->mutex);
            worker_->running = false;
            dropped = std::exchange(worker_->waiting, {});
        }
        release(dropped.batch);
    }
}

void PreviewConversion::flush()
{
    Request dropped;
    {
        std::lock_guard lock(worker_->mutex);
        ++worker_->generation;
        dropped = std::exchange(worker_->waiting, {});
    }
    release(dropped.batch);
}

void PreviewConversion::run(const std::shared_ptr<Worker>& worker)
{
    for (;;) {
        Request request;
        {
            std::lock_guard lock(worker->mutex);
            if (!worker->waiting.picture) {
                worker->running = false;
                return;
            }
            request = std::exchange(worker->waiting, {});
        }
        if (request.generation == worker->generation.load()) {
            // The batch hands it back with the rest of its turn.
            if (auto picture = scaled(*worker, request)) {
                worker->slot.put({std::move(picture), false, request.generation, request.picture});
                request.batch->converted = true;
            }
        }
        release(request.batch);
    }
}

PixelBufferRef PreviewConversion::scaled(Worker& worker, const Request& request)
{
    const PixelBuffer& source = *request.picture;
    if (!worker.scaler || !worker.scaler->matches(source, request.width, request.height))
        worker.scaler = PreviewScaler::make(source, request.width, request.height);
    if (!worker.scaler)
        return {};
    PixelBufferRef picture = worker.scaler->scaled(source);
    if (picture && request.shade != Shade())
        darken(*picture, request.shade);
    return picture;
}

namespace {

// Black at alpha a over an opaque pixel leaves each colour at (255 - a) / 255 of itself, rounded as
// Qt blends; the alpha stays opaque.
void previewConversionDarken(std::uint32_t* pixel, std::uint32_t count, int alpha)
{
    const std::uint32_t kept = std::uint32_t(255 - std::clamp(alpha, 0, 255));
    for (std::uint32_t x = 0; x < count; ++x) {
        std::uint32_t blueRed = (pixel[x] & 0x00FF00FFu) * kept;
        blueRed = ((blueRed + ((blueRed >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
        std::uint32_t green = ((pixel[x] >> 8) & 0xFFu) * kept;
        green = (green + (green >> 8) + 0x80u) >> 8;
        pixel[x] = (pixel[x] & 0xFF000000u) | blueRed | (green << 8);
    }
}

} // namespace

void PreviewConversion::darken(PixelBuffer& picture, Shade shade)
{
    const std::uint32_t rows = picture.height();
    for (std::uint32_t y = 0; y < rows; ++y) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(picture.row(y));
        const int alpha = rows > 1 ? shade.first + (shade.last - shade.first) * int(y) / int(rows - 1) : shade.first;
        if (alpha > 0)
            previewConversionDarken(pixels, picture.width(), alpha);
        const int stripWidth = int(picture.width()) - 2 * shade.stripMargin;
        if (shade.stripAlpha > 0 && int(y) >= shade.stripFrom && stripWidth > 0)
            previewConversionDarken(pixels + shade.stripMargin, std::uint32_t(stripWidth), shade.stripAlpha);
    }
}

void PreviewConversion::takeWaiting(Worker& worker)
{
    auto entry = worker.slot.take();
    if (entry && entry->generation == worker.generation.load())
        worker.deliver(std::move(entry->picture), std::move(entry->source));
}

} // namespace palomir
