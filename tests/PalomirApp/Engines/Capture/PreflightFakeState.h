/*
 * Plays the application's part behind the interface the preflight reads: a test assigns the public
 * fields, and the overrides work out their answers from them on every call. A later assignment
 * therefore shows in the next answer. The fields are independent of one another, so a test that
 * wants a consistent picture sets each one concerned, such as `recording`, `recorder` and
 * `recordingChannels`.
 */
#pragma once

#include "Engines/Capture/RecordingPreflightState.h"

#include <map>
#include <set>
#include <string>

namespace palomir::test {

// The application state as the preflight reads it, set field by field. The active channels are
// those with a source; the label names the source's kind and identifier.
struct PreflightFakeState final : RecordingPreflightState {
    std::filesystem::path folder = "/nonexistent/palomir-preflight";
    bool recording = false;
    bool programmeRecording = false;
    std::map<int, VideoSource> sources;
    PalomirRecorderState recorder = PALOMIR_RECORDER_IDLE;
    std::set<int> recordingChannels;
    std::map<int, std::uint64_t> written;
    bool bitRateCodec = false;
    std::int64_t bitRate = 0;
    std::set<int> networkRunning;
    std::set<int> networkReconnecting;
    std::set<std::string> camerasRunning;
    std::map<int, RecorderEngine::ChannelSnapshot> snapshots;

    std::filesystem::path destination() const override { return folder; }
    bool isRecording() const override { return recording; }
    std::vector<int> activeChannels() const override
    {
        std::vector<int> channels;
        // A map iterates in key order, so the channels come out ascending, in whatever order the
        // test added them.
        for (const auto& [channel, source] : sources)
            channels.push_back(channel);
        return channels;
    }
    std::map<int, VideoSource> channelSources() const override { return sources; }
    std::string sourceLabel(const VideoSource& source) const override
    {
        // Devices count from zero while the label counts from one: device 0 reads "DeckLink 1".
        if (source.kind == VideoSource::Kind::deckLink)
            return "DeckLink " + std::to_string(source.deckLinkDevice + 1);
        return "Source " + source.identifier;
    }
    PalomirRecorderState recorderState() const override { return recorder; }
    bool channelIsRecording(int channel) const override { return recordingChannels.contains(channel); }
    std::uint64_t channelFramesWritten(int channel) const override
    {
        // Looked up with `find` because the method is const and a lookup must not add an entry; a
        // channel the test left out has written zero frames.
        auto count = written.find(channel);
        return count == written.end() ? 0 : count->second;
    }
    bool codecUsesBitRate() const override { return bitRateCodec; }
    std::int64_t recordingBitRate() const override { return bitRate; }
    bool networkInputIsRunning(int channel) const override { return networkRunning.contains(channel); }
    bool networkInputIsReconnecting(int channel) const override { return networkReconnecting.contains(channel); }
    bool cameraInputIsRunning(const std::string& deviceID) const override { return camerasRunning.contains(deviceID); }
    bool programRecorderIsRecording() const override { return programmeRecording; }
    std::optional<RecorderEngine::ChannelSnapshot> deckLinkSnapshot(int channel) const override
    {
        auto snapshot = snapshots.find(channel);
        // Leaving a channel out of `snapshots` is how a test says that it has none, which differs
        // from a snapshot with default values.
        if (snapshot == snapshots.end())
            return std::nullopt;
        return snapshot->second;
    }
};

} // namespace palomir::test
