#pragma once

#include "PalomirMediaCore.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace palomir {

// How a channel's input and take are doing; the flat interface's codes are the same numbers.
enum class ChannelHealth : std::uint32_t {
    Undetermined = PALOMIR_HEALTH_UNDETERMINED,
    Signal = PALOMIR_HEALTH_SIGNAL,
    NoSignal = PALOMIR_HEALTH_NO_SIGNAL,
    InUse = PALOMIR_HEALTH_IN_USE, // another application holds the input
    DeviceError = PALOMIR_HEALTH_DEVICE_ERROR,
    Dropping = PALOMIR_HEALTH_DROPPING,
    WriterFailed = PALOMIR_HEALTH_WRITER_FAILED,
};

// One reading of a channel's state.
struct ChannelStatus {
    ChannelHealth health = ChannelHealth::Undetermined;
    bool synchronized = false; // armed into the capture group
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double frameRate = 0; // 0 when not detected
    bool interlaced = false;
    std::uint64_t framesReceived = 0;
    std::uint64_t framesWritten = 0;
    // The frames of the latest take (the one running, else the one closed last) missing from its
    // file; nothing lost while no take runs, or before a take's first frame, counts.
    std::uint64_t framesDropped = 0;
    // Three of the causes framesDropped adds together, apart: the writer's queue was full (or the
    // writer could not take the picture), the signal's time stamps skipped frames, and frames of
    // the take that had not arrived when its stop stopped waiting.
    std::uint64_t framesDroppedByWriter = 0;
    std::uint64_t framesDroppedInGaps = 0;
    std::uint64_t framesDroppedAtStop = 0;
    float audioPeak = 0;            // since the previous reading, 0 to 1
    std::vector<float> audioLevels; // one per metered channel, since the previous reading
    std::array<std::uint8_t, 4> timecode{}; // hours, minutes, seconds, frames; the last one read
    bool timecodeValid = false;
    bool recording = false;
    std::uint32_t gangID = 0;
    std::string detail;
};

} // namespace palomir
