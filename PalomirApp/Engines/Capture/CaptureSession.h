#pragma once

#include <cstdint>

namespace palomir {

// One opened capture device (with its audio input, if any) joined to its outputs. Dropping it
// stops it.
class CaptureSession {
public:
    // The device's picture size and the highest rate it offers at that size.
    struct ActiveFormat {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        double maxFrameRate = 0;
    };

    virtual ~CaptureSession() = default;

    // Any thread; may take a while, so the hub calls it off the main thread.
    virtual void start() = 0;
    // Waits until capture has stopped: no sample is queued for the outputs after it returns.
    virtual void stop() = 0;
    // False before start, after stop, and once the device has gone away.
    virtual bool isRunning() const = 0;
    virtual ActiveFormat activeFormat() const = 0;
};

} // namespace palomir
