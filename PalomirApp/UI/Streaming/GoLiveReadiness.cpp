/*
 * Answers go-live questions by scanning the lists passed in, with no state kept between calls.
 */
#include "UI/Streaming/GoLiveReadiness.h"

#include <algorithm>

namespace palomir {

bool GoLiveReadiness::canGoLive(const std::vector<StreamDestination>& destinations, const std::set<UUID>& withKeys)
{
    // Both conditions must hold for the same destination: one that is on without a key beside one
    // that is off with a key gives false, as does an empty list.
    return std::any_of(destinations.begin(), destinations.end(), [&](const StreamDestination& destination) {
        return destination.isEnabled && withKeys.contains(destination.id);
    });
}

std::string GoLiveReadiness::goLiveBlockedReason(const std::vector<StreamDestination>& destinations)
{
    if (destinations.empty())
        return kAddDestination;
    const bool anyOn = std::any_of(destinations.begin(), destinations.end(),
                                   [](const StreamDestination& destination) { return destination.isEnabled; });
    // One on and one off gives kAddKey, two off give kSwitchOn; the keys themselves are not looked
    // at here.
    return anyOn ? kAddKey : kSwitchOn;
}

double GoLiveReadiness::expectedRate(const ProgramCompositor::Source& program,
                                     const ProgrammeOutputs::RecorderChannelOf& recorderChannel,
                                     const std::vector<RecorderEngine::ChannelSnapshot>& channels,
                                     double streamFrameRate)
{
    return ProgrammeOutputs::programmeChannelRate(program, recorderChannel, channels).value_or(streamFrameRate);
}

} // namespace palomir
