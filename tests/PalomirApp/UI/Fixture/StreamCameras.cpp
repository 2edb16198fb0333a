#include "Fixture/StreamCameras.h"

#include "Fixture/LoopbackCamera.h"
#include "TestSupport/NDIStandin.h"

namespace palomir::test {

Camera rtspCamera(const std::string& name, std::optional<std::string> url)
{
    Camera camera = loopbackCamera(name, 1, CameraProtocol::panasonicAW, CameraVideo::rtsp());
    camera.streamURL = std::move(url);
    return camera;
}

Camera ndiCamera(const std::string& name, std::optional<std::string> source)
{
    Camera camera = loopbackCamera(name, 1, CameraProtocol::panasonicAW, CameraVideo::ndi());
    camera.streamURL = std::move(source);
    camera.host.clear();
    return camera;
}

std::int32_t ndiStandinLiveReceivers()
{
    auto count = ndiStandinFunction<std::int32_t (*)()>("standin_ndi_live_receivers");
    return count ? count() : -1;
}

void refuseNDIReceivers(bool refuse)
{
    // A request made when the lookup finds nothing is dropped, not kept for later.
    if (auto set = ndiStandinFunction<void (*)(bool)>("standin_ndi_refuse_receivers"))
        set(refuse);
}

} // namespace palomir::test
