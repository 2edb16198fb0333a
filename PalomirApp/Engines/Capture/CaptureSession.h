#pragma once

namespace palomir {

// One opened capture device (with its audio input, if any) joined to its outputs. Dropping it
// stops it.
class CaptureSession {
public:
    virtual ~CaptureSession() = default;

    // Any thread; may take a while, so the hub calls it off the main thread.
    virtual void start() = 0;
    // Waits until capture has stopped: no sample is queued for the outputs after it returns.
    virtual void stop() = 0;
    // False before start, after stop, and once the device has gone away.
    virtual bool isRunning() const = 0;
};

} // namespace palomir
