/*
 * Answers questions about a channel by looking up its assigned source and asking the engine that
 * captures that kind: the network hub by channel number, the capture-device hub by the source's
 * identifier, the recorder by its own channel number. Answers are read afresh on each call; only
 * the picture watch carries something from one call to the next. The no-signal answers come from
 * the set watchPictures last published, so they are as current as its last run. Audio choices
 * travel the other way: they are put into the hub or the published state first and stored from
 * there.
 */
#include "Core/ChannelStatus.h"

#include "Core/AppState.h"
#include "Core/ChannelLabels.h"
#include "Core/ChannelSourceRows.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/InputAdvice.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/NDISources.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/FlatPixelBuffer.h"

#include <QPointer>

#include <algorithm>

namespace palomir {

namespace {

constexpr const char* kCameraAudioPinsKey = "cameraAudioPins";
constexpr const char* kChannelAudioSourcesKey = "channelAudioSources";

// The kinds the network hub captures. A network kind left out here would fall through to the
// recorder in frame and to the capture-device hub in channelFault.
bool channelStatusIsNetwork(const VideoSource& source)
{
    return source.kind == VideoSource::Kind::ndi || source.kind == VideoSource::Kind::rtsp ||
           source.kind == VideoSource::Kind::httpCamera;
}

} // namespace

ChannelStatus::ChannelStatus(AppState& state) : state_(state) {}

// Points into the published map, so it must be used before channelSources is set again. Null means
// no source. The channel count is not checked here; activeChannels does that.
const VideoSource* ChannelStatus::source(int channel) const
{
    const auto& sources = state_.capture().channelSources.get();
    const auto found = sources.find(channel);
    return found == sources.end() ? nullptr : &found->second;
}

// Built anew for each call, so a label reflects the devices, cameras and assignment of that
// moment.
ChannelLabels ChannelStatus::labels() const
{
    const auto& hub = state_.cameraInputs();
    return ChannelLabels(state_.capture().devices.get(), state_.cameras().cameras.get(),
                         state_.capture().channelSources.get(), state_.switcher().mediaSlots.get(),
                         [&hub](const std::string& id) { return hub.name(id); });
}

std::vector<int> ChannelStatus::activeChannels() const
{
    std::vector<int> channels;
    const auto& sources = state_.capture().channelSources.get();
    const int count = state_.capture().channelCount.get();
    // The map is ordered by channel, so the result is ascending without a sort. With a count of 4
    // and sources on 0, 2 and 5, the result is 0 and 2.
    for (const auto& [channel, source] : sources)
        if (channel >= 0 && channel < count)
            channels.push_back(channel);
    return channels;
}

std::vector<int> ChannelStatus::availableChannels() const
{
    auto channels = activeChannels();
    const auto& shown = state_.switcher().switcherChannels.get();
    // Removal keeps the order: active channels 0, 1 and 3 with 1 already in the switcher leave 0
    // and 3.
    std::erase_if(channels, [&shown](int channel) { return std::find(shown.begin(), shown.end(), channel) != shown.end(); });
    return channels;
}

std::string ChannelStatus::sourceLabel(const VideoSource& source) const
{
    return labels().sourceLabel(source);
}

std::string ChannelStatus::sourceLabel(const ProgramCompositor::Source& source) const
{
    return labels().sourceLabel(source);
}

std::optional<Camera> ChannelStatus::camera(int channel) const
{
    const Camera* found = labels().camera(channel);
    return found ? std::optional(*found) : std::nullopt;
}

PixelBufferRef ChannelStatus::frame(int channel) const
{
    const VideoSource* assigned = source(channel);
    if (!assigned)
        return {};
    if (channelStatusIsNetwork(*assigned))
        return state_.networkInputs().frame(channel);
    if (assigned->kind == VideoSource::Kind::camera)
        return state_.cameraInputs().frame(assigned->identifier);
    // Neither hub captures this source, so it is the recorder's. The recorder numbers its channels
    // in its own way, and a channel with no number there has no picture.
    const auto recorderChannel = state_.isoRecording().recorderChannel(channel);
    if (!recorderChannel)
        return {};
    // Ownership moves along: release() lets go of the buffer without freeing it, and the adopting
    // call takes it over for the caller.
    return adoptFlatPixelBuffer(state_.recorder().previewFrame(*recorderChannel).release());
}

bool ChannelStatus::channelIsRunning(int channel) const
{
    const VideoSource* assigned = source(channel);
    if (assigned && channelStatusIsNetwork(*assigned))
        return state_.networkInputs().isRunning(channel);
    if (assigned && assigned->kind == VideoSource::Kind::camera)
        return state_.cameraInputs().isRunning(assigned->identifier);
    // DeckLink channels end here as well as channels without a source, so false on a DeckLink
    // channel does not tell that its capture stands still.
    return false;
}

PictureWatch::Reading ChannelStatus::pictureReading(int channel) const
{
    const VideoSource* assigned = source(channel);
    if (!assigned)
        return {channel};
    // The count of pictures stays unset when no engine gives one, which is different from a count
    // of 0.
    PictureWatch::Reading reading {channel, *assigned};
    if (channelStatusIsNetwork(*assigned)) {
        reading.pictures = state_.networkInputs().framesReceived(channel);
    } else if (assigned->kind == VideoSource::Kind::camera) {
        reading.pictures = state_.cameraInputs().framesDelivered(assigned->identifier);
    } else if (const auto recorderChannel = state_.isoRecording().recorderChannel(channel)) {
        // One read of the card's status gives both.
        if (const auto status = state_.recorder().liveStatus(*recorderChannel)) {
            reading.pictures = status->framesReceived;
            // Only the card can say outright that the signal is gone. For the network and
            // capture-device kinds the reading carries just the count, so a standstill has to be
            // seen from one reading to the next.
            reading.sourceSaysNoSignal = status->health == PALOMIR_HEALTH_NO_SIGNAL;
        }
    }
    return reading;
}

// The picture watch is given the readings of all active channels in one call with one time, and
// its answer replaces the published set as a whole. It compares with earlier calls, so this has to
// run regularly for a stopped picture to be noticed.
void ChannelStatus::watchPictures()
{
    std::vector<PictureWatch::Reading> readings;
    for (const int channel : activeChannels())
        readings.push_back(pictureReading(channel));
    state_.capture().noSignalChannels.set(pictureWatch_.update(readings, state_.scheduler().now()));
}

// Reads the published set instead of asking an engine, so the answer changes only when
// watchPictures runs.
bool ChannelStatus::channelHasNoSignal(int channel) const
{
    return state_.capture().noSignalChannels.get().count(channel) > 0;
}

std::optional<std::string> ChannelStatus::pictureMark(int channel) const
{
    const VideoSource* assigned = source(channel);
    if (assigned && channelStatusIsNetwork(*assigned) && state_.networkInputs().isReconnecting(channel))
        return NetworkCaptureHub::kReconnecting;
    if (channelHasNoSignal(channel))
        return kNoSignal;
    return std::nullopt;
}

bool ChannelStatus::channelStoppedWriting(int channel) const
{
    const auto& incidents = state_.preflight().incidents();
    // The stall is recognised by its identifier alone, so this lookup and the preflight's
    // incidents have to build it in the same way.
    const std::string id = RecordingPreflight::stallID(channel);
    return std::any_of(incidents.begin(), incidents.end(), [&id](const auto& incident) { return incident.id == id; });
}

bool ChannelStatus::channelSaysStopped(int channel) const
{
    return channelHasNoSignal(channel) || channelStoppedWriting(channel) || channelFault(channel).has_value();
}

// A fault wins over a lost signal. With the camera on channels 1 and 4, no signal on 1 and a fault
// on 4, the answer is the fault: lost signal is only noted until every active channel has been
// looked at. With several faults the lowest channel's is returned.
std::optional<std::string> ChannelStatus::cameraTrouble(const UUID& camera) const
{
    // Starting from the camera's own state lets a camera that feeds no channel report trouble too.
    bool noSignal = state_.cameras().camerasWithoutSignal.get().count(camera) > 0;
    for (const int channel : activeChannels()) {
        const auto behind = this->camera(channel);
        if (!behind || behind->id != camera)
            continue;
        if (auto fault = channelFault(channel))
            return fault;
        noSignal = noSignal || channelHasNoSignal(channel);
    }
    return noSignal ? std::optional<std::string>(kNoSignal) : std::nullopt;
}

std::optional<std::string> ChannelStatus::channelFormat(int channel) const
{
    const VideoSource* assigned = source(channel);
    if (assigned && channelStatusIsNetwork(*assigned))
        return state_.networkInputs().format(channel);
    if (assigned && assigned->kind == VideoSource::Kind::camera)
        return state_.cameraInputs().format(assigned->identifier);
    return std::nullopt;
}

std::optional<std::string> ChannelStatus::channelFault(int channel) const
{
    const VideoSource* assigned = source(channel);
    // DeckLink has to leave here, because whatever is not a network source further down is looked
    // up among the capture devices' errors.
    if (!assigned || assigned->kind == VideoSource::Kind::deckLink)
        return std::nullopt;
    if (channelStatusIsNetwork(*assigned)) {
        // Network errors are kept by channel, while those of capture devices below are kept by
        // device identifier.
        const auto& errors = state_.networkInputs().errors();
        const auto found = errors.find(channel);
        return found == errors.end() ? std::nullopt : std::optional(found->second);
    }
    const auto& errors = state_.cameraInputs().errors();
    const auto found = errors.find(assigned->identifier);
    return found == errors.end() ? std::nullopt : std::optional(found->second);
}

bool ChannelStatus::channelHasAudio(int channel) const
{
    const VideoSource* assigned = source(channel);
    if (assigned && channelStatusIsNetwork(*assigned))
        return state_.networkInputs().hasAudio(channel);
    if (assigned && assigned->kind == VideoSource::Kind::camera)
        return state_.cameraInputs().carriesAudio(assigned->identifier);
    return false;
}

// Reading resets the peaks, so two meters polling the same channel would each miss what the other
// has taken. Read once per update and share the result.
std::vector<float> ChannelStatus::channelAudioLevels(int channel) const
{
    const VideoSource* assigned = source(channel);
    if (assigned && channelStatusIsNetwork(*assigned))
        return state_.networkInputs().audioLevels(channel);
    if (assigned && assigned->kind == VideoSource::Kind::camera)
        return state_.cameraInputs().audioLevels(assigned->identifier);
    return {};
}

std::optional<std::string> ChannelStatus::cameraAudioPin(int channel) const
{
    const VideoSource* assigned = source(channel);
    if (!assigned || assigned->kind != VideoSource::Kind::camera)
        return std::nullopt;
    // Pins belong to the device, not to the channel: a camera moved from channel 1 to channel 3
    // keeps its pin.
    const auto& pins = state_.cameraInputs().audioPins();
    const auto found = pins.find(assigned->identifier);
    return found == pins.end() ? std::nullopt : std::optional(found->second);
}

void ChannelStatus::setCameraAudioPin(int channel, const std::optional<std::string>& name)
{
    const VideoSource* assigned = source(channel);
    if (!assigned || assigned->kind != VideoSource::Kind::camera)
        return;
    // An empty name is turned into none, so clearing a text field unpins instead of pinning an
    // input with an empty name.
    state_.cameraInputs().setAudioPin(assigned->identifier, name && !name->empty() ? name : std::nullopt);
    // Stores the hub's complete set of pins, so it has to follow the change above.
    saveCameraAudioPins();
}

void ChannelStatus::saveCameraAudioPins()
{
    state_.settings().reader.setStringLists(kCameraAudioPinsKey,
                                            ChannelSourceRows::audioPinRows(state_.cameraInputs().audioPins()));
}

void ChannelStatus::restoreCameraAudioPins()
{
    // Without the key the hub keeps the pins it has. Nothing is written back here, so rows that
    // could not be used stay in the settings until the next save.
    if (const auto rows = state_.settings().reader.stringLists(kCameraAudioPinsKey))
        state_.cameraInputs().setAudioPins(ChannelSourceRows::audioPins(*rows));
}

void ChannelStatus::setChannelAudioSources(std::map<int, std::string> sources)
{
    state_.capture().channelAudioSources.set(std::move(sources));
    // Built from the published map, since `sources` has been moved from. An entry for channel 2
    // named "Mic" becomes the row ["2", "Mic"].
    std::vector<std::vector<std::string>> rows;
    for (const auto& [channel, name] : state_.capture().channelAudioSources.get())
        rows.push_back({std::to_string(channel), name});
    state_.settings().reader.setStringLists(kChannelAudioSourcesKey, rows);
}

void ChannelStatus::restoreChannelAudioSources()
{
    // Unlike the camera pins, this goes through the setter and so writes the parsed rows back at
    // once; whatever the parsing left out is then gone from the settings too.
    if (const auto rows = state_.settings().reader.stringLists(kChannelAudioSourcesKey))
        setChannelAudioSources(SettingsReader::channelAudioSources(*rows));
}

ChannelStatus::TextBinding ChannelStatus::channelAudioBinding(int channel)
{
    // A page may hold the two functions longer than the state lives. They keep this guarded
    // pointer instead of `this`: once the state is gone, reading gives empty text and writing does
    // nothing.
    const QPointer<AppState> state(&state_);
    return {[state, channel]() -> std::string {
                if (!state)
                    return {};
                const auto& sources = state->capture().channelAudioSources.get();
                const auto found = sources.find(channel);
                return found == sources.end() ? std::string() : found->second;
            },
            [state, channel](const std::string& name) {
                if (!state)
                    return;
                // Changes one entry in a copy of the current map, read at the time of writing, so
                // choices made for other channels since the binding was created are kept.
                auto sources = state->capture().channelAudioSources.get();
                if (name.empty())
                    sources.erase(channel);
                else
                    sources[channel] = name;
                state->channelStatus().setChannelAudioSources(std::move(sources));
            }};
}

std::vector<std::string> ChannelStatus::inputAdvice() const
{
    // The facts are gathered from the watch, the hub and the NDI names at the moment of the call,
    // and the lines are made from those facts alone.
    return InputAdvice::lines(
        InputAdvice::facts(state_.deckLinkWatch(), state_.cameraInputs(), state_.environment().ndiSources.names()));
}

} // namespace palomir
