#pragma once

#include "Panels/PanelCameraCommand.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace palomir {

// The Pelco D and Pelco P frame codec: fixed-length frames of sync, address, two command bytes,
// two data bytes and a checksum. Stateless; the stream decoder resynchronises after noise.
namespace Pelco {

// The raw value (and JSON form) is "Pelco D" or "Pelco P".
enum class Variant { d, p };

inline constexpr std::uint8_t kSyncD = 0xFF;
inline constexpr std::uint8_t kSyncP = 0xA0;
inline constexpr std::uint8_t kEndP = 0xAF;
inline constexpr std::size_t kFrameBytesD = 7;
inline constexpr std::size_t kFrameBytesP = 8;
inline constexpr std::size_t kMaxFrameBytes = kFrameBytesP;

std::string_view rawValue(Variant variant);
std::optional<Variant> variantNamed(std::string_view raw);
void to_json(nlohmann::json& json, Variant variant);
void from_json(const nlohmann::json& json, Variant& variant); // throws on any other text

// The cases a panel command also has are the same records: speeds are fractions of full speed,
// -1…1, positive pans right, tilts up, zooms to tele, focuses far, opens the iris.
using PanTilt = PanelCameraCommand::Axes;
using Zoom = PanelCameraCommand::Zoom;
using Focus = PanelCameraCommand::Focus;
using Iris = PanelCameraCommand::Iris;
using GotoPreset = PanelCameraCommand::RecallPreset;
using SetPreset = PanelCameraCommand::StorePreset;
struct ClearPreset {
    int number = 0;
    bool operator==(const ClearPreset&) const = default;
};
// All movement stops.
struct Stop {
    bool operator==(const Stop&) const = default;
};

using Message = std::variant<PanTilt, Zoom, Focus, Iris, GotoPreset, SetPreset, ClearPreset, Stop>;

struct Decoded {
    int address = 0; // the camera the frame names, 1-based
    Message message;
    bool operator==(const Decoded&) const = default;
};

// Takes every valid frame from the front of `buffer`, in order, skipping noise and frames that
// fail their check one byte at a time. What stays in the buffer is at most the start of one
// frame that is not complete yet.
std::vector<Decoded> decode(std::vector<std::uint8_t>& buffer);

// One complete frame, D (7 bytes from 0xFF) or P (8 bytes from 0xA0); none when its check fails.
std::optional<Decoded> decodeFrame(std::span<const std::uint8_t> frame);

// One frame of the variant (7 bytes for D, 8 for P). Directions count beyond ±0.01; a speed that
// is not a number counts as 0; presets and addresses are clamped to what a byte holds.
std::vector<std::uint8_t> frame(const Message& message, int address, Variant variant);

} // namespace Pelco

} // namespace palomir
