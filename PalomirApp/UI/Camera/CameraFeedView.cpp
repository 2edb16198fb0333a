/*
 * Shows one picture widget at a time, built by a factory that switches on the camera's video kind.
 * A new camera record either goes to the current widget or causes it to be deleted and rebuilt.
 * The factory reads the stored camera, so that is updated before either happens.
 */
#include "UI/Camera/CameraFeedView.h"

#include "Core/AppState.h"
#include "Core/CameraListRules.h"
#include "UI/Camera/BuiltInFeedPicture.h"
#include "UI/Camera/ChannelPicture.h"
#include "UI/Camera/DevicePicture.h"
#include "UI/Camera/NDIPicture.h"
#include "UI/Camera/NoSourcePicture.h"
#include "UI/Camera/RTSPPicture.h"

#include <QVBoxLayout>

namespace palomir {

CameraFeedView::CameraFeedView(AppState& state, const Camera& camera, Tier tier, QWidget* parent)
    : QWidget(parent), state_(&state), camera_(camera), tier_(tier)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    showPicture();
}

QString CameraFeedView::channelLabel(std::int64_t channel)
{
    return "Input " + QString::number(channel);
}

void CameraFeedView::setCamera(const Camera& camera)
{
    // The address test counts as part of the path: when a missing address is filled in, the video
    // value can stay equal while the notice must still give way to a real picture.
    const bool samePath = camera.video == camera_.video
        && CameraListRules::awaitsAddress(camera) == CameraListRules::awaitsAddress(camera_);
    camera_ = camera;
    if (samePath)
        picture_->rebind(camera_);
    else
        showPicture();
}

void CameraFeedView::showPicture()
{
    // The old path goes at once, so its surface stops and lets go of its feed before the new one opens.
    delete picture_;
    picture_ = makePicture();
    // Deleting the old widget also took it out of the layout, so the layout holds just this one.
    layout()->addWidget(picture_);
}

CameraPicture* CameraFeedView::makePicture() const
{
    // With the state gone, a bare placeholder stands in, since several cases below dereference it.
    if (!state_)
        return new CameraPicture;
    // Nothing is opened towards an address nobody typed.
    if (CameraListRules::awaitsAddress(camera_))
        return new NoSourcePicture(NoSourcePicture::Reason::noAddress);
    const auto& video = camera_.video;
    switch (video.kind()) {
    case CameraVideo::Kind::channel:
        return new ChannelPicture(*state_, video.channelNumber(), channelLabel(video.channelNumber()));
    case CameraVideo::Kind::device:
        return new DevicePicture(QString::fromStdString(video.deviceIdentifier()));
    case CameraVideo::Kind::builtIn:
        return new BuiltInFeedPicture(*state_, camera_, tier_);
    case CameraVideo::Kind::none:
        return new NoSourcePicture;
    case CameraVideo::Kind::rtsp:
        return new RTSPPicture(*state_, camera_);
    case CameraVideo::Kind::ndi:
        return new NDIPicture(camera_);
    }
    // Reached only by a kind that has no case above.
    return new NoSourcePicture;
}

} // namespace palomir
