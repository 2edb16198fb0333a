#pragma once

#include "PalomirMediaCore.h"

#include <cstdint>

namespace palomir {

// Where the ISO recorder stands; the flat interface's codes are the same numbers.
enum class RecorderState : std::uint32_t {
    Idle = PALOMIR_RECORDER_IDLE,           // no channels
    Preparing = PALOMIR_RECORDER_PREPARING,
    Ready = PALOMIR_RECORDER_READY,         // open, armed and streaming; none records
    Recording = PALOMIR_RECORDER_RECORDING, // at least one channel has a writer
    Stopping = PALOMIR_RECORDER_STOPPING,
    Failed = PALOMIR_RECORDER_FAILED,       // the last prepare failed
};

} // namespace palomir
