#pragma once

#include "Models/StreamDestination.h"
#include "Scheduling/LatestSave.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

class AppState;

// The operator's streaming destinations, which of them have a stream key in the vault, and the
// live stream: going live and the one way of stopping it that every caller shares. Stream keys
// go to the vault, written and read off the main thread; nothing here logs or shows one. Main
// thread only.
class StreamingControl {
public:
    static constexpr const char* kGoLiveTitle = "Go Live";
    static constexpr const char* kStopStreamTitle = "Stop Stream";

    // Repeats the stream engine's changes as the streaming facet's.
    explicit StreamingControl(AppState& state);

    // Start-up: the stored destinations, written back at once (a failed write loses nothing yet).
    void loadDestinations();
    // Replaces the list and saves it off the main thread; a failed save raises the error alert and
    // keeps the list.
    void setDestinations(std::vector<StreamDestination> destinations);
    // The vault's answer to a key write, on the main thread while the state lives: none when it
    // took the key, else the sentence to show.
    using KeyAnswer = std::function<void(const std::optional<std::string>& refusal)>;

    // Re-reads which destinations have a non-empty key, off the main thread.
    void refreshDestinationKeys();
    // Stores the key off the main thread; once the vault took it, the destination joins the list
    // switched on. A refusal adds nothing. `answered` runs after either.
    void addDestination(const std::string& name, const std::string& url, const std::string& key,
                        KeyAnswer answered = {});
    // Replaces a destination's key off the main thread; an empty key removes it.
    void replaceKey(const UUID& id, const std::string& key, KeyAnswer answered);
    // Takes the destination out of the list at once and its key out of the vault off the main
    // thread, even when the list holds no such destination.
    void removeDestination(const StreamDestination& destination);

    // Prepares the programme (frame rate, canvas, NDI discovery paused, sound routed) and hands
    // the engine the destinations and a frame provider that runs one canvas tick per frame.
    void goLive();
    // The stream engine stops, then NDI discovery resumes.
    void stopLive();
    // The menu and Stream Deck command: stops a live stream, goes live in every other state.
    void goLiveOrStop();
    const char* liveCommandTitle() const;
    // Waits until every list saved so far is in the file. Blocks: never on the main thread of a show.
    void waitForSaves() { listSave_.flush(); }

private:
    void saveDestinations();
    // Every key call runs on the state's one stream-key executor, in the order asked: a go-live or a
    // refresh reads what was written before it, and a removal never overtakes an earlier write.
    void writeKey(const UUID& id, const std::string& key, KeyAnswer then);
    bool isListed(const UUID& id) const;

    AppState& state_;
    LatestSave listSave_;
};

} // namespace palomir
