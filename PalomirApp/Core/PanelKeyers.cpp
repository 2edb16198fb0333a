/*
 * Carries out the keyer buttons of ATEM panels. Both button requests end in applyPanelKey, which
 * finds the keyer's slot, records the keyer in the switcher's panelKeyLogicalOn set, changes the
 * compositor and then publishes the new state. An overlay slot only fades its layer, while any
 * other slot replaces the programme source and remembers what to return to. That set, not the
 * picture, decides whether a keyer counts as on.
 */
#include "Core/PanelKeyers.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/SwitcherOperations.h"
#include "System/PalomirDiagnostics.h"

#include <algorithm>
#include <limits>

namespace palomir {

namespace {

bool isKeyer(int key)
{
    return key >= 1 && key <= PanelKeyers::kKeyerCount;
}

// Layers fading out keep a sliver of opacity for a frame or two; below this they count as gone.
constexpr double kVisibleOpacity = 0.001;

} // namespace

void PanelKeyers::onAirRequest(int key, bool on)
{
    if (isKeyer(key) && isPanelKeyLive(key) != on)
        applyPanelKey(key, on, false);
}

void PanelKeyers::autoRequest(int key)
{
    const auto now = state_.scheduler().now();
    // A refused press does not renew the guard, so a held button still acts from time to time: of
    // presses at 0, 300 and 650 ms, the first and third act.
    if (auto last = lastKeyerAuto_.find(key); last != lastKeyerAuto_.end() && now - last->second < kAutoGuard)
        return;
    lastKeyerAuto_[key] = now;
    if (isKeyer(key))
        applyPanelKey(key, !isPanelKeyLive(key), true);
}

void PanelKeyers::applyPanelKey(int key, bool on, bool faded)
{
    const double fade = fadeSeconds(faded);
    auto slot = mappedSlot(key);
    // Keyer 1 alone has a fallback: without a filled slot of its own it works the first overlay
    // slot.
    const bool fallback = !slot && key == 1;
    if (fallback) {
        const auto overlays = state_.switcherOperations().overlaySlots();
        if (!overlays.empty())
            slot = overlays.front();
    }
    // Returning before the set is touched keeps a keyer with nothing to show from counting as on.
    if (!slot) {
        PalomirDiagnostics::note("atem-panel KEY " + std::to_string(key)
                                     + " pressed but no non-empty media slot is mapped to it",
                                 true);
        return;
    }
    auto& keys = state_.switcher().panelKeyLogicalOn;
    if (on)
        keys.insert(key);
    else
        keys.erase(key);
    if (fallback || slot->role == MediaSlot::Role::overlay)
        state_.compositor().setOverlay(slot->index, on, fade);
    else
        switchProgrammeSlot(key, slot->index, on, faded);
    if (!fallback)
        state_.programmeAudioControl().followProgrammeChange();
    // Told last, once the keyer set and the compositor both hold the new state.
    state_.switcher().noteChange();
    state_.atemPanelGlue().publishAtemState(false);
}

bool PanelKeyers::isPanelKeyLive(int key) const
{
    // Changes as soon as the button is carried out: during a fade-out the keyer is off already, so
    // another auto turns it on again.
    return state_.switcher().panelKeyLogicalOn.contains(key);
}

std::set<int> PanelKeyers::keyersOnAir() const
{
    std::set<int> lit;
    // The set holds wider integers than the result. Without the range test, 4294967297 cast to a
    // 32-bit int would light keyer 1.
    for (std::int64_t key : state_.switcher().panelKeyLogicalOn)
        if (key >= std::numeric_limits<int>::min() && key <= std::numeric_limits<int>::max())
            lit.insert(static_cast<int>(key));
    const auto& slotList = state_.switcher().mediaSlots.get();
    const bool keyerOneMapped
        = std::any_of(slotList.begin(), slotList.end(), [](const MediaSlot& slot) { return slot.panelKey == 1; });
    const auto& layers = state_.compositor().overlayLayers();
    // The target counts as well as the opacity: a layer starting its fade-in at opacity 0 shows
    // already, and one fading out shows until it is at 0.001 or less.
    const bool overlayShows = std::any_of(layers.begin(), layers.end(), [](const auto& entry) {
        return entry.second.opacity > kVisibleOpacity || entry.second.target > 0;
    });
    if (!keyerOneMapped && overlayShows)
        lit.insert(1);
    return lit;
}

std::optional<PanelKeyers::Source> PanelKeyers::returnSource(std::int64_t key) const
{
    if (key < std::numeric_limits<int>::min() || key > std::numeric_limits<int>::max())
        return std::nullopt;
    const auto entry = panelKeyReturn_.find(static_cast<int>(key));
    return entry != panelKeyReturn_.end() ? std::optional(entry->second) : std::nullopt;
}

void PanelKeyers::setSlotPanelKey(std::optional<std::int64_t> key, std::int64_t slotIndex)
{
    // A copy of the list is edited and handed over whole. Moving keyer 1 from slot 2 to slot 5
    // clears slot 2 and sets slot 5 in the same pass, so no two slots share a keyer.
    auto slotList = state_.switcher().mediaSlots.get();
    for (MediaSlot& slot : slotList) {
        if (key && slot.panelKey == key && slot.index != slotIndex)
            slot.panelKey.reset();
        if (slot.index == slotIndex)
            slot.panelKey = key;
    }
    state_.switcherOperations().setMediaSlots(std::move(slotList));
    state_.switcher().noteChange();
    state_.atemPanelGlue().publishAtemState(true);
}

double PanelKeyers::fadeSeconds(bool faded) const
{
    // An overlay time of 0.2 s is raised to 0.4 s, 1.5 s stays, and a cut gets 0.
    return faded ? std::max(state_.switcherOperations().overlaySeconds(), kShortestFade) : 0;
}

std::optional<MediaSlot> PanelKeyers::mappedSlot(int key) const
{
    // A slot without a file is passed over, so a keyer mapped to an empty slot counts here as
    // unmapped.
    for (const MediaSlot& slot : state_.switcher().mediaSlots.get())
        if (slot.panelKey == key && slot.fileName)
            return slot;
    return std::nullopt;
}

// A slide or clip goes on programme remembering what it replaced; a programme that is a slot
// already leaves the remembered source as it was.
void PanelKeyers::switchProgrammeSlot(int key, std::int64_t slot, bool on, bool faded)
{
    state_.switcherOperations().noteProgrammeChosen();
    auto& compositor = state_.compositor();
    if (!on) {
        // A copy, so erasing the entry below does not touch it. A keyer that remembers nothing
        // returns to black.
        const Source back = returnSource(key).value_or(Source::black());
        faded ? dissolveTo(back) : cutTo(back);
        panelKeyReturn_.erase(key);
        return;
    }
    if (compositor.program.kind != Source::Kind::slot)
        panelKeyReturn_.insert_or_assign(key, compositor.program);
    state_.switcherOperations().startClipIfNeeded(Source::slot(slot));
    if (!faded) {
        cutTo(Source::slot(slot));
        return;
    }
    // Raises the compositor's own setting and leaves it raised: 0.5 s becomes 1.0 s, 2.0 s stays.
    // The dissolve back uses whatever is set by then.
    compositor.transitionSeconds = std::max(compositor.transitionSeconds, kShortestDissolve);
    dissolveTo(Source::slot(slot));
}

void PanelKeyers::dissolveTo(const Source& source)
{
    auto& compositor = state_.compositor();
    // The source must be on preview before the transition starts; whatever was on preview is
    // replaced.
    compositor.preview = source;
    compositor.startTransition();
    state_.programmeFrameLoop().noteAutoTransition();
    state_.programmeAudioControl().beginProgrammeAudioDissolve();
}

void PanelKeyers::cutTo(const Source& source)
{
    state_.compositor().program = source;
    state_.compositor().clearTransition();
}

} // namespace palomir
