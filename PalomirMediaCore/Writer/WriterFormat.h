#pragma once

#include "PixelBuffer/PixelBuffer.h"

#include <cstdint>

namespace palomir {

// The signal a take is written from. Frame n lies at n × frameDuration ÷ timeScale seconds.
struct WriterFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int64_t frameDuration = 0;
    std::int64_t timeScale = 0;
    bool interlaced = false;
    std::uint32_t audioChannels = 0; // 0 = no audio
    std::uint32_t audioSampleRate = 48000;
    std::uint32_t encoderThreads = 0; // the video encoder's threads; 0 = one per core
    // 0: pictures are stamped in frames. Otherwise they are stamped in units of 1/stampTimeScale s
    // at whatever times they came (a network source's own rate), and frameDuration/timeScale is
    // only the nominal rate the encoder's rate control plans with.
    std::int64_t stampTimeScale = 0;
    bool alwaysAAC = false; // AAC audio whatever the video codec (the programme's takes)
    PixelBuffer::Format pictureFormat = PixelBuffer::Format::UYVY; // the pictures the take is given
};

} // namespace palomir
