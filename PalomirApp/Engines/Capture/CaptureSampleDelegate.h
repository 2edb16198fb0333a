#pragma once

#include "PixelBuffer/PixelBufferRef.h"

namespace palomir {

class CaptureAudioSample;

// What a capture session delivers to: pictures one at a time on the video queue, sound one sample
// at a time on the audio queue (CaptureBackend::Outputs names both).
class CaptureSampleDelegate {
public:
    virtual ~CaptureSampleDelegate() = default;

    // `image` is empty for a video sample that carries no picture.
    virtual void captureVideo(PixelBufferRef image) = 0;
    virtual void captureAudio(const CaptureAudioSample& sample) = 0;
};

} // namespace palomir
