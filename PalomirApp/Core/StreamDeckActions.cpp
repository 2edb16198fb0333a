/*
 * Turns the action name of a request into calls on the application state, through a table built
 * once in the constructor. perform() looks the name up and runs its row, which calls a control
 * directly or goes through a helper that first turns the plug-in's number into a source, channel,
 * camera or preset. A number that names nothing ends there, with no call made. The rows for
 * automatic focus and iris read the current setting as they run, and so always flip what is set at
 * that moment.
 */
#include "Core/StreamDeckActions.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/CameraDriving.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Core/StreamingControl.h"
#include "Core/SwitcherOperations.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace palomir {

namespace {

// Position n, counted from 1, in a list of `size`; none for anything else.
std::optional<std::size_t> position(std::optional<std::int64_t> number, std::size_t size)
{
    // The number is known to be at least 1 before the cast to unsigned, so a negative one cannot
    // wrap into a huge position. With a size of 4, 1 gives 0 and 4 gives 3, while 0 and 5 give
    // none; an empty list gives none for every number.
    if (!number || *number < 1 || static_cast<std::uint64_t>(*number) > size)
        return std::nullopt;
    return static_cast<std::size_t>(*number - 1);
}

// A preset the plug-in's keys offer; none otherwise.
std::optional<int> presetNumber(std::optional<std::int64_t> number)
{
    // Both limits are tested on the 64-bit value, before the cast, so a number too large for int
    // cannot turn into a valid preset.
    if (!number || *number < StreamDeckBridge::kFirstPreset || *number > StreamDeckBridge::kLastPreset)
        return std::nullopt;
    return static_cast<int>(*number);
}

} // namespace

// rows() already uses state_, so state_ must stay declared before rows_: members are initialised
// in the order of their declaration.
StreamDeckActions::StreamDeckActions(AppState& state) : state_(state), rows_(rows()) {}

void StreamDeckActions::perform(const StreamDeckProtocol::Request& request)
{
    if (!request.action)
        return;
    if (const auto row = rows_.find(*request.action); row != rows_.end())
        row->second(request);
}

std::map<std::string, StreamDeckActions::Row> StreamDeckActions::rows()
{
    using Request = StreamDeckProtocol::Request;
    // The rows refer to these controls long after this function has returned, so the controls must
    // exist when the actions are built and stay where they are for as long as the table is used.
    auto& switcher = state_.switcherOperations();
    auto& recording = state_.isoRecording();
    auto& driving = state_.cameraDriving();
    auto& cameras = state_.cameras();
    // The "status" row is empty because StreamDeckGlue answers a command with a snapshot whatever
    // its row did; the request needs a known name and nothing more.
    return {
        {"program", [this](const Request& r) { takeToProgram(r.value); }},
        {"preview", [this](const Request& r) { putOnPreview(r.value); }},
        {"cut", [&switcher](const Request&) { switcher.cutToPreview(); }},
        {"auto", [&switcher](const Request&) { switcher.autoTake(); }},
        {"ftb", [&switcher](const Request&) { switcher.toggleFadeToBlack(); }},
        {"record", [this](const Request&) { toggleRecording(); }},
        {"record-channel",
         [this, &recording](const Request& r) {
             if (auto c = channel(r.value))
                 recording.toggleRecordingChannel(*c);
         }},
        {"select-channel",
         [this, &recording](const Request& r) {
             if (auto c = channel(r.value))
                 recording.toggleRecordingSelection(*c);
         }},
        {"record-selected", [&recording](const Request&) { recording.toggleSelectedRecording(); }},
        {"stream", [this](const Request&) { state_.streamingControl().goLiveOrStop(); }},
        {"camera", [this](const Request& r) { selectCamera(r.value); }},
        {"preset",
         [&driving](const Request& r) {
             if (auto preset = presetNumber(r.value))
                 driving.recallPreset(*preset);
         }},
        {"preset-store",
         [&driving](const Request& r) {
             if (auto preset = presetNumber(r.value))
                 driving.storePreset(*preset);
         }},
        {"drive", [this](const Request& r) { drive(r.axis, r.amount); }},
        {"auto-focus", [&driving, &cameras](const Request&) { driving.setAutoFocus(!cameras.autoFocus.get()); }},
        {"auto-iris", [&driving, &cameras](const Request&) { driving.setAutoIris(!cameras.autoIris.get()); }},
        {"status", [](const Request&) {}},
        {"keyer", [this](const Request& r) { toggleKeyer(r.value); }},
        {"transition", [this](const Request& r) { setTransition(r.value); }},
        {"stop", [&driving](const Request&) { driving.stopAllMovement(); }},
    };
}

std::optional<StreamDeckActions::Source> StreamDeckActions::source(std::optional<std::int64_t> number) const
{
    // An empty optional does not equal 0, so a missing number is not taken for black; it falls
    // through to position(), which gives none.
    if (number == 0)
        return Source::black();
    const auto sources = state_.switcherOperations().switcherSources();
    if (auto at = position(number, sources.size()))
        return sources[*at];
    return std::nullopt;
}

// Below 1 there is no channel, and nothing is computed from such a number.
std::optional<int> StreamDeckActions::channel(std::optional<std::int64_t> number) const
{
    // The upper limit is tested on number - 1, the index itself. With a 32-bit int, 2147483648
    // still passes as index 2147483647, and 2147483649 is refused before the cast.
    if (!number || *number < 1 || *number - 1 > std::numeric_limits<int>::max())
        return std::nullopt;
    const int index = static_cast<int>(*number - 1);
    // The number names the channel itself, not its place among the active ones. With channels 0
    // and 2 active, 3 gives index 2, and 2 gives none.
    const auto active = state_.channelStatus().activeChannels();
    if (std::find(active.begin(), active.end(), index) == active.end())
        return std::nullopt;
    return index;
}

void StreamDeckActions::takeToProgram(std::optional<std::int64_t> number)
{
    if (auto s = source(number))
        state_.switcherOperations().hotTakeToProgram(*s);
}

void StreamDeckActions::putOnPreview(std::optional<std::int64_t> number)
{
    auto s = source(number);
    if (!s)
        return;
    // The preview is set before the state is published, so that the publication can carry the new
    // source.
    state_.switcherOperations().setPreview(*s);
    state_.atemPanelGlue().publishAtemState(false);
}

void StreamDeckActions::toggleRecording()
{
    state_.isoRecording().recordAllOrStop();
}

void StreamDeckActions::selectCamera(std::optional<std::int64_t> number)
{
    // The number is a place in the camera list as it stands now, while select() takes the camera's
    // id: 2 selects whichever camera is second.
    const auto& cameras = state_.cameras().cameras.get();
    if (auto at = position(number, cameras.size()))
        state_.cameraDriving().select(cameras[*at].id);
}

// The axis keeps the speed until a later request changes it; focus and iris move only while their
// automation is off.
void StreamDeckActions::drive(const std::optional<std::string>& axis, std::optional<double> amount)
{
    if (!axis || !amount)
        return;
    auto& driving = state_.cameraDriving();
    // Tested before the axis lookup, because it stands for all movement and not for one axis.
    if (*axis == "stop") {
        driving.stopAllMovement();
        return;
    }
    const auto named = ptzAxisNamed(*axis);
    if (!named)
        return;
    const bool lens = *named == PTZAxis::focus || *named == PTZAxis::iris;
    if ((*named == PTZAxis::focus && state_.cameras().autoFocus.get())
        || (*named == PTZAxis::iris && state_.cameras().autoIris.get()))
        return;
    // Too large an amount is limited, not refused. 0.8 drives focus at 0.45 but a non-lens axis at
    // 0.8, and -3 becomes -0.45 or -1.
    const double limit = lens ? kLensDriveLimit : kDriveLimit;
    driving.drive(*named, std::clamp(*amount, -limit, limit));
}

void StreamDeckActions::toggleKeyer(std::optional<std::int64_t> number)
{
    if (!number)
        return;
    // The number is compared with each slot's own index, not with its place in the list. A slot in
    // another role, or a number that no slot has, toggles nothing.
    const auto& mediaSlots = state_.switcher().mediaSlots.get();
    const bool overlay = std::any_of(mediaSlots.begin(), mediaSlots.end(), [&](const MediaSlot& slot) {
        return slot.index == *number && slot.role == MediaSlot::Role::overlay;
    });
    if (overlay)
        state_.switcherOperations().toggleOverlay(*number);
}

void StreamDeckActions::setTransition(std::optional<std::int64_t> seconds)
{
    // A length out of range is brought to the nearest limit: 0 gives 1, 3 stays 3 and 60 gives 5.
    // A missing number leaves the transition as it was.
    if (seconds)
        state_.switcherOperations().setTransitionSeconds(
            std::clamp(static_cast<double>(*seconds), kShortestTransition, kLongestTransition));
}

} // namespace palomir
