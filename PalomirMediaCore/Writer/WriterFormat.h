#pragma once

#include "PixelBuffer/PixelBuffer.h"
#include "Writer/TakeFile.h"

#include <cstdint>
#include <optional>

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
    // The pictures appended: '2vuy' from capture cards, BGRA from cameras.
    PixelBuffer::Format pictureFormat = PixelBuffer::Format::UYVY;
    // The highest "-N" the file name may take when the plain one is taken; none: no bound.
    std::optional<int> lastTakeNumber = TakeFile::kLastNumber;
};

} // namespace palomir
