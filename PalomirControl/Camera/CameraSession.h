#pragma once

#include "Camera/Camera.h"
#include "Camera/CameraCommand.h"
#include "Camera/PTZAxis.h"
#include "Camera/PTZTransport.h"
#include "Camera/SessionClock.h"
#include "Support/SerialExecutor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace palomir {

// The one way a configured camera is moved and commanded. Drive requests only record the newest
// wanted speed per axis; a flush loop on the session's own executor hands them to the transport,
// pan and tilt as one call, one command interval of the camera's protocol apart. Stops are never
// dropped: a stop is kept while any move of its axis may have reached the camera, a failed stop is
// retried, and stopAllAxes makes three attempts per axis.
//
// An actor: its state is serialised by a private lock that is released across every transport
// call and pause, so other operations of the session run in between, as they would between the
// awaits of an asynchronous operation. drive, update and camera never wait for the camera; the
// other operations block their caller until the transport is done.
class CameraSession : public std::enable_shared_from_this<CameraSession> {
public:
    // Changes smaller than this are the jitter of analog inputs, not a new wish.
    static constexpr double kDeadBand = 0.015;
    // Attempts per axis in stopAllAxes.
    static constexpr int kStopAttempts = 3;
    // A failed stop from the flush loop is put back this many times in a row, then dropped.
    static constexpr int kStopPutBacks = 2;

    // Writes the "camera-session" trace note. The clock serves every pause.
    static std::shared_ptr<CameraSession> create(Camera camera, std::unique_ptr<PTZTransport> transport,
                                                 SessionClock& clock = SessionClock::steady());
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    Camera camera() const;
    const PTZTransport& transport() const { return *transport_; }
    // Whether a flush loop is under way (between a stored request and its loop's end).
    bool flushRunning() const;

    // Takes the new record; a new identity or protocol forgets pending and sent speeds and the
    // manual-iris state.
    void update(Camera camera);

    // Records `value` (limited to -1…1, oriented for the camera) as the wanted speed of `axis` and
    // makes sure a flush loop runs. Never waits for the camera. A value that is not a number is
    // ignored.
    void drive(PTZAxis axis, double value);

    // Stops pan, tilt, zoom, focus and iris in that order, up to three attempts each one interval
    // apart. Never throws; an axis whose three attempts failed gets one "camera-stop-failed" note.
    void stopAllAxes();

    // Stop all axes, one pause, then the preset. Throw the transport's error (PTZError) unchanged.
    void recallPreset(std::int64_t preset);
    void storePreset(std::int64_t preset);
    void send(CameraCommand command);

    // Whether the camera answers within `timeout`. Never throws.
    bool probe(PTZTransport::Seconds timeout) const;

private:
    CameraSession(Camera camera, std::unique_ptr<PTZTransport> transport, SessionClock& clock);

    struct FlushTask {
        std::uint64_t id;
        std::stop_source cancel;
    };
    using Speeds = std::map<PTZAxis, double>;

    // Under the lock.
    PTZTransport::Capabilities capabilities() const;
    bool needsContinuousRedelivery(PTZAxis axis) const;
    void scheduleFlush();
    double pendingOrSent(PTZAxis axis) const;
    // Whether the camera may be moving the axis, or is about to be told to: a stop for it must go out.
    bool mayBeMoving(PTZAxis axis) const;
    // The speed pending, else the one last sent when no later call is on its way or failed.
    std::optional<double> knownSpeed(PTZAxis axis) const;
    // Takes pending as the next batch: drops single-axis repeats, records the rest as attempted.
    Speeds takeBatch();
    void countFailedStop(PTZAxis axis, double value);

    void flushLoop(std::uint64_t id, std::stop_token cancel);
    // Whether a pause followed the batch's last call.
    bool flushBatch(Speeds batch, std::stop_token cancel);
    void deliverPanTilt(double pan, double tilt);
    void deliver(PTZAxis axis, double value, std::stop_token cancel);
    // Throws the transport's error; the state a rule would store stays as it was.
    void sendNow(PTZAxis axis, double value, std::stop_token cancel);
    void sendIris(double value, std::stop_token cancel);
    void stopAxis(PTZAxis axis);
    // One command interval of the current camera's protocol; ends at once when cancelled.
    void pause(std::stop_token cancel);

    mutable std::mutex mutex_;
    Camera camera_;
    const std::unique_ptr<PTZTransport> transport_;
    Speeds pending_;
    Speeds lastSent_;
    // Per axis, the last value taken out of pending to be sent, delivered or not: a call that
    // failed or is still under way may well have moved the camera.
    Speeds lastAttempted_;
    std::optional<FlushTask> flushTask_;
    std::uint64_t flushTasksStarted_ = 0;
    std::map<PTZAxis, int> failedStops_;
    bool irisManualEnabled_ = false;
    SessionClock& clock_;
    // Last: destroyed first, so the loop thread is finished before the state goes.
    SerialExecutor executor_;
};

} // namespace palomir
