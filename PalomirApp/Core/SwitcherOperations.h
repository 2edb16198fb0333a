#pragma once

#include "Scheduling/LatestSave.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Models/MediaSlot.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Support/SerialExecutor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

class AppState;

// The switcher as the state runs it: the capture channels offered as sources, what programme and
// preview show (cut, auto take, hot take, seeding, removal), the media slots with their files,
// pictures and roles, the overlays and their fade time, and the clips that play to air. The
// compositor draws; this decides what it shows. Every operation ends by pointing the programme
// sound at the new programme and, where a panel watches, publishing the switcher's state. Main
// thread only; owned by the state.
class SwitcherOperations {
public:
    using Source = ProgramCompositor::Source;

    // The settings key of the switcher channel list.
    static constexpr const char* kChannelsSettingsKey = "switcherChannels";
    // The shortest overlay fade when leaving cut mode, seconds.
    static constexpr double kShortestOverlayFade = 0.1;
    // Overlays switch without fading while the compositor's overlay time is below this, seconds.
    static constexpr double kOverlayCutBelow = 0.5;

    explicit SwitcherOperations(AppState& state);
    SwitcherOperations(const SwitcherOperations&) = delete;
    SwitcherOperations& operator=(const SwitcherOperations&) = delete;

    // At start-up: the stored media slots (saved back at once) with their clips, the stored
    // switcher channels, and the compositor's slot pictures from the loaded clips.
    void loadMediaSlots();
    // Waits until every slot list saved so far is in the file. Blocks: never on the main thread of
    // a show.
    void waitForSaves() { slotListSave_.flush(); }
    void restoreSwitcherChannels();
    void installSlotFrameProvider();

    // The source buttons: each switcher channel that has a source, in list order, then black.
    std::vector<Source> switcherSources() const;
    void addSwitcherChannel(int channel);
    // Moves a channel to the front.
    void setMainChannel(int channel);
    // Programme or preview on the channel go to black.
    void removeSwitcherChannel(int channel);
    // Fills an empty channel list from the active channels, and a black programme or preview from
    // the list, unless the operator has chosen a source since launch or something carries the
    // programme (programme recording, stream, NDI output, an ATEM panel): a Black chosen, or on
    // air, stays. The Switcher page asks each time it is shown.
    void seedSwitcherIfNeeded();
    // The same as the first ATEM panel connects: that panel does not count as carrying the programme.
    void seedForFirstAtemPanel();
    // The operator chose what programme or preview shows; callers that move the buses themselves
    // (the T-bar, the panel keyers) say so too.
    void noteProgrammeChosen();

    // Programme and preview swap at once.
    void cutToPreview();
    // The dissolve from preview to programme, for every caller (menu, page, hotkey, panels): runs
    // in the frame loop over transitionSeconds.
    void autoTake();
    // Puts a source straight on programme; the preview stays.
    void hotTakeToProgram(const Source& source);
    void setPreview(const Source& source);
    // Fades the programme to black or back, its sound with it.
    void toggleFadeToBlack();

    double transitionSeconds() const;
    void setTransitionSeconds(double seconds);

    // An empty full-screen slot after the highest index.
    void addMediaSlot();
    // Removes the slot, its file, its picture and its clip.
    void removeMediaSlot(std::int64_t index);
    // Copies a picture or movie into the slot on the blocking pool (a clip may take seconds from a
    // stick): the slot is in the switcher's loadingSlots meanwhile, and takes the file when the
    // copy ends; a copy that fails goes to the error alert. A slot already loading keeps its copy.
    void setSlide(const std::filesystem::path& file, std::int64_t index);
    void setSlideRole(MediaSlot::Role role, std::int64_t index);
    // The slot's picture, decoded once per file version on the blocking pool; none for an empty or
    // unreadable slot, or one whose first decode is under way. While a changed file is decoded the
    // picture of the one before stays; the switcher's change follows each decode.
    PixelBufferRef slideImage(std::int64_t index);
    // Overlay slots that have a file, in list order.
    std::vector<MediaSlot> overlaySlots() const;

    // Shows or hides an overlay slot over the overlay fade time.
    void toggleOverlay(std::int64_t index);
    double overlaySeconds() const;
    void setOverlaySeconds(double seconds);
    bool overlayIsCut() const;
    void setOverlayIsCut(bool cut);

    // (Re)loads the slot's clip: a video slot with a file gets a new one, any other none.
    void loadClip(std::int64_t index);
    // Plays a ready clip and takes its slot to programme, dissolving or cutting.
    void playClipToAir(std::int64_t index, bool fade);
    // Takes a clip on programme off air; with a fade it is paused once the dissolve is over.
    void takeClipOffAir(std::int64_t index, bool fade);

    // The whole slot list, saved off the main thread.
    void setMediaSlots(std::vector<MediaSlot> slots);
    // Plays the clip of a slot source that is ready and not playing.
    void startClipIfNeeded(const Source& source);

private:
    // The picture decoded last and the file it is of, or is being decoded from.
    struct CachedSlide {
        std::filesystem::path file;
        // Which decode the entry waits for: a forgotten entry's late decode is dropped.
        std::uint64_t version = 0;
        PixelBufferRef picture;
        bool decoding = false;
        // The version's decode has ended; its picture is none when it could not be read.
        bool decoded = false;
    };

    void seed(bool panelsCarry);
    bool programmeCarried(bool panelsCarry) const;
    void setSwitcherChannels(std::vector<int> channels);
    void saveMediaSlots();
    std::optional<MediaSlot> slot(std::int64_t index) const;
    void changeSlot(std::int64_t index, const std::function<void(MediaSlot&)>& change);
    void clearTransition();
    bool overlayIsUp(std::int64_t index) const;
    void takeOverlayDown(std::int64_t index);
    void forgetSlidePicture(std::int64_t index);
    void slideDecoded(std::int64_t index, std::uint64_t version, PixelBufferRef picture);
    // A copy into the slide store: the stored file's name, or the error's sentence.
    struct SlideCopy {
        std::optional<std::string> fileName;
        std::string error;
    };
    // The copy has ended: the slot takes the file, or the alert the error.
    void slideCopied(const std::filesystem::path& file, std::int64_t index, const SlideCopy& copy);
    void notify();

    AppState& state_;
    std::map<std::int64_t, CachedSlide> slideImageCache_;
    std::uint64_t slideVersions_ = 0;
    // The operator's overlay fade time, kept while overlays are cut.
    double storedOverlaySeconds_ = 1.0;
    // The slot list, written off the main thread. After the rest, so its final write ends before
    // the rest goes.
    LatestSave slotListSave_;
    // Slot files copied in and deleted in the order asked, off the main thread: a removed slot's
    // file never goes after a later slot of the same index has stored its own. Last, so queued
    // calls finish while everything they use is still there.
    SerialExecutor slotFiles_ {"slot-files"};
};

} // namespace palomir
