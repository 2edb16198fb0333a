#pragma once

#include "DeckLink/DeckLinkAPI.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace palomir::sim {

// What one simulated device is and what its signal does; every field can be changed while it runs.
struct SimDeviceSettings {
    std::string displayName = "Simulated Input";
    std::string modelName = "Palomir Simulated Card";
    bool hasInput = true;
    bool attributes = true;
    bool captureGroup = true;
    std::int64_t topologicalID = 0;
    std::int64_t subDeviceIndex = 0;
    std::uint32_t mode = kModeHD1080p25;  // the incoming signal's mode
    bool signal = true;
    bool busy = false;                    // another application holds the input
    std::int32_t startFailure = 0;        // result of StartStreams, 0 = starts
    std::int64_t dropEvery = 0;           // every n-th frame is lost, 0 = none
    bool audio = true;                    // embedded audio can be enabled
    std::int64_t tallerBy = 0;            // extra rows per frame once armed
    bool timecode = true;
    bool referenceLocked = false;
    bool rateKnown = true;                // false: the modes it describes give no frame rate
    std::int64_t signalEndsAt = 0;        // reference microseconds from which frames have no signal; 0 = never
    std::int64_t framesEndAt = 0;         // reference microseconds from which no frame is delivered; 0 = never
    std::int64_t stalledUntil = 0;        // reference microseconds until which the frame thread is held, as
                                          // by a host that keeps its callback; 0 = never
    std::int64_t clockOffsetMicroseconds = 0; // free-running cards only
    double driftPpm = 0;                      // free-running cards only
    std::int64_t numberOffset = 0;            // added to the frame number burnt into the picture, so
                                              // inputs started together tell apart downstream

    // Overrides the fields named in `json`; false when a value has the wrong type or an unknown mode.
    bool apply(const nlohmann::json& json);
};

} // namespace palomir::sim
