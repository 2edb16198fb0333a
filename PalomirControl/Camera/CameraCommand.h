#pragma once

#include <cstdint>

namespace palomir {

// A one-shot camera command; each transport maps it to its own protocol.
class CameraCommand {
public:
    enum class Kind : std::uint8_t { autoFocus, autoExposure, powerOn, oneTouchFocus };

    static constexpr CameraCommand autoFocus(bool on) { return {Kind::autoFocus, on}; }
    static constexpr CameraCommand autoExposure(bool on) { return {Kind::autoExposure, on}; }
    static constexpr CameraCommand powerOn(bool on) { return {Kind::powerOn, on}; }
    static constexpr CameraCommand oneTouchFocus() { return {Kind::oneTouchFocus, false}; }

    constexpr Kind kind() const { return kind_; }
    // The flag of autoFocus, autoExposure and powerOn; false for oneTouchFocus.
    constexpr bool on() const { return on_; }

    friend constexpr bool operator==(const CameraCommand&, const CameraCommand&) = default;

private:
    constexpr CameraCommand(Kind kind, bool on) : kind_(kind), on_(on) {}

    Kind kind_;
    bool on_;
};

} // namespace palomir
