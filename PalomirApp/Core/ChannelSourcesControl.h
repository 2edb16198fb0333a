#pragma once

#include "Camera/Camera.h"
#include "Core/ChannelLabels.h"
#include "Engines/Capture/NetworkSource.h"
#include "Engines/Capture/VideoSource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace palomir {

class AppState;

// The capture channels' sources: how many channels there are, which source feeds each, how both
// are stored and restored, seeded from the DeckLink inputs, and applied to the engines that
// capture (DeckLink through the device selection, capture devices through the USB capture hub,
// NDI, RTSP and HTTP cameras through the network capture hub). An HTTP camera channel moves to the
// camera's RTSP stream when the camera serves one. Main thread only; owned by the state.
class ChannelSourcesControl {
public:
    // How long the probe of an HTTP camera's RTSP address may take.
    static constexpr double kRTSPProbeSeconds = 2.0;

    explicit ChannelSourcesControl(AppState& state);
    ChannelSourcesControl(const ChannelSourcesControl&) = delete;
    ChannelSourcesControl& operator=(const ChannelSourcesControl&) = delete;

    // Held to 0 … 8 (a page's stray value must not drive every channel loop), published, stored,
    // then the sources beyond it are dropped.
    void setChannelCount(int count);
    // Publishes the assignment, notes that channels were ever assigned when it is not empty,
    // stores it and applies it against the one it replaced. Runs for every assignment, also an
    // equal one.
    void setChannelSources(std::map<int, VideoSource> sources);

    void normaliseChannelSources();
    void saveChannelSources();
    // Count, sources and camera audio pins from the settings; seeds when nothing usable is stored.
    void loadChannelSources();
    // The DeckLink inputs on the first channels, when there are any.
    void seedChannelSources();
    void applyChannelSources(const std::map<int, VideoSource>& previous);
    // Probes the camera's RTSP address off the main thread; when the camera serves it and the
    // channel still holds the camera's HTTP picture, the channel takes the RTSP address. `done`
    // says whether it did (false also once the state is gone), on the main thread.
    void upgradeHTTPChannelIfRTSPAvailable(int channel, const Camera& camera, std::function<void(bool)> done);
    std::vector<ChannelLabels::AvailableSource> availableSources() const;

    // The DeckLink watch reported a change (its devices are in `devices` already): seeds an
    // assignment that was never made, and applies every channel afresh.
    void deckLinkDevicesChanged();
    // Tells the DeckLink watch whether any channel has a DeckLink input.
    void tellWatchAboutDeckLinkChannels();

    // The channel's position among the DeckLink channels (its index in the recorder group).
    std::optional<int> recorderChannel(int channel) const;

private:
    void useNetworkSources(const std::map<int, NetworkSource>& sources, const std::map<int, UUID>& credentialCameras);
    void startHTTPUpgrades(const std::map<int, VideoSource>& previous);
    void selectDeckLinkDevices(const std::set<std::uint32_t>& devices, const std::map<int, VideoSource>& previous);

    AppState& state_;
    // Restoring found nothing to assign while the watch had listed no device yet: its first report
    // seeds as restoring would have, whatever "hasEverAssignedChannels" says.
    bool seedAtFirstDeviceReport_ = false;
    // Counts network-source assignments, so sign-ins read late never start an older one.
    std::uint64_t networkSourcesGeneration_ = 0;
};

} // namespace palomir
