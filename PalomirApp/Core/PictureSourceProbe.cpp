/*
 * Finds a camera's picture by trying the quick NDI lookup first and the blocking network checks
 * after it. run does the NDI step on the calling thread and hands networkHalf to background work
 * only when that finds nothing; both paths deliver one PictureSource to the same callback.
 */
#include "Core/PictureSourceProbe.h"

#include "Camera/CameraProbes.h"
#include "Engines/Capture/NDISources.h"
#include "Scheduling/BackgroundWork.h"

namespace palomir {

PictureSource PictureSourceProbe::networkHalf(const CameraRTSPProbe::Probe& playCheck, const Target& target,
                                              const Credentials& credentials)
{
    if (auto fixed = target.protocol.rtspURL(target.host)) {
        if (playCheck(*fixed, credentials, CameraRTSPProbe::kProbeTimeout))
            return {CameraVideo::rtsp(), std::move(fixed)};
    } else if (auto probed = CameraRTSPProbe::probedRTSPURL(target.host, credentials, playCheck)) {
        return {CameraVideo::rtsp(), std::move(probed)};
    }
    if (CameraProbes::builtInServesPicture(target.host, target.port, target.protocol))
        return {CameraVideo::builtIn(), std::nullopt};
    return {CameraVideo::none(), std::nullopt};
}

// An empty play check is replaced here, so the later steps have one to call without testing for
// it.
PictureSourceProbe::PictureSourceProbe(NDISources& ndi, CameraRTSPProbe::Probe playCheck)
    : ndi_(ndi), playCheck_(playCheck ? std::move(playCheck) : CameraRTSPProbe::clientProbe())
{
}

std::optional<PictureSource> PictureSourceProbe::ndiStep(const std::string& host) const
{
    if (auto name = ndi_.source(host))
        return PictureSource {CameraVideo::ndi(), std::move(name)};
    return std::nullopt;
}

void PictureSourceProbe::run(QObject* context, Target target, Credentials credentials, Done done) const
{
    if (auto found = ndiStep(target.host)) {
        // Posted rather than called here, so done does not run inside run, and callers see the
        // same order whichever step wins.
        BackgroundWork::postToMainThread(context, [done = std::move(done), found = std::move(*found)] { done(found); });
        return;
    }
    BackgroundWork::run(
        context,
        [playCheck = playCheck_, target = std::move(target), credentials = std::move(credentials)] {
            return networkHalf(playCheck, target, credentials);
        },
        std::move(done));
}

} // namespace palomir
