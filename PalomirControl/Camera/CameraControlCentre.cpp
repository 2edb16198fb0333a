/*
 * Keeps one live session per camera and swaps it when the camera's protocol changes. A request
 * looks the session up under the mutex, then updates it, makes it, or marks the camera in
 * replacing_ and releases the lock while the old session stops. Waiters are woken once the new
 * session is stored. sessions_ and protocols_ gain and lose a camera together under that lock, so
 * a camera found in one is present in the other.
 */
#include "Camera/CameraControlCentre.h"

#include "Camera/CameraCredentials.h"
#include "Camera/PanasonicAWTransport.h"
#include "Camera/SonyCGITransport.h"
#include "Camera/UDPSending.h"
#include "Camera/ViscaIPTransport.h"
#include "Net/HTTPClient.h"

#include <thread>
#include <vector>

namespace palomir {

CameraControlCentre::CameraControlCentre(std::shared_ptr<UDPSending> viscaSocket)
    : viscaSocket_(std::move(viscaSocket))
{
}

CameraControlCentre::~CameraControlCentre() = default;

std::unique_ptr<PTZTransport> CameraControlCentre::makeTransport(CameraProtocol protocol) const
{
    switch (protocol) {
    case CameraProtocol::viscaIP:
        return std::make_unique<ViscaIPTransport>(viscaSocket_);
    case CameraProtocol::sonyCGI:
        // Asked afresh for every request, so a changed sign-in applies at once.
        return std::make_unique<SonyCGITransport>(HTTPClient::palomirControl(), [](const Camera& camera) {
            return CameraCredentials::credential(camera.id);
        });
    case CameraProtocol::panasonicAW:
    case CameraProtocol::onvif:
        // ONVIF cameras take the AW commands; their session still paces them as ONVIF.
        return std::make_unique<PanasonicAWTransport>(HTTPClient::palomirControl());
    }
    return std::make_unique<PanasonicAWTransport>(HTTPClient::palomirControl());
}

void CameraControlCentre::waitForReplacement(std::unique_lock<std::mutex>& lock, const UUID& id)
{
    // A wake-up is sent for a replacement of any camera, so each waiter checks again, under the
    // lock, that its own is no longer marked.
    replaced_.wait(lock, [&] { return !replacing_.contains(id); });
}

std::shared_ptr<CameraSession> CameraControlCentre::session(const Camera& camera)
{
    std::unique_lock lock(mutex_);
    waitForReplacement(lock, camera.id);
    // Looked up only after the wait, which releases the mutex: an iterator taken earlier could
    // point to an erased session.
    auto found = sessions_.find(camera.id);
    if (found == sessions_.end())
        return make(camera);
    auto current = found->second;
    if (protocols_.at(camera.id) == camera.protocolKind) {
        current->update(camera);
        return current;
    }
    // Other requests for this camera wait until the new session is in place, so they all get it.
    replacing_.insert(camera.id);
    // Stopping waits for the camera, so it runs unlocked and requests for other cameras go on. The
    // mark set above holds back session and forget for this one.
    lock.unlock();
    current->stopAllAxes();
    lock.lock();
    sessions_.erase(camera.id);
    protocols_.erase(camera.id);
    auto made = make(camera);
    replacing_.erase(camera.id);
    replaced_.notify_all();
    return made;
}

std::shared_ptr<CameraSession> CameraControlCentre::make(const Camera& camera)
{
    auto made = CameraSession::create(camera, makeTransport(camera.protocolKind));
    sessions_[camera.id] = made;
    protocols_[camera.id] = camera.protocolKind;
    return made;
}

void CameraControlCentre::forget(const UUID& id)
{
    std::shared_ptr<CameraSession> forgotten;
    {
        std::unique_lock lock(mutex_);
        waitForReplacement(lock, id);
        protocols_.erase(id);
        if (auto found = sessions_.find(id); found != sessions_.end()) {
            // Moved out so that the stop below runs after the lock is released.
            forgotten = std::move(found->second);
            sessions_.erase(found);
        }
    }
    if (forgotten)
        forgotten->stopAllAxes();
}

void CameraControlCentre::stopEverything()
{
    std::vector<std::shared_ptr<CameraSession>> snapshot;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, session] : sessions_)
            snapshot.push_back(session);
    }
    // One thread per camera, so the wait is that of the slowest camera, not their sum.
    std::vector<std::jthread> stops;
    stops.reserve(snapshot.size());
    // Each thread holds its own shared pointer. Destroying the vector joins the threads, which is
    // what makes this method wait.
    for (auto& session : snapshot)
        stops.emplace_back([session] { session->stopAllAxes(); });
}

} // namespace palomir
