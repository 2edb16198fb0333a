/*
 * Stores each frame before looking for a view, so a monitor attached later starts with the newest
 * picture.
 */
#include "Core/CanvasSink.h"

namespace palomir {

void CanvasSink::deliver(const PixelBufferRef& frame)
{
    latest_ = frame;
    if (FramePresenter* shown = view())
        shown->present(frame);
}

void CanvasSink::attach(QObject* object, FramePresenter* presenter)
{
    object_ = object;
    presenter_ = presenter;
    if (latest_ && presenter_)
        presenter_->present(latest_);
}

} // namespace palomir
