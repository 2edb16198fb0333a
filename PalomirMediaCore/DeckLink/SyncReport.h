#pragma once

#include <cstdint>

namespace palomir {

// How the latest recording start lined up; times on the hardware reference clock, microseconds.
struct SyncReport {
    bool hardwareSynchronised = false;         // every channel started is in the capture group
    std::int64_t startTime = 0;                // the chosen start instant
    std::int64_t firstFrameSpread = 0;         // latest minus earliest first frame; 0 unless aligned
    bool aligned = false;                      // more than one channel, each has written its first frame
    std::int64_t frameDurationMicroseconds = 0; // of the first channel started; 0 without a time scale
    bool genlocked = false;                    // every started channel's card has reference lock
    std::uint32_t distinctDevices = 0;         // cards (topological identifiers) in the start
    std::uint32_t channelsStarted = 0;
    std::uint32_t channelsRecording = 0;       // counted now
};

} // namespace palomir
