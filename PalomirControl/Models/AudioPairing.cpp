/*
 * Picks the audio device that goes with a video device. match runs up to three searches over the
 * same candidate list, from the strictest rule to the loosest, and stops at the first that finds
 * something. The result is a copy of the candidate's id, so it does not depend on the list
 * afterwards.
 */
#include "Models/AudioPairing.h"

#include <algorithm>

namespace palomir {

namespace {

constexpr std::string_view kAudioPairingVideoSuffix = ":Video";
constexpr std::string_view kAudioPairingAudioSuffix = ":Audio";

std::string audioPairingTwinID(std::string_view videoID)
{
    std::string twin;
    for (std::size_t at = 0;;) {
        const std::size_t found = videoID.find(kAudioPairingVideoSuffix, at);
        // On the last pass found is npos, and substr cuts the oversized count to what remains.
        // "cam:Video" gives "cam", then ":Audio", then an empty rest at position 9.
        twin.append(videoID.substr(at, found - at));
        if (found == std::string_view::npos)
            return twin;
        twin.append(kAudioPairingAudioSuffix);
        at = found + kAudioPairingVideoSuffix.size();
    }
}

bool audioPairingIsRelatedName(std::string_view candidate, std::string_view video)
{
    return candidate.starts_with(video) || video.starts_with(candidate);
}

} // namespace

std::optional<std::string> AudioPairing::match(std::string_view videoID, std::string_view videoName,
                                               std::string_view videoManufacturer,
                                               const std::vector<Candidate>& candidates)
{
    auto first = [&](auto fits) -> std::optional<std::string> {
        const auto found = std::find_if(candidates.begin(), candidates.end(), fits);
        if (found == candidates.end())
            return std::nullopt;
        return found->id;
    };
    if (videoID.ends_with(kAudioPairingVideoSuffix)) {
        const std::string twin = audioPairingTwinID(videoID);
        if (auto id = first([&](const Candidate& c) { return c.id == twin; }))
            return id;
    }
    if (auto id = first([&](const Candidate& c) { return c.name == videoName; }))
        return id;
    return first([&](const Candidate& c) {
        // The empty check keeps two devices that both report no manufacturer from counting as a
        // pair.
        return !c.isBuiltInMicrophone && !c.manufacturer.empty() && c.manufacturer == videoManufacturer
            && audioPairingIsRelatedName(c.name, videoName);
    });
}

} // namespace palomir
