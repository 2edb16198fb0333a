#pragma once

#include "Camera/Camera.h"
#include "Camera/DiscoveredCamera.h"
#include "Core/PictureSource.h"

#include <cstddef>
#include <string>
#include <vector>

namespace palomir {

// The pure rules of the camera list: what a blank camera is, which edits touch a camera's address,
// which stored records the start-up and Settings repairs mend, and which discovered cameras are
// new to the list.
class CameraListRules {
public:
    // The address earlier versions gave a blank camera, which nobody's camera has: the NDI repair
    // treats it as no address.
    static constexpr const char* kPlaceholderHost = "192.168.0.10";

    // A camera the operator has just added: no address until one is typed (or adopted), so nothing
    // is contacted before; the AW protocol, its own picture, and "Camera N" with the first N from
    // the count plus one that no camera in `cameras` is named.
    static Camera blankCamera(const std::vector<Camera>& cameras);
    // Its picture needs an address the camera does not have yet.
    static bool awaitsAddress(const Camera& camera);

    // Host, stored port (absent differs from any present port) or protocol differ: the picture
    // must be looked for again.
    static bool addressChanged(const Camera& before, const Camera& after);
    // The address or the user name differ: the camera's picture feed must be opened afresh.
    static bool feedChanged(const Camera& before, const Camera& after);

    // A stored port that is another protocol's default (80 on a VISCA camera, 52381 on an HTTP
    // one): what a change of protocol leaves behind. A port the operator typed is kept.
    static bool hasStalePort(const Camera& camera);
    // An RTSP picture source with no address to play.
    static bool lacksRTSPAddress(const Camera& camera);
    // An NDI camera whose host is empty, the placeholder, or holds a space, while its source name
    // is known.
    static bool hasBrokenNDIAddress(const Camera& camera);

    // Both indices inside the list and different.
    static bool isMove(std::size_t count, int from, int to);

    static bool hostKnown(const std::vector<Camera>& cameras, const std::string& host);
    // In the order found: the confirmed cameras whose host no camera of the list has.
    static std::vector<DiscoveredCamera> adoptionCandidates(const std::vector<DiscoveredCamera>& found,
                                                            const std::vector<Camera>& cameras);

    // The record of a camera adopted from a discovery run: named after its model when known.
    static Camera adoptedCamera(const DiscoveredCamera& found, const PictureSource& picture);
    // The record of a camera the operator added from the discovery list: named as found.
    static Camera addedCamera(const DiscoveredCamera& found, const PictureSource& picture);
};

} // namespace palomir
