#pragma once

#include "Engines/Capture/CapturePermissions.h"

#include <map>
#include <mutex>
#include <vector>

namespace palomir {

// Permissions a test sets: a status per medium, and requests that wait until the test answers them.
class SyntheticCapturePermissions final : public CapturePermissions {
public:
    Status status(Media media) const override;
    void requestAccess(Media media, std::function<void(bool granted)> answer) override;

    void setStatus(Media media, Status status);
    // Sets the status and answers every waiting request of that medium on the calling thread.
    void answer(Media media, Status status);
    int requestCount(Media media) const;

private:
    mutable std::mutex lock_;
    std::map<Media, Status> statuses_;
    std::map<Media, std::vector<std::function<void(bool)>>> waiting_;
    std::map<Media, int> requests_;
};

} // namespace palomir
