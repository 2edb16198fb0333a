#pragma once

#include "Engines/Program/ProgramCompositor.h"
#include "Scheduling/MainThreadScheduler.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace palomir {

class AppState;
struct MediaSlot;

// The ATEM panels' keyer buttons: each keyer shows the media slot mapped to it, fading an overlay
// over the programme or putting a slide or clip on programme and taking it off again, back to the
// source it replaced. Main thread only; owned by the ATEM panel glue.
class PanelKeyers {
public:
    using Source = ProgramCompositor::Source;

    // Keyers 1 … kKeyerCount exist; other numbers are ignored.
    static constexpr int kKeyerCount = 4;
    // A keyer's auto button acts at most once within this time: panels repeat a held button.
    static constexpr std::chrono::milliseconds kAutoGuard {600};
    // Shortest fade of a keyer's auto, seconds.
    static constexpr double kShortestFade = 0.4;
    // Shortest dissolve of a keyer's auto onto a programme slot, seconds.
    static constexpr double kShortestDissolve = 1.0;

    explicit PanelKeyers(AppState& state) : state_(state) {}
    PanelKeyers(const PanelKeyers&) = delete;
    PanelKeyers& operator=(const PanelKeyers&) = delete;

    // A panel's on-air button: acts only when the keyer is not in that state already.
    void onAirRequest(int key, bool on);
    // A panel's auto button: toggles the keyer, faded, unless guarded.
    void autoRequest(int key);
    // Switches one keyer on or off, cut or faded; a keyer without a usable slot stays as it is.
    void applyPanelKey(int key, bool on, bool faded);

    bool isPanelKeyLive(int key) const;
    // The keyers the panels light: those on, and keyer 1 while it has no slot of its own and an
    // overlay shows.
    std::set<int> keyersOnAir() const;
    // The programme source a keyer on a programme slot returns to, if it holds one.
    std::optional<Source> returnSource(std::int64_t key) const;

    // Maps a keyer to the slot (none clears the slot's keyer); a slot that had the keyer loses it.
    // The slots are saved and the panels hear at once.
    void setSlotPanelKey(std::optional<std::int64_t> key, std::int64_t slotIndex);

private:
    double fadeSeconds(bool faded) const;
    std::optional<MediaSlot> mappedSlot(int key) const;
    void switchProgrammeSlot(int key, std::int64_t slot, bool on, bool faded);
    void dissolveTo(const Source& source);
    void cutTo(const Source& source);

    AppState& state_;
    std::map<int, Source> panelKeyReturn_;
    std::map<int, MainThreadScheduler::Instant> lastKeyerAuto_;
};

} // namespace palomir
