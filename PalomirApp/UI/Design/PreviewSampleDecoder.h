#pragma once

#include "Decoder/VideoSampleDecoder.h"
#include "Media/EncodedVideoSample.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Support/SerialExecutor.h"
#include "UI/Design/PictureSlot.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace palomir {

// A preview's decoder worker: every sample handed over is decoded, in order, on a thread of its
// own, and the pictures (or a failure) go back to the main thread through a one-picture slot: a
// newer picture replaces one the main thread has not taken yet, so a held-up main thread finds only
// the newest waiting. A flush drops the samples still queued and starts the next one on a fresh
// decoder.
class PreviewSampleDecoder {
public:
    // Main thread: a decoded picture, or none with `failed` for a unit that did not decode.
    using Delivery = std::function<void(PixelBufferRef picture, bool failed)>;

    PreviewSampleDecoder(QObject* context, Delivery deliver);
    ~PreviewSampleDecoder();
    PreviewSampleDecoder(const PreviewSampleDecoder&) = delete;
    PreviewSampleDecoder& operator=(const PreviewSampleDecoder&) = delete;

    // Main thread. False when the worker's queue is full (the sample is not decoded).
    bool decode(EncodedVideoSample sample);
    // Main thread: queued samples are dropped, results still on their way are ignored.
    void flush();

private:
    struct Worker {
        std::atomic<std::uint64_t> generation {0};
        // Worker thread only.
        std::uint64_t decoderGeneration = 0;
        std::unique_ptr<VideoSampleDecoder> decoder;
        PictureSlot slot;
    };

    // Main thread: hands on what waits in the slot, unless a flush came after it.
    static void takeWaiting(Worker& worker, const Delivery& deliver);

    QPointer<QObject> context_;
    Delivery deliver_;
    std::shared_ptr<Worker> worker_ = std::make_shared<Worker>();
    SerialExecutor executor_ {"preview decoder"}; // last: joined before the worker state goes
};

} // namespace palomir
