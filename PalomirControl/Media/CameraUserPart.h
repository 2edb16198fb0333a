#pragma once

#include "Camera/Camera.h"
#include "Camera/CameraCredentials.h"

#include <optional>
#include <vector>

namespace palomir {

// A sign-in typed into a camera's address ("user:pass@host") or its RTSP address
// ("rtsp://admin:pw@host/…"). It is the camera's sign-in, not part of where the camera is: it
// leaves the record for the keyring, as one entered in its own field does, so no file, log, label
// or report ever holds the password.
class CameraUserPart {
public:
    struct Taken {
        Camera camera; // without any user part; its user name is the one taken, when one was
        std::optional<CameraCredentials::Credential> credential; // the address's, else the RTSP address's
    };

    // Pure: the record without its user parts and the sign-in they held.
    static Taken take(Camera camera);

    // Stores the taken sign-in, when there is one, as the camera's. May block on the keyring. A
    // sign-in the keyring refuses is noted in the diagnostics log (without it) and still kept out
    // of the record.
    static void keep(const Taken& taken);

    // take() for each camera, in place: what was taken from every record that changed. Pure.
    static std::vector<Taken> takeAll(std::vector<Camera>& cameras);
};

} // namespace palomir
