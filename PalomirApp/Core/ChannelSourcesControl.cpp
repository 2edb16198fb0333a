/*
 * Turns a map from channel to source into running captures. Each new assignment is published,
 * stored and then applied: ChannelSourcePlan splits it by kind, and the parts go to the
 * capture-device hub, the network hub, the DeckLink watch and the recorder's device selection.
 * Applying can itself bring forth another assignment, when channels share a source or an HTTP
 * camera proves to serve RTSP, and that one takes the same path from the start. The steps read the
 * published state, so publishing has to come before saving and applying. On loading, the channel
 * count has to be in place before the sources, because it bounds which stored rows are taken.
 */
#include "Core/ChannelSourcesControl.h"

#include "Camera/CameraCredentials.h"
#include "Camera/CameraImaging.h"
#include "Core/AppState.h"
#include "Core/ChannelSourcePlan.h"
#include "Core/ChannelSourceRows.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/NDISources.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Media/RTSPAddress.h"
#include "Media/RTSPProbe.h"
#include "Scheduling/BackgroundWork.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace palomir {

namespace {

constexpr const char* kChannelCountKey = "channelCount";
constexpr const char* kChannelSourcesKey = "channelSources";
// Once this is true, an empty assignment counts as a choice and a device report no longer fills
// it, except for the first report after a restore that found no devices. Clearing the channels
// does not take it back.
constexpr const char* kEverAssignedKey = "hasEverAssignedChannels";

// The address an HTTP camera is probed at: its own stream address, else its protocol's usual one.
std::optional<std::string> channelSourcesRTSPAddress(const Camera& camera)
{
    // An empty stored address counts as none, so the protocol's address is probed instead of an
    // empty string.
    if (camera.streamURL && !camera.streamURL->empty())
        return camera.streamURL;
    return camera.protocolKind.rtspURL(camera.host);
}

// An RTSP address an earlier version kept with a user name and password: the sign-in is the
// camera's (moved to the keyring with the camera list), so the channel keeps the plain address.
std::map<int, VideoSource> channelSourcesWithoutUserParts(std::map<int, VideoSource> sources)
{
    // Edits the by-value parameter in place. loadChannelSources passes the result to
    // setChannelSources, which stores it, so the plain address also replaces the old row in the
    // settings.
    for (auto& [channel, source] : sources)
        if (source.kind == VideoSource::Kind::rtsp)
            source.identifier = RTSPAddress::withoutUserInfo(source.identifier);
    return sources;
}

} // namespace

ChannelSourcesControl::ChannelSourcesControl(AppState& state) : state_(state) {}

// The count is published before the sources are trimmed, because normaliseChannelSources reads it
// back. With sources on channels 0, 3 and 6, a count of 4 leaves 0 and 3, while a count of 12 is
// held to 8 and drops nothing.
void ChannelSourcesControl::setChannelCount(int count)
{
    const int held = std::clamp(count, 0, CaptureRecordingFacet::kMaxChannels);
    state_.capture().channelCount.set(held);
    state_.settings().reader.setInteger(kChannelCountKey, held);
    normaliseChannelSources();
}

void ChannelSourcesControl::setChannelSources(std::map<int, VideoSource> sources)
{
    auto& published = state_.capture().channelSources;
    // This has to be a copy: the next statement replaces the published map, and applying needs the
    // old one to compare with.
    const auto previous = published.get();
    published.set(std::move(sources));
    // Reads the published map because `sources` has been moved from.
    if (!published.get().empty())
        state_.settings().reader.setFlag(kEverAssignedKey, true);
    saveChannelSources();
    // With shared sources this comes back into setChannelSources with a shorter map, which is
    // published and stored in turn, so the rows left in the settings match what the engines were
    // given.
    applyChannelSources(previous);
}

void ChannelSourcesControl::normaliseChannelSources()
{
    auto sources = state_.capture().channelSources.get();
    const auto before = sources.size();
    std::erase_if(sources, [count = state_.capture().channelCount.get()](const auto& entry) {
        return entry.first >= count;
    });
    // Entries are only ever removed above, so an equal size means an equal map. Then nothing is
    // published, stored or applied again.
    if (sources.size() != before)
        setChannelSources(std::move(sources));
}

void ChannelSourcesControl::saveChannelSources()
{
    state_.settings().reader.setStringLists(kChannelSourcesKey,
                                            ChannelSourceRows::rows(state_.capture().channelSources.get()));
}

void ChannelSourcesControl::loadChannelSources()
{
    auto& reader = state_.settings().reader;
    const auto stored = reader.exactInteger(kChannelCountKey, 1);
    // A missing count becomes the maximum. The limit is taken in 64 bits before the cast, so a
    // stored 5000000000 ends as 8 instead of being cut to some other int.
    setChannelCount(static_cast<int>(std::min<std::int64_t>(stored.value_or(CaptureRecordingFacet::kMaxChannels),
                                                            CaptureRecordingFacet::kMaxChannels)));
    const auto rows = reader.stringLists(kChannelSourcesKey);
    // Rows at or above the restored count are skipped here, and as the setter stores what remains,
    // they leave the settings at once. Without the key the published assignment stays as it is.
    if (rows)
        setChannelSources(channelSourcesWithoutUserParts(ChannelSourceRows::sources(*rows, state_.capture().channelCount.get())));
    // Looks at what was published, not at `rows`: a stored list with no usable row is seeded just
    // like a missing one.
    if (state_.capture().channelSources.get().empty()) {
        seedChannelSources();
        // The watch lists its devices after its first scan, which start-up does not wait for.
        seedAtFirstDeviceReport_ = state_.capture().devices.get().empty();
    }
    // Without stored channel rows the pins are not read, even if their own key holds some.
    if (rows)
        state_.channelStatus().restoreCameraAudioPins();
}

// Input-capable devices go to the channels in the order they are listed. With devices 4 (input), 7
// (output only) and 9 (input) and eight channels, channel 0 takes 4 and channel 1 takes 9.
void ChannelSourcesControl::seedChannelSources()
{
    std::vector<std::uint32_t> inputs;
    for (const auto& device : state_.capture().devices.get())
        if (device.supportsInput)
            inputs.push_back(device.id);
    // The lower bound of 0 matters because the count is converted to an unsigned size, where a
    // negative number would become a huge one.
    const auto count = std::min<std::size_t>(inputs.size(), std::max(state_.capture().channelCount.get(), 0));
    // Returning before the setter leaves the current assignment and the ever-assigned flag
    // untouched when there is nothing to seed.
    if (count == 0)
        return;
    std::map<int, VideoSource> sources;
    for (std::size_t channel = 0; channel < count; ++channel)
        sources.emplace(static_cast<int>(channel), VideoSource::deckLink(inputs[channel]));
    setChannelSources(std::move(sources));
}

// The hubs and the watch are given the full picture on every call; `previous` only steers the HTTP
// upgrades and whether an unchanged set of DeckLink devices is prepared again.
void ChannelSourcesControl::applyChannelSources(const std::map<int, VideoSource>& previous)
{
    const auto& sources = state_.capture().channelSources.get();
    const auto plan = ChannelSourcePlan::of(sources, state_.capture().channelCount.get(), state_.cameras().cameras.get());
    if (!plan.duplicates.empty()) {
        // The lowest channel keeps a shared source; the new assignment applies itself.
        auto kept = sources;
        for (const int channel : plan.duplicates)
            kept.erase(channel);
        setChannelSources(std::move(kept));
        // The nested call has already given the engines the shorter map. Going on would hand them
        // this plan, which was made from the map with the shared sources.
        return;
    }
    state_.cameraInputs().use(plan.captureDevices);
    state_.cameraInputs().setProgrammeChannelMap(plan.programmeChannelMap);
    useNetworkSources(plan.networkSources, plan.credentialCameras);
    state_.deckLinkWatch().setDeckLinkChannelsConfigured(!plan.deckLinkDevices.empty());
    startHTTPUpgrades(previous);
    selectDeckLinkDevices(plan.deckLinkDevices, previous);
}

// The sign-ins come from memory when every one is cached (a miss too); otherwise the keyring is
// read on the blocking pool and the channels start when it has answered, unless a later
// assignment has been applied meanwhile.
void ChannelSourcesControl::useNetworkSources(const std::map<int, NetworkSource>& sources,
                                              const std::map<int, UUID>& credentialCameras)
{
    // Counted up on the cached path too. If assignment 5 still waits for the keyring while 6
    // starts from memory, 5 finds the counter at 6 and is dropped.
    const std::uint64_t generation = ++networkSourcesGeneration_;
    // May run off the main thread, so it works on its own copy of the camera identifiers and
    // touches no member. A camera without a sign-in gets no entry.
    auto read = [credentialCameras] {
        std::map<int, RTSPCredentials> credentials;
        for (const auto& [channel, cameraID] : credentialCameras)
            if (const auto credential = CameraCredentials::credential(cameraID))
                credentials.emplace(channel, RTSPCredentials {credential->username, credential->password});
        return credentials;
    };
    // Also true for an empty map, so an assignment that needs no sign-in starts right away.
    if (std::all_of(credentialCameras.begin(), credentialCameras.end(),
                    [](const auto& entry) { return CameraCredentials::isCached(entry.second); })) {
        state_.networkInputs().use(sources, read());
        return;
    }
    BackgroundWork::run(&state_, std::move(read),
                        [this, generation, sources](const std::map<int, RTSPCredentials>& credentials) {
                            if (generation == networkSourcesGeneration_)
                                state_.networkInputs().use(sources, credentials);
                        });
}

// Each camera has two ways to go: its channel moves to RTSP, or it stays on HTTP and
// CameraImaging::optimiseForRecording runs for it in the background, with the result ignored.
void ChannelSourcesControl::startHTTPUpgrades(const std::map<int, VideoSource>& previous)
{
    const auto upgrades = ChannelSourcePlan::httpUpgrades(state_.capture().channelSources.get(), previous,
                                                          state_.cameras().cameras.get());
    for (const auto& [channel, camera] : upgrades) {
        upgradeHTTPChannelIfRTSPAvailable(channel, camera, [camera = camera](bool switched) {
            if (switched)
                return;
            // The sign-in is read there too: the keyring may have to be asked.
            BackgroundWork::run(
                QCoreApplication::instance(),
                [camera] { return CameraImaging::optimiseForRecording(camera, CameraCredentials::credential(camera.id)); },
                [](bool) {});
        });
    }
}

void ChannelSourcesControl::upgradeHTTPChannelIfRTSPAvailable(int channel, const Camera& camera,
                                                              std::function<void(bool)> done)
{
    const auto address = channelSourcesRTSPAddress(camera);
    // Without an address `done` runs before this method returns; otherwise it runs later, with the
    // probe's answer.
    if (!address) {
        done(false);
        return;
    }
    // The probe's answer comes back whether or not the state still lives, so `done` always runs.
    BackgroundWork::run(
        QCoreApplication::instance(), [url = *address] { return RTSPProbe::describe(url, kRTSPProbeSeconds); },
        [state = QPointer<AppState>(&state_), channel, cameraID = camera.id.string(), url = *address,
         done = std::move(done)](bool serves) {
            if (!serves || !state) {
                done(false);
                return;
            }
            auto sources = state->capture().channelSources.get();
            const auto entry = sources.find(channel);
            // The channel may have been given something else during the probe. Comparing the whole
            // source, not just its kind, also catches a change from one HTTP camera to another.
            if (entry == sources.end() || entry->second != VideoSource::httpCamera(cameraID)) {
                done(false);
                return;
            }
            entry->second = VideoSource::rtsp(url);
            // Going through the setter also stores the RTSP address, so the next load finds an
            // RTSP channel.
            state->channelSourcesControl().setChannelSources(std::move(sources));
            done(true);
        });
}

// A different set prepares the group again (through the setter); the same set on other channels
// prepares again too, since the group's channels are named after theirs.
void ChannelSourcesControl::selectDeckLinkDevices(const std::set<std::uint32_t>& devices,
                                                  const std::map<int, VideoSource>& previous)
{
    IsoRecordingControl& recording = state_.isoRecording();
    const auto& capture = state_.capture();
    if (devices != capture.selectedDeviceIndices.get()) {
        recording.setSelectedDeviceIndices(devices);
        return;
    }
    const int count = capture.channelCount.get();
    // Devices 5 and 6 moved from channels 0 and 1 to 0 and 3 are still the same set, but the
    // channel lists {0, 1} and {0, 3} differ, so the group is prepared again. An empty set has no
    // group to prepare.
    if (ChannelSourcePlan::deckLinkChannels(capture.channelSources.get(), count) !=
            ChannelSourcePlan::deckLinkChannels(previous, count) &&
        !devices.empty())
        recording.scheduleAutoPrepare();
}

std::vector<ChannelLabels::AvailableSource> ChannelSourcesControl::availableSources() const
{
    return ChannelLabels::availableSources(state_.capture().devices.get(), state_.cameraInputs().devices(),
                                           state_.environment().ndiSources.names(), state_.cameras().cameras.get());
}

void ChannelSourcesControl::deckLinkDevicesChanged()
{
    // Cleared by the first report whatever it lists, so a late seed after restoring is tried at
    // most once.
    const bool restoring = std::exchange(seedAtFirstDeviceReport_, false);
    if (state_.capture().channelSources.get().empty() &&
        (restoring || !state_.settings().reader.flag(kEverAssignedKey)))
        seedChannelSources();
    // Compared with an empty map, DeckLink channels count as changed, so their group is prepared
    // again even when the same devices are selected.
    applyChannelSources({});
}

void ChannelSourcesControl::tellWatchAboutDeckLinkChannels()
{
    const auto& capture = state_.capture();
    // Works out the watch's part alone, leaving the capturing engines as they are.
    state_.deckLinkWatch().setDeckLinkChannelsConfigured(
        !ChannelSourcePlan::deckLinkChannels(capture.channelSources.get(), capture.channelCount.get()).empty());
}

// With DeckLink channels 1, 4 and 6, channel 4 gives 1 and channel 2 gives nothing. The result
// shifts when a lower DeckLink channel comes or goes, so it should not be kept across assignments.
std::optional<int> ChannelSourcesControl::recorderChannel(int channel) const
{
    const auto& capture = state_.capture();
    const auto channels = ChannelSourcePlan::deckLinkChannels(capture.channelSources.get(), capture.channelCount.get());
    const auto found = std::find(channels.begin(), channels.end(), channel);
    if (found == channels.end())
        return std::nullopt;
    return static_cast<int>(found - channels.begin());
}

} // namespace palomir
