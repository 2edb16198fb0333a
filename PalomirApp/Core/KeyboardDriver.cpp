/*
 * Turns held keys into pan, tilt and zoom values and hands them to a callback. Key and Shift
 * events update one set of held keys, and each change to it recomputes the three targets. With a
 * ramp time set, a repeating timer eases the current values toward those targets; otherwise they
 * jump there at once. Both routes send through one filter that drops values equal to the last one
 * sent on that axis.
 */
#include "Core/KeyboardDriver.h"

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

constexpr std::array<PTZAxis, 3> kKeyboardDrivenAxes {PTZAxis::pan, PTZAxis::tilt, PTZAxis::zoom};

double keyboardDriverValue(const std::map<PTZAxis, double>& values, PTZAxis axis)
{
    auto found = values.find(axis);
    return found == values.end() ? 0 : found->second;
}

} // namespace

KeyboardDriver::KeyboardDriver(MainThreadScheduler& scheduler, QObject* parent) : QObject(parent), scheduler_(scheduler)
{
}

void KeyboardDriver::start()
{
    if (isStarted_)
        return;
    isStarted_ = true;
    emit started();
}

void KeyboardDriver::stop()
{
    // Runs before the started check, so held keys and moving axes are let go even when the driver
    // was never started.
    releaseAll();
    if (!isStarted_)
        return;
    isStarted_ = false;
    emit stopped();
}

bool KeyboardDriver::handleKey(const KeyRecord& record)
{
    // Shift is followed through handleShift alone.
    if (record.key == Key::shift)
        return false;
    return record.isPress ? handleKeyDown(record) : handleKeyUp(record);
}

bool KeyboardDriver::handleKeyDown(const KeyRecord& record)
{
    if (!takesPresses(record.textFieldFocused))
        return false;
    // A repeat is reported as handled but changes nothing, since the key's first press already set
    // the target.
    if (record.isAutoRepeat)
        return true;
    setHeld(record.key, true);
    return true;
}

// Takes no notice of isEnabled or of text fields: a key taken on its way down is always let go.
bool KeyboardDriver::handleKeyUp(const KeyRecord& record)
{
    if (!held_.contains(record.key))
        return false;
    setHeld(record.key, false);
    return true;
}

void KeyboardDriver::handleShift(bool shiftDown, bool textFieldFocused)
{
    // Shift also counts as released when the driver is disabled or a text field has focus, so the
    // next call under either condition drops a held Shift.
    const bool counts = shiftDown && isEnabled_ && !textFieldFocused;
    if (counts == held_.contains(Key::shift))
        return;
    setHeld(Key::shift, counts);
}

void KeyboardDriver::setHeld(Key key, bool held)
{
    if (held)
        held_.insert(key);
    else
        held_.erase(key);
    emit changed();
    publish();
}

void KeyboardDriver::publish()
{
    auto holds = [this](Key key) { return held_.contains(key) ? 1.0 : 0.0; };
    // Opposite keys cancel: with D and A both held, pan is (1 - 1) * panTiltSpeed_ = 0.
    target_[PTZAxis::pan] = (holds(Key::d) - holds(Key::a)) * panTiltSpeed_;
    target_[PTZAxis::tilt] = (holds(Key::w) - holds(Key::s)) * panTiltSpeed_;
    target_[PTZAxis::zoom] = (holds(Key::shift) - holds(Key::space)) * zoomSpeed_;
    if (rampSeconds_ > 0)
        startRamp();
    else
        settle();
}

void KeyboardDriver::startRamp()
{
    // Every change of keys restarts the interval the next tick measures.
    lastTick_ = scheduler_.now();
    if (rampRunning_)
        return;
    rampRunning_ = true;
    rampTimer_ = scheduler_.every(kTickInterval, [this] { tick(); });
}

void KeyboardDriver::tick()
{
    const auto now = scheduler_.now();
    const double dt = std::clamp(std::chrono::duration<double>(now - lastTick_).count(), 0.0, kLongestStepSeconds);
    lastTick_ = now;
    const double tau = std::max(rampSeconds_ / 3, kShortestTimeConstant);
    // Exponential easing, independent of the tick rate. With rampSeconds_ at 0.3 and tau at 0.1, a
    // 0.1 s step covers about 63% of the remaining distance, and the full 0.3 s about 95%.
    const double share = 1 - std::exp(-dt / tau);
    bool allArrived = true;
    for (PTZAxis axis : kKeyboardDrivenAxes) {
        const double goal = target(axis);
        const double value = current(axis);
        // Easing alone only approaches the goal, so the last bit is snapped; this gives an exact 0
        // at rest and lets the timer end.
        const bool arrived = std::abs(goal - value) < kSnapDistance;
        allArrived = allArrived && arrived;
        const double next = arrived ? goal : value + share * (goal - value);
        current_[axis] = next;
        send(axis, next);
    }
    if (allArrived) {
        rampRunning_ = false;
        rampTimer_.cancel();
    }
}

void KeyboardDriver::settle()
{
    rampRunning_ = false;
    rampTimer_.cancel();
    for (const auto& [axis, goal] : target_) {
        current_[axis] = goal;
        send(axis, goal);
    }
}

void KeyboardDriver::releaseAll()
{
    // Keys may be up while an axis is still easing down, so the last sent values are checked too.
    const bool allStill =
        std::all_of(lastSent_.begin(), lastSent_.end(), [](const auto& entry) { return entry.second == 0; });
    if (held_.empty() && allStill)
        return;
    const bool hadKeys = !held_.empty();
    held_.clear();
    if (hadKeys)
        emit changed();
    for (PTZAxis axis : kKeyboardDrivenAxes)
        target_[axis] = 0;
    settle();
}

void KeyboardDriver::send(PTZAxis axis, double value)
{
    auto sent = lastSent_.find(axis);
    if (sent != lastSent_.end() && sent->second == value)
        return;
    // Recorded even when no callback is set.
    lastSent_[axis] = value;
    if (onAxis)
        onAxis(axis, value);
}

double KeyboardDriver::target(PTZAxis axis) const
{
    return keyboardDriverValue(target_, axis);
}

double KeyboardDriver::current(PTZAxis axis) const
{
    return keyboardDriverValue(current_, axis);
}

} // namespace palomir
