#pragma once

#include "UI/Design/PreviewView.h"

#include <memory>

namespace palomir {

class VideoClip;

// The picture of a clip slot: the clip's current frame (the cued one while held, the one on show
// while playing), handed to the surface at each change of the clip and at each refresh of its
// tile. It makes no picture of its own, so a frame-less clip leaves the last one shown and a new
// poster empty. Main thread only.
class ClipPoster : public PreviewView {
    Q_OBJECT
public:
    explicit ClipPoster(QWidget* parent = nullptr);

    // Follows `clip` from now on; the same clip again only shows its current frame.
    void setClip(std::shared_ptr<VideoClip> clip);
    const std::shared_ptr<VideoClip>& clip() const { return clip_; }
    void showCurrent();

private:
    std::shared_ptr<VideoClip> clip_;
    QMetaObject::Connection changed_;
};

} // namespace palomir
