/*
 * Works out the operator notices from the current state, keeping nothing between calls. Camera
 * errors are looked up by source identifier for channels without a tile, and the driver notice is
 * chosen by a chain of checks in which the first match wins.
 */
#include "UI/Recording/InputNotices.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/DeckLinkWatch.h"

#include <algorithm>

namespace palomir {

std::vector<std::string> InputNotices::cameraWarnings(AppState& state)
{
    const auto& errors = state.cameraInputs().errors();
    const auto tiled = state.channelStatus().activeChannels();
    std::vector<std::string> warnings;
    for (const auto& [channel, source] : state.capture().channelSources.get()) {
        if (source.kind != VideoSource::Kind::camera || std::find(tiled.begin(), tiled.end(), channel) != tiled.end())
            continue;
        if (const auto found = errors.find(source.identifier); found != errors.end())
            warnings.push_back(found->second);
    }
    // std::unique drops only neighbouring equals, so the sort must come first: B, A, B becomes A,
    // B, B and then A, B.
    std::sort(warnings.begin(), warnings.end());
    // A camera on two channels has one error.
    warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
    return warnings;
}

std::optional<std::string> InputNotices::desktopVideoText(AppState& state)
{
    const DeckLinkWatch& watch = state.deckLinkWatch();
    if (watch.driverPresent())
        return std::nullopt;
    // A fitted card without its driver is reported even when other sources are on offer; the
    // general text is used only when there are none.
    const auto& cards = watch.cards();
    if (std::any_of(cards.begin(), cards.end(), [](const CaptureHardware::Card& card) {
            return card.vendor == CaptureHardware::Vendor::blackmagic && !card.hasDriver;
        }))
        return kFittedCardText;
    if (state.channelSourcesControl().availableSources().empty())
        return kGeneralText;
    return std::nullopt;
}

} // namespace palomir
