#pragma once

#include "Camera/Camera.h"
#include "Camera/CameraProtocol.h"
#include "Camera/CameraSession.h"
#include "Support/UUID.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace palomir {

class PTZTransport;
class UDPSending;

// Owns the one PTZ session of each camera, made on first use with the transport the camera's
// protocol calls for, kept while the protocol stays and replaced when it changes. Holds the one
// datagram socket every VISCA-over-IP camera is driven through.
//
// An actor whose state is serialised by a private lock; no operation fails. Every operation blocks
// its caller: only a replacement, forget and stopEverything wait for cameras (their stops), and
// those waits hold no lock. Requests for a camera whose session is being replaced wait for the
// replacement and get the new session, so a camera never has two sessions driving it.
class CameraControlCentre {
public:
    explicit CameraControlCentre(std::shared_ptr<UDPSending> viscaSocket);
    ~CameraControlCentre();
    CameraControlCentre(const CameraControlCentre&) = delete;
    CameraControlCentre& operator=(const CameraControlCentre&) = delete;

    // The camera's session, made or given the record. A changed protocol first stops every axis
    // through the old session, then makes a new one.
    std::shared_ptr<CameraSession> session(const Camera& camera);

    // Stops and drops the camera's session, if it has one.
    void forget(const UUID& id);

    // Stops every axis of every session at once and returns when the slowest has finished.
    void stopEverything();

private:
    std::unique_ptr<PTZTransport> makeTransport(CameraProtocol protocol) const;
    // Under the lock: a new session for the record, kept under its identifier.
    std::shared_ptr<CameraSession> make(const Camera& camera);
    // Under the lock: waits while the camera's session is being replaced.
    void waitForReplacement(std::unique_lock<std::mutex>& lock, const UUID& id);

    std::mutex mutex_;
    std::condition_variable replaced_;
    std::map<UUID, CameraProtocol> protocols_;
    std::map<UUID, std::shared_ptr<CameraSession>> sessions_;
    // Cameras whose old session is stopping before a new one is made.
    std::set<UUID> replacing_;
    const std::shared_ptr<UDPSending> viscaSocket_;
};

} // namespace palomir
