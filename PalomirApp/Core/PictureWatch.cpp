/*
 * Compares each channel's picture count with the previous reading to find pictures that stopped.
 * update builds a fresh track map from the readings and puts it in place of the old one, which is
 * how unread channels drop out.
 */
#include "Core/PictureWatch.h"

namespace palomir {

std::set<int> PictureWatch::update(const std::vector<Reading>& readings, Instant now)
{
    std::map<int, Track> tracks;
    std::set<int> still;
    for (const Reading& reading : readings) {
        Track track {reading.source, reading.pictures, now};
        const auto before = tracks_.find(reading.channel);
        // The same count from the same source: nothing came since it last moved.
        if (before != tracks_.end() && before->second.source == reading.source
            && before->second.pictures == reading.pictures)
            track.moved = before->second.moved;
        // A count stuck at 50 since 0 ms is still at 1000 ms, not at 999.
        if (reading.sourceSaysNoSignal || now - track.moved >= kStillAfter)
            still.insert(reading.channel);
        tracks.emplace(reading.channel, std::move(track));
    }
    tracks_ = std::move(tracks);
    return still;
}

} // namespace palomir
