#pragma once

#include "PixelBuffer/PixelBufferRef.h"

namespace palomir {

// Something that shows one picture at a time: the one call a CanvasSink shows its frames through.
// Implemented by the preview view; main thread only.
class FramePresenter {
public:
    virtual ~FramePresenter() = default;

    // Shows the picture at once, without copying it; an empty buffer leaves the last picture shown.
    virtual void present(const PixelBufferRef& picture) = 0;
};

} // namespace palomir
