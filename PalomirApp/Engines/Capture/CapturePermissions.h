#pragma once

#include <functional>

namespace palomir {

// The platform's permission to capture pictures and sound, as a capture backend reports it.
class CapturePermissions {
public:
    enum class Media { camera, microphone };
    enum class Status { notDetermined, restricted, denied, authorised };

    virtual ~CapturePermissions() = default;

    virtual Status status(Media media) const = 0;
    // Asks the user; `answer` gets whether access was granted, later and on any thread.
    virtual void requestAccess(Media media, std::function<void(bool granted)> answer) = 0;
};

} // namespace palomir
