/*
 * Carries out the switcher's actions: what is on programme and preview, the media slots with their
 * slides and clips, and the overlays. A take notes that a source was chosen, starts the incoming
 * clip, changes the compositor, brings the audio along and then announces the change. Slot edits
 * are made on a copy of the list, which is published and then saved in the background. File copies
 * and slide decodes also run in the background; slideCopied and slideDecoded take their results
 * and first check that the slot or version asked for still applies.
 */
#include "Core/SwitcherOperations.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Engines/Program/ClipMix.h"
#include "Models/MediaSlotStore.h"
#include "Render/SlideDecoder.h"
#include "Scheduling/BackgroundWork.h"

#include <QPointer>

#include <algorithm>
#include <limits>
#include <system_error>

namespace palomir {

namespace {

bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

SwitcherOperations::SwitcherOperations(AppState& state)
    : state_(state),
      slotListSave_("slot-list-writer", &state, [this](const std::string& error) {
          // Failed list saves reach the operator here. The start-up save catches filesystem errors
          // inside its own job, so those do not arrive.
          state_.settings().raiseErrorAlert(error);
      })
{
}

// The list is saved back at once, before the show begins. A failure raises no alert at start-up: the operator's next change
// saves again and reports it then.
void SwitcherOperations::loadMediaSlots()
{
    state_.switcher().mediaSlots.set(state_.slideStore().load());
    // The job holds its own copy of the list, so later edits cannot change what is being written.
    // The store is held by reference and must outlive the job.
    slotListSave_.save([&store = state_.slideStore(), list = state_.switcher().mediaSlots.get()] {
        try {
            store.save(list);
        } catch (const std::filesystem::filesystem_error&) {
        }
    });
    for (const MediaSlot& slot : state_.switcher().mediaSlots.get())
        if (slot.role == MediaSlot::Role::video && slot.fileName)
            loadClip(slot.index);
}

void SwitcherOperations::restoreSwitcherChannels()
{
    // Stored values are 64-bit; one that does not fit an int is dropped rather than narrowed into
    // another channel's number. With nothing stored, an empty list is set and written back, which
    // leaves the first choice to seed.
    std::vector<int> channels;
    if (auto stored = state_.settings().reader.integerList(kChannelsSettingsKey))
        for (std::int64_t channel : *stored)
            if (channel >= std::numeric_limits<int>::min() && channel <= std::numeric_limits<int>::max())
                channels.push_back(static_cast<int>(channel));
    setSwitcherChannels(std::move(channels));
}

// The compositor asks for a clip's picture on the main thread; once the state is gone it gets none.
void SwitcherOperations::installSlotFrameProvider()
{
    state_.compositor().slotFrames = [state = QPointer<AppState>(&state_)](std::int64_t index) -> PixelBufferRef {
        if (!state)
            return {};
        const auto& clips = state->switcher().clips.get();
        // Clips are keyed by int, so the range is checked before the cast: 4294967297 would
        // otherwise turn into 1 and show another slot's clip.
        const auto clip = index >= std::numeric_limits<int>::min() && index <= std::numeric_limits<int>::max()
                              ? clips.find(static_cast<int>(index))
                              : clips.end();
        if (clip == clips.end() || !clip->second->current())
            return {};
        return clip->second->current()->buffer;
    };
}

std::vector<SwitcherOperations::Source> SwitcherOperations::switcherSources() const
{
    // Keeps the operator's order and ends with Black: with 3, 1, 2 offered and only 1 and 3
    // active, the result is 3, 1, Black. An inactive channel is skipped here but stays in the
    // stored list.
    const auto active = state_.channelStatus().activeChannels();
    std::vector<Source> sources;
    for (int channel : state_.switcher().switcherChannels.get())
        if (contains(active, channel))
            sources.push_back(Source::channel(channel));
    sources.push_back(Source::black());
    return sources;
}

void SwitcherOperations::addSwitcherChannel(int channel)
{
    auto channels = state_.switcher().switcherChannels.get();
    // A channel already offered ends the call here, so nothing is saved and the panels are not
    // told.
    if (contains(channels, channel))
        return;
    channels.push_back(channel);
    setSwitcherChannels(std::move(channels));
    state_.atemPanelGlue().publishAtemState(true);
}

void SwitcherOperations::setMainChannel(int channel)
{
    // Moves the channel to the front, adding it if absent, and keeps the rest in order: 1, 2, 3
    // with 3 as main becomes 3, 1, 2. The front counts because seed puts the first active channel
    // on programme.
    std::vector<int> channels {channel};
    for (int entry : state_.switcher().switcherChannels.get())
        if (entry != channel)
            channels.push_back(entry);
    setSwitcherChannels(std::move(channels));
    notify();
    state_.atemPanelGlue().publishAtemState(true);
}

void SwitcherOperations::removeSwitcherChannel(int channel)
{
    auto channels = state_.switcher().switcherChannels.get();
    std::erase(channels, channel);
    setSwitcherChannels(std::move(channels));
    auto& compositor = state_.compositor();
    // A bus still showing the removed channel falls to Black. programmeChosen is left as it was,
    // so while no source has been chosen a later seed may fill the bus again.
    if (compositor.program == Source::channel(channel)) {
        compositor.program = Source::black();
        clearTransition();
    }
    if (compositor.preview == Source::channel(channel))
        compositor.preview = Source::black();
    notify();
    state_.atemPanelGlue().publishAtemState(true);
}

void SwitcherOperations::seedSwitcherIfNeeded()
{
    // Connected ATEM panels count as carrying the programme here, so the buses are not changed
    // under them.
    seed(true);
}

void SwitcherOperations::seedForFirstAtemPanel()
{
    // Leaves connected panels out of the test, so the buses can be filled while one is connected;
    // being on air still prevents it.
    seed(false);
}

void SwitcherOperations::noteProgrammeChosen()
{
    state_.switcher().programmeChosen = true;
}

// The preview prefers another switcher channel the capture-card recorder reports, matched the way
// programme recording and go-live match a channel; else it shows the programme's channel too.
void SwitcherOperations::seed(bool panelsCarry)
{
    const auto active = state_.channelStatus().activeChannels();
    if (state_.switcher().switcherChannels.get().empty() && !active.empty())
        setSwitcherChannels({active.front()});
    // Read after the step above, so that a channel just put into the empty list is found.
    const auto& channels = state_.switcher().switcherChannels.get();
    const auto first = std::find_if(channels.begin(), channels.end(), [&](int c) { return contains(active, c); });
    // Each bus is filled only if it is Black. With 2 and 5 offered, both active and both buses
    // Black, programme gets 2, and preview gets 5 if the recorder reports it, else 2 as well.
    if (first != channels.end() && !state_.switcher().programmeChosen && !programmeCarried(panelsCarry)) {
        const int c = *first;
        auto& compositor = state_.compositor();
        if (compositor.program == Source::black()) {
            compositor.program = Source::channel(c);
            clearTransition();
        }
        if (compositor.preview == Source::black()) {
            const auto other = std::find_if(channels.begin(), channels.end(), [&](int v) {
                return v != c && state_.isoRecording().deckLinkSnapshot(v).has_value();
            });
            compositor.preview = Source::channel(other != channels.end() ? *other : c);
        }
    }
    // Runs even when no bus was changed.
    state_.programmeAudioControl().updateProgrammeAudioRouting();
    state_.atemPanelGlue().publishAtemState(true);
}

bool SwitcherOperations::programmeCarried(bool panelsCarry) const
{
    return state_.programmeFrameLoop().isOnAir()
        || (panelsCarry && state_.surfaces().atemPanelStatus.get().connectedPanels > 0);
}

void SwitcherOperations::cutToPreview()
{
    noteProgrammeChosen();
    auto& compositor = state_.compositor();
    // Must come before the swap, after which preview names the outgoing source and the wrong clip
    // would be started.
    startClipIfNeeded(compositor.preview);
    // The outgoing source lands on preview, so a second cut brings it back.
    std::swap(compositor.program, compositor.preview);
    clearTransition();
    state_.programmeAudioControl().followProgrammeChange();
    notify();
    state_.atemPanelGlue().publishAtemState(false);
}

void SwitcherOperations::autoTake()
{
    noteProgrammeChosen();
    auto& compositor = state_.compositor();
    startClipIfNeeded(compositor.preview);
    // Unlike a cut, there is no swap here: the compositor's transition takes over, and the audio
    // dissolve is begun in the same call so that sound and picture start together.
    compositor.startTransition();
    state_.programmeAudioControl().beginProgrammeAudioDissolve();
    state_.programmeFrameLoop().noteAutoTransition();
    notify();
    state_.atemPanelGlue().publishAtemState(false);
}

void SwitcherOperations::hotTakeToProgram(const Source& source)
{
    noteProgrammeChosen();
    auto& compositor = state_.compositor();
    // A repeat still counts as a choice, which keeps seeding away, but leaves the clip, any
    // transition and the audio untouched.
    if (compositor.program == source)
        return;
    startClipIfNeeded(source);
    // Preview is not changed: unlike in a cut, the replaced source does not move there.
    compositor.program = source;
    clearTransition();
    state_.programmeAudioControl().followProgrammeChange();
    notify();
}

void SwitcherOperations::setPreview(const Source& source)
{
    noteProgrammeChosen();
    // A clip put on preview is not started here; the takes start it on its way to programme.
    state_.compositor().preview = source;
    notify();
}

void SwitcherOperations::toggleFadeToBlack()
{
    auto& compositor = state_.compositor();
    // Both buses keep their sources, so switching the flag off returns to the same programme. It
    // is not a choice of source, so seeding stays possible.
    compositor.ftbActive = !compositor.ftbActive;
    state_.programmeAudioControl().followProgrammeChange();
    notify();
}

double SwitcherOperations::transitionSeconds() const
{
    return state_.compositor().transitionSeconds;
}

void SwitcherOperations::setTransitionSeconds(double seconds)
{
    state_.compositor().transitionSeconds = seconds;
    notify();
}

void SwitcherOperations::addMediaSlot()
{
    auto slotList = state_.switcher().mediaSlots.get();
    // One above the highest index in use, starting from 1: slots 1 and 4 give 5, and an empty list
    // gives 1. Gaps are not filled, but an index can come back: with slots 1 and 2, removing 2
    // makes the next new slot 2 again.
    std::int64_t index = 1;
    for (const MediaSlot& slot : slotList)
        index = std::max(index, slot.index + 1);
    slotList.emplace_back(index, UUID::random(), "", std::nullopt, MediaSlot::Role::fullScreen, std::nullopt);
    setMediaSlots(std::move(slotList));
}

// The slot's clip goes too: a later slot may take the same index, and must not inherit its
// picture and sound.
void SwitcherOperations::removeMediaSlot(std::int64_t index)
{
    const auto removed = slot(index);
    if (!removed)
        return;
    // The job takes its own copies of store and slot, because the slot leaves the list below while
    // the job may still be waiting.
    slotFiles_.post([store = state_.slideStore(), removed = *removed] { store.removeImage(removed); });
    if (overlayIsUp(index))
        takeOverlayDown(index);
    auto& compositor = state_.compositor();
    if (compositor.program == Source::slot(index)) {
        compositor.program = Source::black();
        clearTransition();
    }
    if (compositor.preview == Source::slot(index))
        compositor.preview = Source::black();
    auto slotList = state_.switcher().mediaSlots.get();
    std::erase_if(slotList, [index](const MediaSlot& entry) { return entry.index == index; });
    setMediaSlots(std::move(slotList));
    forgetSlidePicture(index);
    // With the slot out of the list this loads nothing: it pauses the old clip, takes its sound
    // out of the mix and drops it. Before setMediaSlots it would still find the slot and could
    // load the clip anew.
    loadClip(index);
    notify();
}

void SwitcherOperations::setSlide(const std::filesystem::path& file, std::int64_t index)
{
    const auto target = slot(index);
    auto& loading = state_.switcher().loadingSlots;
    // The loading mark allows one copy per slot at a time; a second file is ignored until
    // slideCopied clears the mark.
    if (!target || loading.get().contains(index))
        return;
    loading.modify([index](auto& indices) { indices.insert(index); });
    BackgroundWork::run(
        slotFiles_, &state_,
        [store = state_.slideStore(), file, slot = *target] {
            try {
                return SlideCopy {store.store(file, slot), {}};
            } catch (const std::filesystem::filesystem_error& error) {
                // A filesystem error travels back as a value, so slideCopied runs then too and can
                // clear the mark.
                return SlideCopy {std::nullopt, error.what()};
            }
        },
        [this, file, index](const SlideCopy& copy) { slideCopied(file, index, copy); });
}

void SwitcherOperations::slideCopied(const std::filesystem::path& file, std::int64_t index, const SlideCopy& copy)
{
    // Cleared ahead of the early returns; a mark left behind would make setSlide refuse this slot
    // from then on.
    state_.switcher().loadingSlots.modify([index](auto& indices) { indices.erase(index); });
    if (!copy.fileName) {
        state_.settings().raiseErrorAlert(copy.error);
        return;
    }
    const auto target = slot(index);
    // Removed while its file was copied: the copy goes too.
    if (!target) {
        slotFiles_.post([file = state_.slideStore().directory() / *copy.fileName] {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        });
        return;
    }
    changeSlot(index, [&](MediaSlot& entry) { entry.fileName = copy.fileName; });
    // Only a slot named exactly "Slide" and its index takes the file's name: "Slide 3" at index 3
    // becomes "logo" for logo.png. Any other name is kept.
    if (target->name == "Slide " + std::to_string(index))
        changeSlot(index, [&](MediaSlot& entry) { entry.name = file.stem().string(); });
    // The cache compares paths only, so a new file under the old name would otherwise keep showing
    // the old picture.
    forgetSlidePicture(index);
    loadClip(index);
}

void SwitcherOperations::setSlideRole(MediaSlot::Role role, std::int64_t index)
{
    if (!slot(index))
        return;
    // The role changes first because loadClip reads it from the list: it makes a clip if the slot
    // is now a video with a file, and drops the clip if not.
    changeSlot(index, [role](MediaSlot& entry) { entry.role = role; });
    if (role != MediaSlot::Role::overlay && overlayIsUp(index))
        takeOverlayDown(index);
    loadClip(index);
    notify();
}

// Decoded once per file the slot names: every change the application makes to a slot's file
// forgets its picture (forgetSlidePicture), so a refresh asks nothing of the disk.
PixelBufferRef SwitcherOperations::slideImage(std::int64_t index)
{
    const auto target = slot(index);
    if (!target || !target->fileName)
        return {};
    const auto file = state_.slideStore().directory() / *target->fileName;
    CachedSlide& cached = slideImageCache_[index];
    // While a decode runs, the caller gets the picture the entry still holds, or none, and no
    // second decode is started.
    if (cached.file == file && (cached.decoded || cached.decoding))
        return cached.picture;
    cached.file = file;
    cached.decoding = true;
    cached.decoded = false;
    // The counter is shared by all slots and outlives the entries. Numbers kept in the entry would
    // start again after forgetSlidePicture erases it, and an old decode could then pass for the
    // new one.
    cached.version = ++slideVersions_;
    BackgroundWork::run(
        &state_, [file] { return SlideDecoder::decodeFile(file); },
        [this, index, version = cached.version](PixelBufferRef picture) {
            slideDecoded(index, version, std::move(picture));
        });
    return cached.picture;
}

// Taken only for the version last asked for: a decode overtaken by a newer file is dropped. An
// unreadable version keeps no picture and is not decoded again until its file changes.
void SwitcherOperations::slideDecoded(std::int64_t index, std::uint64_t version, PixelBufferRef picture)
{
    auto cached = slideImageCache_.find(index);
    if (cached == slideImageCache_.end() || !cached->second.decoding || cached->second.version != version)
        return;
    cached->second.decoding = false;
    cached->second.decoded = true;
    // With no picture before and none now there is nothing to redraw. An empty result that
    // replaces an earlier picture goes on, so the old one disappears.
    if (!picture && !cached->second.picture)
        return;
    cached->second.picture = std::move(picture);
    notify();
}

std::vector<MediaSlot> SwitcherOperations::overlaySlots() const
{
    std::vector<MediaSlot> overlays;
    for (const MediaSlot& slot : state_.switcher().mediaSlots.get())
        if (slot.role == MediaSlot::Role::overlay && slot.fileName)
            overlays.push_back(slot);
    return overlays;
}

void SwitcherOperations::toggleOverlay(std::int64_t index)
{
    const bool up = overlayIsUp(index);
    auto& compositor = state_.compositor();
    compositor.setOverlay(index, !up, compositor.overlaySeconds);
    // The key's held state is brought in line with the overlay before publishAtemState is called.
    if (const auto target = slot(index); target && target->panelKey) {
        auto& keys = state_.switcher().panelKeyLogicalOn;
        if (up)
            keys.erase(*target->panelKey);
        else
            keys.insert(*target->panelKey);
    }
    notify();
    state_.atemPanelGlue().publishAtemState(false);
}

double SwitcherOperations::overlaySeconds() const
{
    // Zero in the compositor means cut mode, so the time to show then comes from
    // storedOverlaySeconds_.
    const double seconds = state_.compositor().overlaySeconds;
    return seconds > 0 ? seconds : storedOverlaySeconds_;
}

// In cut mode only the operator's value changes; leaving cut mode uses it.
void SwitcherOperations::setOverlaySeconds(double seconds)
{
    storedOverlaySeconds_ = seconds;
    if (state_.compositor().overlaySeconds > 0)
        state_.compositor().overlaySeconds = seconds;
    notify();
}

bool SwitcherOperations::overlayIsCut() const
{
    return state_.compositor().overlaySeconds < kOverlayCutBelow;
}

void SwitcherOperations::setOverlayIsCut(bool cut)
{
    // Leaving cut mode raises a stored time below kShortestOverlayFade to that value;
    // storedOverlaySeconds_ itself is not changed.
    state_.compositor().overlaySeconds = cut ? 0 : std::max(storedOverlaySeconds_, kShortestOverlayFade);
    notify();
}

void SwitcherOperations::loadClip(std::int64_t index)
{
    // Works on a copy of the map and publishes it once at the end. The slot is read from the
    // published list, so callers change the list before calling.
    auto clips = state_.switcher().clips.get();
    const int key = static_cast<int>(index);
    if (auto current = clips.find(key); current != clips.end()) {
        // Clips are shared, so dropping this one from the map would not stop it while something
        // else still holds it.
        current->second->pause();
        current->second->cueToStart();
    }
    ClipMix::shared().remove(key);
    const auto target = slot(index);
    if (target && target->role == MediaSlot::Role::video && target->fileName) {
        auto clip = std::make_shared<VideoClip>((state_.slideStore().directory() / *target->fileName).string(),
                                                state_.scheduler());
        ClipMix::shared().add(key, clip->audio());
        clips[key] = std::move(clip);
    } else {
        clips.erase(key);
    }
    state_.switcher().clips.set(std::move(clips));
}

void SwitcherOperations::playClipToAir(std::int64_t index, bool fade)
{
    const auto& clips = state_.switcher().clips.get();
    const auto clip = clips.find(static_cast<int>(index));
    // Checked before anything is touched: a missing or unready clip leaves both buses, and whether
    // a source was chosen, as they were.
    if (clip == clips.end() || !clip->second->isReady())
        return;
    noteProgrammeChosen();
    auto& compositor = state_.compositor();
    // The clip passes through preview and replaces what was there. With channel 1 on programme and
    // 2 on preview, cutting to slot 5 leaves slot 5 on programme and 1 on preview; 2 is on
    // neither.
    compositor.preview = Source::slot(index);
    clip->second->play();
    if (fade) {
        compositor.startTransition();
        state_.programmeAudioControl().beginProgrammeAudioDissolve();
    } else {
        std::swap(compositor.program, compositor.preview);
        clearTransition();
        state_.programmeAudioControl().followProgrammeChange();
    }
    notify();
}

void SwitcherOperations::takeClipOffAir(std::int64_t index, bool fade)
{
    auto& compositor = state_.compositor();
    if (compositor.program != Source::slot(index))
        return;
    noteProgrammeChosen();
    if (fade) {
        compositor.startTransition();
        state_.programmeAudioControl().beginProgrammeAudioDissolve();
        // The clip is still part of the picture during the dissolve, so stopping it is left to the
        // frame loop.
        state_.programmeFrameLoop().stopClipAfterDissolve(static_cast<int>(index));
    } else {
        compositor.program = compositor.preview;
        // Programme is known to hold this slot, so the two assignments amount to a swap. The clip,
        // now off programme, is paused and cued at once, ready to be taken again from preview.
        compositor.preview = Source::slot(index);
        clearTransition();
        const auto& clips = state_.switcher().clips.get();
        if (auto clip = clips.find(static_cast<int>(index)); clip != clips.end()) {
            clip->second->pause();
            clip->second->cueToStart();
        }
        state_.programmeAudioControl().followProgrammeChange();
    }
    notify();
}

void SwitcherOperations::setSwitcherChannels(std::vector<int> channels)
{
    // Written before the list is moved into the published field, since its contents cannot be
    // relied on after the move.
    state_.settings().reader.setIntegerList(kChannelsSettingsKey,
                                            std::vector<std::int64_t>(channels.begin(), channels.end()));
    state_.switcher().switcherChannels.set(std::move(channels));
}

void SwitcherOperations::setMediaSlots(std::vector<MediaSlot> slotList)
{
    state_.switcher().mediaSlots.set(std::move(slotList));
    saveMediaSlots();
}

// Off the main thread. A list that cannot be written stays as set in memory; the operator hears
// why as soon as the write fails rather than finding the change gone at the next launch.
void SwitcherOperations::saveMediaSlots()
{
    slotListSave_.save(
        [&store = state_.slideStore(), list = state_.switcher().mediaSlots.get()] { store.save(list); });
}

std::optional<MediaSlot> SwitcherOperations::slot(std::int64_t index) const
{
    for (const MediaSlot& entry : state_.switcher().mediaSlots.get())
        if (entry.index == index)
            return entry;
    return std::nullopt;
}

void SwitcherOperations::changeSlot(std::int64_t index, const std::function<void(MediaSlot&)>& change)
{
    auto slotList = state_.switcher().mediaSlots.get();
    for (MediaSlot& entry : slotList)
        if (entry.index == index)
            change(entry);
    // Publishes and saves on every call, even if no slot has the index; slideCopied can therefore
    // ask for two saves in a row.
    setMediaSlots(std::move(slotList));
}

void SwitcherOperations::startClipIfNeeded(const Source& source)
{
    if (source.kind != Source::Kind::slot)
        return;
    const auto& clips = state_.switcher().clips.get();
    const auto clip = clips.find(static_cast<int>(source.index));
    // A slot without a clip, a clip not yet ready and one already playing are left alone, and the
    // caller's take goes ahead regardless.
    if (clip != clips.end() && clip->second->isReady() && clip->second->transport() != VideoClip::Transport::playing)
        clip->second->play();
}

void SwitcherOperations::clearTransition()
{
    state_.compositor().clearTransition();
}

bool SwitcherOperations::overlayIsUp(std::int64_t index) const
{
    const auto& layers = state_.compositor().overlayLayers();
    const auto layer = layers.find(index);
    // Judged by the layer's target, so an overlay on its way out already counts as down and a
    // toggle brings it up again.
    return layer != layers.end() && layer->second.target > 0;
}

void SwitcherOperations::takeOverlayDown(std::int64_t index)
{
    // Zero seconds rather than the operator's fade time, because the slot is being removed or is
    // no longer an overlay.
    state_.compositor().setOverlay(index, false, 0);
}

void SwitcherOperations::forgetSlidePicture(std::int64_t index)
{
    // Erasing the entry also disowns a decode still running: its version matches nothing when it
    // returns. The compositor keeps a slide cache of its own, which has to go as well.
    slideImageCache_.erase(index);
    state_.compositor().invalidateSlideCache();
}

void SwitcherOperations::notify()
{
    // Reports changes made in the compositor as the switcher facet's own, for those who follow
    // that facet.
    state_.switcher().noteChange();
}

} // namespace palomir
