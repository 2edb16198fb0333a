#pragma once

#include "Engines/Capture/RecorderEngine.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <vector>

namespace palomir {

// Carries the recorder's fast-changing per-channel figures (counters, levels, timecode) to the
// views that draw them, apart from the application state, and remembers how many dropped frames
// the operator has acknowledged per channel, so a tile flags only new drops. Main thread only.
class ChannelTelemetry : public QObject {
    Q_OBJECT

public:
    using ChannelID = RecorderEngine::ChannelID;
    using Snapshot = RecorderEngine::ChannelSnapshot;

    explicit ChannelTelemetry(QObject* parent = nullptr) : QObject(parent) {}

    const std::vector<Snapshot>& channels() const { return channels_; }
    // A channel's framesDropped when the operator acknowledged it; every key is a channel's id.
    const std::map<ChannelID, std::uint64_t>& acknowledgedDrops() const { return acknowledgedDrops_; }

    // Takes the recorder's latest snapshots (announced every time, equal or not). Counts of
    // channels that are gone are forgotten, and so is a count above the channel's framesDropped
    // now: its counters restarted (a new take, or prepared again), and new drops must not hide
    // below the old count.
    void update(std::vector<Snapshot> snapshots);
    // Remembers the channel's framesDropped now; an id without a snapshot changes nothing.
    void acknowledgeDroppedFrames(ChannelID id);
    // The drops a tile warns of: framesDropped beyond the acknowledged count (0 when none).
    std::uint64_t unacknowledgedDrops(ChannelID id) const;

signals:
    void changed();

private:
    const Snapshot* snapshot(ChannelID id) const;

    std::vector<Snapshot> channels_;
    std::map<ChannelID, std::uint64_t> acknowledgedDrops_;
};

} // namespace palomir
