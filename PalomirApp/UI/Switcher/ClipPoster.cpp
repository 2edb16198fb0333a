/*
 * Follows one clip at a time: setClip cuts the old clip's connection before taking the next, and a
 * null clip or one without a frame presents nothing, leaving the picture alone.
 */
#include "UI/Switcher/ClipPoster.h"

#include "Engines/Program/VideoClip.h"

namespace palomir {

ClipPoster::ClipPoster(QWidget* parent) : PreviewView(parent)
{
    setShowsBorder(false);
    updateBorder();
}

void ClipPoster::setClip(std::shared_ptr<VideoClip> clip)
{
    if (clip != clip_) {
        disconnect(changed_);
        clip_ = std::move(clip);
        if (clip_)
            changed_ = connect(clip_.get(), &VideoClip::changed, this, &ClipPoster::showCurrent);
    }
    showCurrent();
}

void ClipPoster::showCurrent()
{
    if (clip_ && clip_->current())
        present(clip_->current()->buffer);
}

} // namespace palomir
