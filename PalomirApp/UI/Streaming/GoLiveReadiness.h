#pragma once

#include "Core/ProgrammeOutputs.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Models/StreamDestination.h"
#include "Support/UUID.h"

#include <set>
#include <string>
#include <vector>

namespace palomir {

// Whether the operator may go live, the one sentence saying what to do when not, and the frame
// rate the live encoder ought to reach. Pure: plain inputs in, nothing changed.
class GoLiveReadiness {
public:
    static constexpr const char* kAddDestination = "Add a destination first.";
    static constexpr const char* kAddKey = "The enabled destination has no stream key — add one with the pencil.";
    static constexpr const char* kSwitchOn = "Switch a destination on.";

    GoLiveReadiness() = delete;

    // Some destination is switched on and has a stored key.
    static bool canGoLive(const std::vector<StreamDestination>& destinations, const std::set<UUID>& withKeys);
    // Meant for while canGoLive is false: then a destination that is on has no key.
    static std::string goLiveBlockedReason(const std::vector<StreamDestination>& destinations);
    // The rate of the programme's capture-card channel as go-live picks it, else the stream
    // settings' rate, which is the one the encoder was started at.
    static double expectedRate(const ProgramCompositor::Source& program,
                               const ProgrammeOutputs::RecorderChannelOf& recorderChannel,
                               const std::vector<RecorderEngine::ChannelSnapshot>& channels, double streamFrameRate);
};

} // namespace palomir
