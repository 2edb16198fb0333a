/*
 * Runs a table of video devices and audio candidates through AudioPairing::match and checks which
 * candidate's identifier comes back. The table pins the order of the rules: an identifier twin
 * first, then an equal name, then the same maker with a related name. Within a case the candidates
 * are tried as listed, so their order is part of the input. Cases without a fitting candidate
 * expect no value.
 */
#include "Models/AudioPairing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace palomir {
namespace {

using Candidate = AudioPairing::Candidate;

// One call of match. The expected field holds the identifier of the chosen candidate, and nullopt
// means that nothing may be paired.
struct PairingCase {
    const char* what;
    std::string videoID;
    std::string videoName;
    std::string videoManufacturer;
    std::vector<Candidate> candidates;
    std::optional<std::string> expected;
};

// The last field marks the candidate as built in. In the case with the video name "MacBook" the
// maker is equal and the microphone's name continues the video name, so only this flag keeps the
// maker rule from taking it.
const Candidate kBuiltIn {"BuiltInMic", "MacBook Microphone", "Apple Inc.", true};

std::vector<PairingCase> pairingCases()
{
    // A losing candidate often stands first, so a rule applied too early shows up. In the first
    // case "other" has the equal name, yet the second entry wins because "ABC-123:Video" turns
    // into "ABC-123:Audio".
    return {
        {"identifier twin beats an earlier same-name candidate",
         "ABC-123:Video",
         "USB Capture",
         "Acme",
         {{"other", "USB Capture", "Acme", false}, {"ABC-123:Audio", "Line In", "", false}},
         "ABC-123:Audio"},
        {"every :Video becomes :Audio in the twin",
         "usb-1:Video:Video",
         "Cam",
         "",
         {{"usb-1:Audio:Video", "x", "", false}, {"usb-1:Audio:Audio", "y", "", false}},
         "usb-1:Audio:Audio"},
        {"without a twin the same name still applies",
         "ABC-123:Video",
         "USB Capture",
         "Acme",
         {{"ABC-999:Audio", "Line In", "Acme", false}, {"other", "USB Capture", "", false}},
         "other"},
        {"without a twin the same maker still applies",
         "ABC-123:Video",
         "USB Capture",
         "Acme",
         {{"x", "Line In", "Acme", false}, {"y", "USB Capture Audio", "Acme", false}},
         "y"},
        {":Video only in the middle skips the twin rule",
         "ABC:Video-1",
         "Cam",
         "Acme",
         {{"ABC:Audio-1", "Line In", "Other", false}},
         std::nullopt},
        {"the built-in microphone is matched by its name",
         "cam",
         "MacBook Microphone",
         "Apple Inc.",
         {kBuiltIn},
         "BuiltInMic"},
        {"the built-in microphone is never picked by maker", "cam", "MacBook", "Apple Inc.", {kBuiltIn}, std::nullopt},
        {"manufacturers differing in case do not match",
         "cam",
         "Camera Link",
         "ACME",
         {{"a", "Camera Link Audio", "acme", false}},
         std::nullopt},
        {"a name continuing the video name matches by maker",
         "cam",
         "Camera Link",
         "Acme",
         {{"link", "Link", "Acme", false}, {"audio", "Camera Link Audio", "Acme", false}},
         "audio"},
        {"a video name continuing the candidate's matches by maker",
         "cam",
         "Camera Link 4K",
         "Acme",
         {{"short", "Camera Link", "Acme", false}},
         "short"},
        {"Link is no related name of Camera Link",
         "cam",
         "Camera Link",
         "Acme",
         {{"link", "Link", "Acme", false}},
         std::nullopt},
        {"an empty candidate name fits any video name by maker",
         "cam",
         "Camera Link",
         "Acme",
         {{"blank", "", "Acme", false}},
         "blank"},
        {"an empty video name fits any same-maker candidate",
         "cam",
         "",
         "Acme",
         {{"any", "Line In", "Acme", false}},
         "any"},
        {"an empty manufacturer never matches by maker",
         "cam",
         "Camera Link",
         "",
         {{"a", "Camera Link Audio", "", false}},
         std::nullopt},
        {"an empty list gives none", "ABC-123:Video", "Cam", "Acme", {}, std::nullopt},
    };
}

TEST(AudioPairingTests, RulesInOrderFirstCandidateWins)
{
    for (const auto& c : pairingCases()) {
        // Names the failing row, since one expectation serves the whole table.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AudioPairing::match(c.videoID, c.videoName, c.videoManufacturer, c.candidates), c.expected);
    }
}

} // namespace
} // namespace palomir
