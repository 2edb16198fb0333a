#pragma once

#include "Camera/Camera.h"
#include "Camera/CameraCredentials.h"
#include "Engines/Capture/CameraFeedFunctions.h"
#include "Engines/Capture/CameraFeedStatus.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Support/UUID.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace palomir {

// Shares one HTTP picture feed per network camera among the views that show the camera's own
// picture. A view retains the camera at a tier; the feed runs at the highest tier any view holds,
// is reopened when that changes and released with the last view. Main thread only.
class CameraFeedHub {
public:
    enum class Tier : int { thumbnail = 0, full = 1 };

    // Hands out the generation of the camera's entry. An entry dropped by `forget` takes its
    // generation with it, so a view can tell that its registration no longer holds a feed.
    using Token = std::uint64_t;
    static constexpr Token kNoFeed = 0;

    using CredentialLookup = std::function<std::optional<CameraCredentials::Credential>(const UUID&)>;

    struct Entry {
        PalomirCameraFeedHandle* handle = nullptr;
        Tier tier = Tier::thumbnail;
        std::map<Tier, int> viewers;
        Token generation = kNoFeed;
    };

    explicit CameraFeedHub(CameraFeedFunctions functions = CameraFeedFunctions::mediaCore(),
                           CredentialLookup credentials = CameraCredentials::credential);
    ~CameraFeedHub();
    CameraFeedHub(const CameraFeedHub&) = delete;
    CameraFeedHub& operator=(const CameraFeedHub&) = delete;

    // One more viewer of the camera at the tier. Gives the registration's token, kNoFeed when no
    // feed could be opened (no host).
    Token retain(const Camera& camera, Tier tier);
    // One viewer fewer. A token from an entry that has since been forgotten changes nothing.
    void release(const Camera& camera, Tier tier, Token token);
    // Whether the registration still holds the camera's running feed; a view whose registration
    // is no longer current retains again.
    bool isCurrent(const UUID& cameraID, Token token) const;
    // Drops the camera's feed at once, whatever its viewers.
    void forget(const UUID& cameraID);
    void shutDown();

    CameraFeedStatus status(const UUID& cameraID) const;
    // The camera's latest picture, or none.
    PixelBufferRef latestPicture(const UUID& cameraID) const;

    const std::map<UUID, Entry>& entries() const { return entries_; }

    // Pictures per second a feed opened at the tier asks for while `feedsHeld` feeds are held.
    static double framesPerSecond(Tier tier, std::size_t feedsHeld);

private:
    void reconcile(const Camera& camera, Entry& entry);
    PalomirCameraFeedHandle* open(const Camera& camera, Tier tier);

    CameraFeedFunctions functions_;
    CredentialLookup credentials_;
    std::map<UUID, Entry> entries_;
    Token lastGeneration_ = kNoFeed;
};

} // namespace palomir
