/*
 * Chooses what carries the programme's sound: a named input device, or the synthetic driver with
 * the lanes of the on-air source. Setters publish a value, persist it where it has a settings key,
 * then restart the device or reroute. updateProgrammeAudioRouting is the centre: with follow mode
 * on it first matches a device to the source on air, which may change the device name, then picks
 * device or lanes from that name. isMatchingAudio_ marks name changes made by matching or
 * restoring, so they do not count as the operator's choice. The queries at the end derive notes
 * and levels from the same state.
 */
#include "Core/ProgrammeAudioControl.h"

#include "Core/AppState.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Program/ClipMix.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Support/Trace.h"

#include <QString>

#include <algorithm>
#include <limits>
#include <utility>

namespace palomir {

namespace {

using Source = ProgramCompositor::Source;

constexpr std::string_view kProgrammeAudioTraceTag = "AUDIO ";
// A pair for a device that is not listed is clamped as for a stereo device.
constexpr int kUnlistedDeviceChannels = 2;

bool sameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// Equal, containing or contained, all without regard to case.
bool namesOverlap(const std::string& deviceName, const std::string& cardName)
{
    const QString device = QString::fromStdString(deviceName);
    const QString card = QString::fromStdString(cardName);
    return device.compare(card, Qt::CaseInsensitive) == 0 || device.contains(card, Qt::CaseInsensitive) ||
           card.contains(device, Qt::CaseInsensitive);
}

// Sources whose own sound reaches the programme lanes (the capture hubs submit it there).
bool carriesLaneAudio(const VideoSource& source)
{
    // updateProgrammeAudioRouting and synthesisesWithoutDevice both decide by this, so a kind
    // added here must have its sound submitted to the lanes, or the synthetic driver would be
    // started for a lane that nothing fills.
    return source.kind == VideoSource::Kind::camera || source.kind == VideoSource::Kind::ndi ||
           source.kind == VideoSource::Kind::rtsp;
}

// A switcher index or stored channel number as an int; out-of-range values name nothing listed.
int clampedChannel(std::int64_t value)
{
    // 5000000000 becomes 2147483647 instead of wrapping to a small number that could be a real
    // channel.
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string quotedList(const std::vector<ProgramAudio::Device>& devices)
{
    std::string text = "[";
    for (std::size_t i = 0; i < devices.size(); ++i)
        text += (i > 0 ? ", \"" : "\"") + devices[i].name + "\"";
    return text + "]";
}

} // namespace

// The field is set before routing, because updateProgrammeAudioRouting reads it back to decide
// whether to match a device. Turning follow mode off leaves the current device name in place; only
// the matching stops.
void ProgrammeAudioControl::setFollowProgrammeAudio(bool follow)
{
    state_.streaming().followProgrammeAudio.set(follow);
    state_.settings().reader.setFlag(kFollowSettingsKey, follow);
    updateProgrammeAudioRouting();
}

void ProgrammeAudioControl::setProgramAudioDeviceName(const std::string& name)
{
    auto& streaming = state_.streaming();
    streaming.programAudioDeviceName.set(name);
    state_.settings().reader.setString(kDeviceSettingsKey, name);
    // A name set by hand ends follow mode, or the next cut could replace it. The new name is
    // already published and the flag goes off before the nested routing runs, so that pass cannot
    // match another device; for a non-empty name it just clears the lanes and stops the synthetic
    // driver.
    if (!isMatchingAudio_ && streaming.followProgrammeAudio.get())
        setFollowProgrammeAudio(false);
    restartProgramAudio();
}

void ProgrammeAudioControl::setProgramAudioLeftChannel(int channel)
{
    state_.streaming().programAudioLeftChannel.set(channel);
    state_.settings().reader.setInteger(kLeftChannelSettingsKey, channel);
    applyProgramAudioChannelPair();
}

void ProgrammeAudioControl::setProgramAudioRightChannel(int channel)
{
    state_.streaming().programAudioRightChannel.set(channel);
    state_.settings().reader.setInteger(kRightChannelSettingsKey, channel);
    applyProgramAudioChannelPair();
}

// The flag is handed over when a device starts, so a running one has to be restarted to take it.
// It is not written to the settings.
void ProgrammeAudioControl::setMonitorProgram(bool monitor)
{
    state_.streaming().monitorProgram.set(monitor);
    restartProgramAudio();
}

void ProgrammeAudioControl::restoreFollowMode()
{
    if (const auto follow = state_.settings().reader.flagIfPresent(kFollowSettingsKey))
        setFollowProgrammeAudio(*follow);
}

void ProgrammeAudioControl::restoreDeviceAndChannelPair()
{
    const auto& reader = state_.settings().reader;
    // The stored name goes in as a matched one; set as a hand choice it would switch off a follow
    // mode that is already on. A missing key restores the empty name, meaning no device.
    setDeviceNameWhileMatching(reader.string(kDeviceSettingsKey).value_or(""));
    if (const auto left = reader.integerIfPresent(kLeftChannelSettingsKey))
        setProgramAudioLeftChannel(clampedChannel(*left));
    if (const auto right = reader.integerIfPresent(kRightChannelSettingsKey))
        setProgramAudioRightChannel(clampedChannel(*right));
}

void ProgrammeAudioControl::setDeviceNameWhileMatching(const std::string& name)
{
    // The flag need only cover the synchronous call: both the follow-mode test and the choice of
    // how to open the device are made before the setter returns.
    isMatchingAudio_ = true;
    setProgramAudioDeviceName(name);
    isMatchingAudio_ = false;
}

void ProgrammeAudioControl::followProgrammeChange()
{
    // While the frame loop runs, the reroute waits for applyOwedRouting. Several changes before
    // that call collapse into one pass, which reads the programme as it is then.
    if (state_.programmeFrameLoop().isRunning())
        routingOwed_ = true;
    else
        updateProgrammeAudioRouting();
}

void ProgrammeAudioControl::applyOwedRouting()
{
    if (std::exchange(routingOwed_, false))
        updateProgrammeAudioRouting();
}

// Runs in three steps: end any incoming tap left by a dissolve, settle the device name when
// following, then choose the carrier. A device name wins over the lanes, which are cleared. With
// no device, a channel with lane audio gets its own lane; otherwise the synthetic driver runs only
// for a slot or an audible clip mix.
void ProgrammeAudioControl::updateProgrammeAudioRouting()
{
    ProgramAudio& audio = state_.programAudio();
    ProgramSourceAudio& lanes = state_.environment().sourceAudio;
    const Source program = state_.compositor().program;
    if (audio.incomingTapActive())
        audio.stopIncomingDeviceTap();

    if (state_.streaming().followProgrammeAudio.get()) {
        const auto device = program.kind == Source::Kind::channel ? coreAudioDevice(clampedChannel(program.index))
                                                                  : std::nullopt;
        if (device)
            applyMatchedAudio(device->name, device->id);
        else
            clearMatchedAudio();
    }

    // Read from the field rather than from the match above: matching may just have set or cleared
    // the name, and without follow mode it holds the operator's choice.
    if (!state_.streaming().programAudioDeviceName.get().empty()) {
        lanes.setSource(std::nullopt);
        audio.stopSynthetic();
        return;
    }
    const VideoSource* source = program.kind == Source::Kind::channel ? channelSource(program.index) : nullptr;
    if (source && carriesLaneAudio(*source)) {
        lanes.setSource(ProgramSourceAudio::SourceKey::channel(clampedChannel(program.index)));
        audio.startSynthetic();
        return;
    }
    lanes.setSource(std::nullopt);
    if (program.kind == Source::Kind::slot || ClipMix::shared().isAudible())
        audio.startSynthetic();
    else
        audio.stopSynthetic();
}

void ProgrammeAudioControl::beginProgrammeAudioDissolve()
{
    // A change not shown yet is settled first, or its routing would end the crossfade.
    applyOwedRouting();
    const ProgramCompositor& compositor = state_.compositor();
    // Only a dissolve towards a channel, with follow mode on, is crossfaded. In other cases
    // nothing is started here, and the sound changes with the next routing pass.
    if (!state_.streaming().followProgrammeAudio.get() || !compositor.isTransitioning() ||
        compositor.preview.kind != Source::Kind::channel)
        return;
    ProgramAudio& audio = state_.programAudio();
    ProgramSourceAudio& lanes = state_.environment().sourceAudio;
    const int incoming = clampedChannel(compositor.preview.index);
    auto key = ProgramSourceAudio::SourceKey::channel(incoming);
    if (const auto device = coreAudioDevice(incoming)) {
        audio.startIncomingDeviceTap(device->id);
        key = ProgramSourceAudio::SourceKey::incomingDevice();
    }
    // Without a device the synthetic driver carries the outgoing lane, so it sounds until the
    // crossfade has moved over.
    const Source program = compositor.program;
    if (state_.streaming().programAudioDeviceName.get().empty() && program.kind == Source::Kind::channel &&
        !coreAudioDevice(clampedChannel(program.index))) {
        lanes.setSource(ProgramSourceAudio::SourceKey::channel(clampedChannel(program.index)));
        audio.startSynthetic();
    }
    // Comes last, since the outgoing lane must be set before the fade away from it begins.
    lanes.beginCrossfade(key);
}

std::optional<ProgramAudio::Device> ProgrammeAudioControl::coreAudioDevice(int channel)
{
    // No input when last listed: look again off the main thread (a cut never waits on the sound
    // system), and follow the programme again once one shows.
    if (state_.programAudio().devices().empty())
        state_.programAudio().refreshDevicesOffMainThread([this] {
            // An empty list must not route: that could come back to coreAudioDevice, find no
            // devices and ask for another refresh, over and over.
            if (!state_.programAudio().devices().empty() && state_.streaming().followProgrammeAudio.get())
                updateProgrammeAudioRouting();
        });
    const VideoSource* source = channelSource(channel);
    if (!source)
        return std::nullopt;
    switch (source->kind) {
    case VideoSource::Kind::camera:
        return cameraAudioDevice(source->identifier);
    case VideoSource::Kind::deckLink:
        return cardAudioDevice(source->deckLinkDevice);
    case VideoSource::Kind::ndi:
    case VideoSource::Kind::rtsp:
    case VideoSource::Kind::httpCamera:
        break;
    }
    return std::nullopt;
}

// The input named like the audio device the hub paired with the camera's open capture.
std::optional<ProgramAudio::Device> ProgrammeAudioControl::cameraAudioDevice(const std::string& cameraID)
{
    const auto audioName = state_.cameraInputs().audioName(cameraID);
    if (!audioName)
        return std::nullopt;
    for (const auto& device : state_.programAudio().devices())
        if (sameNameIgnoringCase(device.name, *audioName))
            return device;
    return std::nullopt;
}

// Cards with one display name are told apart by order: the k-th input of that name takes the k-th
// input device whose name overlaps it.
std::optional<ProgramAudio::Device> ProgrammeAudioControl::cardAudioDevice(std::uint32_t deckLinkDevice)
{
    const auto& cards = state_.capture().devices.get();
    const auto card = std::find_if(cards.begin(), cards.end(),
                                   [&](const RecorderEngine::Device& device) { return device.id == deckLinkDevice; });
    if (card == cards.end())
        return std::nullopt;
    // Example: cards 4 and 9 are both called "Card". For 9 the loop passes 4 first, so position is
    // 1 and the second overlapping input is chosen. Cards of another name do not advance position.
    std::size_t occurrence = 0;
    std::size_t position = 0;
    for (const auto& sibling : cards) {
        if (sibling.displayName != card->displayName)
            continue;
        if (sibling.id == card->id) {
            occurrence = position;
            break;
        }
        ++position;
    }
    std::vector<ProgramAudio::Device> candidates;
    for (const auto& device : state_.programAudio().devices())
        if (namesOverlap(device.name, card->displayName))
            candidates.push_back(device);
    std::optional<ProgramAudio::Device> chosen;
    // With fewer inputs than cards of the name, the first candidate is used rather than none:
    // occurrence 1 with one candidate gives index 0.
    if (occurrence < candidates.size())
        chosen = candidates[occurrence];
    else if (!candidates.empty())
        chosen = candidates.front();
    if (Trace::enabled())
        Trace::line(kProgrammeAudioTraceTag, "match programme=" + card->displayName +
                                                 " occurrence=" + std::to_string(occurrence) +
                                                 " candidates=" + quotedList(candidates) +
                                                 " chose=" + (chosen ? chosen->name : "none"));
    return chosen;
}

void ProgrammeAudioControl::applyMatchedAudio(const std::string& name, std::uint32_t deviceID)
{
    ProgramAudio& audio = state_.programAudio();
    const bool sameName = state_.streaming().programAudioDeviceName.get() == name;
    // Also while the device of that name is still being opened: starting again would only delay it.
    if (sameName && (audio.currentDeviceID() == deviceID || audio.opening()))
        return;
    isMatchingAudio_ = true;
    // Another device of the same name: the restart alone would keep the one running.
    if (sameName)
        audio.stop();
    // A matched name is stored like a chosen one, so it is also what restoreDeviceAndChannelPair
    // reads back.
    setProgramAudioDeviceName(name);
    isMatchingAudio_ = false;
}

void ProgrammeAudioControl::clearMatchedAudio()
{
    // With follow mode off the name is the operator's and stays.
    const auto& streaming = state_.streaming();
    if (streaming.programAudioDeviceName.get().empty() || !streaming.followProgrammeAudio.get())
        return;
    setDeviceNameWhileMatching("");
    state_.programAudio().stop();
}

void ProgrammeAudioControl::restartProgramAudio()
{
    ProgramAudio& audio = state_.programAudio();
    audio.stop();
    const std::string& name = state_.streaming().programAudioDeviceName.get();
    // An empty name ends here, with the lanes and the synthetic driver left to
    // updateProgrammeAudioRouting.
    if (name.empty())
        return;
    audio.stopSynthetic();
    state_.environment().sourceAudio.setSource(std::nullopt);
    // A device matched to the camera on air changes at a cut, while the programme runs: it is
    // listed and opened on the engine's device thread. A device chosen by hand shows its outcome
    // at once.
    if (isMatchingAudio_) {
        // The pair is applied from the callback because clamping needs the device's channel count,
        // which comes from the device list.
        audio.startNamed(name, state_.streaming().monitorProgram.get(), [this] { applyProgramAudioChannelPair(); });
        return;
    }
    audio.refreshDevices();
    const auto& devices = audio.devices();
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const ProgramAudio::Device& listed) { return listed.name == name; });
    if (device == devices.end())
        return;
    audio.start(*device, state_.streaming().monitorProgram.get());
    applyProgramAudioChannelPair();
}

// The operator's pair stays stored as chosen; the sink gets it clamped to the device's channels.
void ProgrammeAudioControl::applyProgramAudioChannelPair()
{
    const auto& streaming = state_.streaming();
    const auto& devices = state_.programAudio().devices();
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const ProgramAudio::Device& listed) {
        return listed.name == streaming.programAudioDeviceName.get();
    });
    // A stored pair of 0 and 5 on a stereo device gives last 1 and channels 0 and 1. A device
    // reporting no channels gives last 0, which keeps the clamp's bounds in order.
    const int channels = device == devices.end() ? kUnlistedDeviceChannels : device->inputChannels;
    const int last = std::max(channels - 1, 0);
    state_.programAudio().sink().setChannels(std::clamp(streaming.programAudioLeftChannel.get(), 0, last),
                                             std::clamp(streaming.programAudioRightChannel.get(), 0, last));
}

// Answers from the settings and the programme, not from what is running, so it can be true while a
// reroute is still owed.
bool ProgrammeAudioControl::willSynthesiseProgrammeAudio() const
{
    const auto& streaming = state_.streaming();
    return streaming.followProgrammeAudio.get() && streaming.programAudioDeviceName.get().empty()
        && synthesisesWithoutDevice();
}

// Mirrors the device-less half of updateProgrammeAudioRouting; the two must change together, or
// the notes would disagree with what is driven.
bool ProgrammeAudioControl::synthesisesWithoutDevice() const
{
    const Source program = state_.compositor().program;
    if (program.kind == Source::Kind::slot)
        return true;
    const VideoSource* source = program.kind == Source::Kind::channel ? channelSource(program.index) : nullptr;
    return (source && carriesLaneAudio(*source)) || ClipMix::shared().isAudible();
}

// A device name counts as sound even before that device runs; encodesProgrammeSound asks what is
// running.
bool ProgrammeAudioControl::programHasNoEncodableAudio() const
{
    return state_.streaming().programAudioDeviceName.get().empty() && !state_.programAudio().syntheticRunning() &&
           !willSynthesiseProgrammeAudio();
}

std::optional<std::string> ProgrammeAudioControl::programProgrammeAudioNote() const
{
    const auto& streaming = state_.streaming();
    const bool deviceChosen = !streaming.programAudioDeviceName.get().empty();
    // Without follow mode the synthetic driver still carries a sounding on-air source's own lane.
    if (!streaming.followProgrammeAudio.get())
        return deviceChosen || state_.programAudio().syntheticRunning() ? std::nullopt
                                                                        : std::optional<std::string>(kNoSourceNote);
    if (deviceChosen || willSynthesiseProgrammeAudio())
        return std::nullopt;
    const Source program = state_.compositor().program;
    const VideoSource* source = program.kind == Source::Kind::channel ? channelSource(program.index) : nullptr;
    // A slot, or a channel with no source assigned, gets no note.
    if (!source)
        return std::nullopt;
    switch (source->kind) {
    case VideoSource::Kind::deckLink:
        return kCardNotFoundNote;
    case VideoSource::Kind::camera:
        return kSilentCameraNote;
    case VideoSource::Kind::httpCamera:
        return kHTTPCameraNote;
    case VideoSource::Kind::ndi:
    case VideoSource::Kind::rtsp:
        break;
    }
    return std::nullopt;
}

bool ProgrammeAudioControl::encodesProgrammeSound() const
{
    const ProgramAudio& audio = state_.programAudio();
    return audio.running() || audio.syntheticRunning();
}

// An input's own levels while nothing is encoded would show sound that the stream and the
// programme recording do not carry.
std::vector<float> ProgrammeAudioControl::programLevels() const
{
    return encodesProgrammeSound() ? state_.programAudio().levels() : std::vector<float> {};
}

const VideoSource* ProgrammeAudioControl::channelSource(std::int64_t channel) const
{
    // The range test comes before the narrowing cast, so a large index cannot wrap onto a real
    // channel. The result points into the published map: use it at once, and do not keep it across
    // a change to the channel sources.
    if (channel < 0 || channel > std::numeric_limits<int>::max())
        return nullptr;
    const auto& sources = state_.capture().channelSources.get();
    const auto found = sources.find(static_cast<int>(channel));
    return found == sources.end() ? nullptr : &found->second;
}

} // namespace palomir
