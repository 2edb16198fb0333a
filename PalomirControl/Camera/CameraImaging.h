#pragma once

#include "Camera/Camera.h"
#include "Camera/CameraCredentials.h"

#include <array>
#include <optional>
#include <string>

namespace palomir {

// Sets a camera's JPEG streaming up for recording from its HTTP pictures: finds the camera's
// model, picks the picture size and rate to ask for, and writes them with the Panasonic AW CGI
// ("set_jpeg", "set_livestart") or the Sony CGI ("video.cgi"). Other protocols are left alone.
// Static operations only; each blocks until its exchanges end and never throws.
class CameraImaging {
public:
    using Credential = CameraCredentials::Credential;

    struct StreamRequest {
        int width = 0;
        int height = 0;
        int framesPerSecond = 0;
        bool wantsHighestQuality = true; // always asked for; the writers send fixed quality values
        friend bool operator==(const StreamRequest&, const StreamRequest&) = default;
    };

    enum class FrameRate : int { pal25 = 25, pal50 = 50 };
    static constexpr std::array<FrameRate, 2> kFrameRates = {FrameRate::pal25, FrameRate::pal50};
    // The case with that raw value, or none.
    static std::optional<FrameRate> frameRate(int rawValue);

    CameraImaging() = delete;

    // True when the camera accepted the settings. The caller goes on either way.
    static bool optimiseForRecording(const Camera& camera, const std::optional<Credential>& credential);

    // AW: "OID:" answer to "QID" (2 s); Sony: SonyCGITransport::identify (1 s); others: none,
    // without traffic.
    static std::optional<std::string> identifyModel(const Camera& camera, const std::optional<Credential>& credential);

    // 1280×720 for AW cameras whose model holds "UE100" or "HE40" (any case), else 1920×1080;
    // always 25 frames per second.
    static StreamRequest streamRequest(const Camera& camera, const std::optional<std::string>& model);
    static int targetFrameRate(const Camera& camera, const std::optional<std::string>& model);

private:
    static bool writePanasonic(const Camera& camera, const StreamRequest& want);
    static bool writeSony(const Camera& camera, const StreamRequest& want, const std::optional<Credential>& credential);
};

} // namespace palomir
