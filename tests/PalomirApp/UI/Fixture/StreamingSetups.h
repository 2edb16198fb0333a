#pragma once

#include "Models/StreamDestination.h"

#include <string>
#include <vector>

namespace palomir {
class AppState;
}

namespace palomir::test {

class NginxLivePeer;
class UIFixture;

// The streaming destinations the go-live scenes and tests show.
class StreamingSetups {
public:
    StreamingSetups() = delete;

    // The key of the keyed destinations below; it must never show.
    static constexpr const char* kSceneKey = "sceneStreamKey42";

    // A destination with a key in the vault, switched on; answers the one added.
    static StreamDestination addKeyed(AppState& state, const std::string& name, const std::string& url);
    // "nginx" (keyed, publishing), "Refusing" (keyed, refused by nginx's deny application) and
    // "Studio B" (no key), all three switched on.
    static void threeOnNginx(AppState& state, const NginxLivePeer& nginx);
    // The same three names on addresses nothing serves, all switched off.
    static void threeSwitchedOff(AppState& state);
    // Live through the fixture's scripted kit to "YouTube" and "Twitch", whose connection then
    // drops; waits until the engine says one of the two is down, answering whether it did.
    static bool liveWithOneOfTwoDown(UIFixture& fixture);
    // What the destination file holds once the saves asked so far are written.
    static std::vector<StreamDestination> stored(AppState& state);
};

} // namespace palomir::test
