#pragma once

#include "Models/ChromaKey.h"

#include <cstdint>
#include <map>
#include <optional>

namespace palomir {

// The live switcher's state, advanced once per programme frame: programme and preview sources, the
// dissolve under way (run by the clock or by a T-bar), fade to black and one overlay layer per
// lower third that is on or fading. Main thread only, so it holds no lock.
class ProgramCompositor {
public:
    // What a switcher bus shows: a capture channel by its 0-based index, a media slot by its
    // index, or black.
    struct Source {
        enum class Kind { channel, slot, black };

        static Source channel(std::int64_t index) { return {Kind::channel, index}; }
        static Source slot(std::int64_t index) { return {Kind::slot, index}; }
        static Source black() { return {Kind::black, 0}; }

        Kind kind = Kind::black;
        std::int64_t index = 0;

        bool operator==(const Source&) const = default;
    };

    // One lower third on the programme: its opacity fades towards its target over `seconds` per
    // full fade (0 means at once).
    struct OverlayLayer {
        double opacity = 0;
        double target = 0;
        double seconds = 0;

        bool operator==(const OverlayLayer&) const = default;
    };

    struct CanvasSize {
        double width = 1920;
        double height = 1080;

        bool operator==(const CanvasSize&) const = default;
    };

    // Set directly by the application core.
    Source program = Source::black();
    Source preview = Source::black();
    bool ftbActive = false;
    double ftbSeconds = 1.0;
    double transitionSeconds = 1.0;
    double overlaySeconds = 1.0;
    ChromaKey chromaKey;
    CanvasSize canvas;

    // Changed only through the operations below. `transition` is 0 whenever no transition is under
    // way, and `manualTransition` is only true while `isTransitioning` is.
    double transition() const { return transition_; }
    bool isTransitioning() const { return isTransitioning_; }
    bool manualTransition() const { return manualTransition_; }
    double ftbOpacity() const { return ftbOpacity_; }
    const std::map<std::int64_t, OverlayLayer>& overlayLayers() const { return overlayLayers_; }

    // AUTO: starts an automatic transition, taking over from the T-bar where it stands.
    void startTransition();
    // T-bar at p (0 start, 1 end); a negative value or NaN counts as 0, above 1 as 1.
    void setManualTransitionPosition(double position);
    // CUT: puts the preview on air at once, whatever was under way.
    void cut();
    // Switches the lower third of a slot on or off, fading over `seconds` (NaN or negative: 0).
    void setOverlay(std::int64_t slotIndex, bool on, double seconds);
    // Advances everything by one frame of `frameDuration` seconds (elapsed periods / frame rate).
    void tick(double frameDuration);

    // The gain programme audio applies to the programme's own sound: 1 for a channel on air, 0 for
    // a slot or black, cross-faded during a transition and faded with fade to black.
    double programAudioGain() const;
    // The lowest slot index whose layer is visible or fading in; none when there is none.
    std::optional<std::int64_t> overlaySlot() const;

private:
    void swap();
    void finishTransition();
    void advanceTransition(double dt);
    void advanceFadeToBlack(double dt);
    void advanceOverlays(double dt);

    double transition_ = 0;
    bool isTransitioning_ = false;
    bool manualTransition_ = false;
    double ftbOpacity_ = 0;
    std::map<std::int64_t, OverlayLayer> overlayLayers_;
};

} // namespace palomir

template <>
struct std::hash<palomir::ProgramCompositor::Source> {
    std::size_t operator()(const palomir::ProgramCompositor::Source& source) const noexcept
    {
        return std::hash<std::int64_t>()(source.index) * 3 + static_cast<std::size_t>(source.kind);
    }
};
