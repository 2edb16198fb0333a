#include "Engines/Program/ProgramCompositor.h"

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

// An overlay below this opacity is not drawn and not reported as on air.
constexpr double kVisibleOpacity = 0.001;
// Per-frame steps such as 1/30 do not sum exactly to 1 in binary floating point; a fade that
// lands this close to its end has reached it, so it ends on its own frame rather than one late.
constexpr double kEndTolerance = 1e-9;

// One full fade per `seconds`; a zero, negative or NaN duration completes in one step.
double fadeStep(double dt, double seconds)
{
    return seconds > 0 ? dt / seconds : 1;
}

// Moves value one step towards target without passing it.
double approach(double value, double target, double step)
{
    if (value < target) {
        double next = value + step;
        return next >= target - kEndTolerance ? target : next;
    }
    double next = value - step;
    return next <= target + kEndTolerance ? target : next;
}

// Programme sound of a source: a camera's own sound plays, slides, clips and black are silent
// (clips bring their sound through the clip mix).
double baseGain(const ProgramCompositor::Source& source)
{
    return source.kind == ProgramCompositor::Source::Kind::channel ? 1 : 0;
}

} // namespace

void ProgramCompositor::swap()
{
    std::swap(program, preview);
}

void ProgramCompositor::finishTransition()
{
    transition_ = 0;
    isTransitioning_ = false;
    manualTransition_ = false;
}

void ProgramCompositor::startTransition()
{
    if (program == preview)
        return;
    if (isTransitioning_ && !manualTransition_)
        return;
    transition_ = manualTransition_ ? transition_ : 0;
    isTransitioning_ = true;
    manualTransition_ = false;
}

void ProgramCompositor::setManualTransitionPosition(double position)
{
    double p = std::isnan(position) ? 0 : std::clamp(position, 0.0, 1.0);
    if (p == 1) {
        if (isTransitioning_) {
            swap();
            finishTransition();
        }
        return;
    }
    if (program == preview)
        return;
    if (p == 0) {
        finishTransition();
        return;
    }
    isTransitioning_ = true;
    manualTransition_ = true;
    transition_ = p;
}

void ProgramCompositor::cut()
{
    swap();
    finishTransition();
}

void ProgramCompositor::setOverlay(std::int64_t slotIndex, bool on, double seconds)
{
    seconds = std::isnan(seconds) ? 0 : std::max(seconds, 0.0);
    double target = on ? 1 : 0;
    if (seconds == 0 && !on) {
        overlayLayers_.erase(slotIndex);
        return;
    }
    auto existing = overlayLayers_.find(slotIndex);
    double opacity = existing == overlayLayers_.end() ? 0 : existing->second.opacity;
    overlayLayers_[slotIndex] = {seconds == 0 ? target : opacity, target, seconds};
}

void ProgramCompositor::tick(double frameDuration)
{
    // A clock that steps back or a NaN duration must not move anything backwards or stall a
    // transition on a NaN position.
    double dt = std::isnan(frameDuration) ? 0 : std::max(frameDuration, 0.0);
    advanceTransition(dt);
    advanceFadeToBlack(dt);
    advanceOverlays(dt);
}

void ProgramCompositor::advanceTransition(double dt)
{
    if (!isTransitioning_ || manualTransition_)
        return;
    transition_ += fadeStep(dt, transitionSeconds);
    if (transition_ >= 1 - kEndTolerance) {
        swap();
        finishTransition();
    }
}

void ProgramCompositor::advanceFadeToBlack(double dt)
{
    double target = ftbActive ? 1 : 0;
    double step = fadeStep(dt, ftbSeconds);
    if (ftbOpacity_ != target)
        ftbOpacity_ = approach(ftbOpacity_, target, step);
}

void ProgramCompositor::advanceOverlays(double dt)
{
    // Walk a copy: each result is written back into the map, which may drop the layer.
    auto layers = overlayLayers_;
    for (auto& [index, layer] : layers) {
        if (layer.opacity == layer.target)
            continue;
        bool fadingOut = layer.opacity > layer.target;
        layer.opacity = approach(layer.opacity, layer.target, fadeStep(dt, layer.seconds));
        if (fadingOut && layer.opacity <= 0)
            overlayLayers_.erase(index);
        else
            overlayLayers_[index] = layer;
    }
}

double ProgramCompositor::programAudioGain() const
{
    double gain = baseGain(program);
    if (isTransitioning_)
        gain += (baseGain(preview) - gain) * std::clamp(transition_, 0.0, 1.0);
    if (ftbOpacity_ > 0)
        gain *= 1 - std::min(ftbOpacity_, 1.0);
    return gain;
}

std::optional<std::int64_t> ProgramCompositor::overlaySlot() const
{
    for (const auto& [index, layer] : overlayLayers_)
        if (layer.opacity > kVisibleOpacity || layer.target > 0)
            return index;
    return std::nullopt;
}

} // namespace palomir
