#pragma once

#include "Core/StreamDeckActions.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "Support/UUID.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <vector>

namespace palomir {

class AppState;

// The application's end of the Stream Deck link: switches the bridge on and off with its setting,
// mirrors its status, performs each authorised request and answers it with the switcher's state,
// answers preset thumbnail requests, stops every camera when a paired plug-in goes away, and sends
// the state to every paired plug-in with each status tick.
//
// The bridge's hooks run on its listener's thread and touch nothing there: each becomes one queued
// main-thread call, dropped once the glue is gone. Main thread only.
class StreamDeckGlue {
public:
    static constexpr const char* kEnabledKey = "streamDeckEnabled";

    // `state` must outlive the glue.
    explicit StreamDeckGlue(AppState& state);
    StreamDeckGlue(const StreamDeckGlue&) = delete;
    StreamDeckGlue& operator=(const StreamDeckGlue&) = delete;

    // Installs the bridge's four hooks, once, before the bridge first starts.
    void configureStreamDeck();
    // Queues a settings job that starts the bridge or stops it (forgetting every pairing) as the
    // switch reads when the job runs.
    void applyStreamDeckSettings();
    // Published, then written to the settings; takes effect when the settings are applied.
    void setStreamDeckEnabled(bool on);

    StreamDeckBridge::Snapshot streamDeckSnapshot() const;
    // The status tick: while the link is on, every paired plug-in gets the state.
    void publishStatus();

private:
    // While the link is on, performs the request; every paired plug-in then gets the new state.
    void apply(const StreamDeckProtocol::Request& request);
    void answerThumbnail(std::int64_t preset, const StreamDeckBridge::ThumbnailReply& reply);
    // Position counted from 1 among the source buttons; 0 for black, a slot or a channel not offered.
    std::int64_t buttonPosition(const StreamDeckActions::Source& source) const;

    AppState& state_;
    StreamDeckActions actions_;
    // The guard of queued main-thread calls: none reaches a destroyed glue.
    QObject context_;
    // Taken on the main thread; the listener's thread copies it.
    const QPointer<QObject> guard_ {&context_};
};

} // namespace palomir
