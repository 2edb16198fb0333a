/*
 * Translates camera messages to Pelco D and P frames and back. Both variants carry the same four
 * command and data bytes, held in Fields, and differ in the sync byte, the address, the end byte
 * and the checksum around them. Decoding looks for a sync byte, checks the whole frame and reads
 * the fields with messageOf; encoding fills them with fieldsOf and wraps them for the chosen
 * variant.
 */
#include "Panels/Pelco/Pelco.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace palomir::Pelco {

namespace {

// Command 2 bits.
constexpr std::uint8_t kPanRight = 0x02;
constexpr std::uint8_t kPanLeft = 0x04;
constexpr std::uint8_t kTiltUp = 0x08;
constexpr std::uint8_t kTiltDown = 0x10;
constexpr std::uint8_t kPanTiltBits = kPanRight | kPanLeft | kTiltUp | kTiltDown;
constexpr std::uint8_t kZoomTele = 0x20;
constexpr std::uint8_t kZoomWide = 0x40;
constexpr std::uint8_t kFocusFar = 0x80;
// Command 1 bits.
constexpr std::uint8_t kFocusNear = 0x01;
constexpr std::uint8_t kIrisOpen = 0x02;
constexpr std::uint8_t kIrisClose = 0x04;
// Command 2 values that name a preset operation (command 1 is not looked at).
constexpr std::uint8_t kSetPreset = 0x03;
constexpr std::uint8_t kClearPreset = 0x05;
constexpr std::uint8_t kGotoPreset = 0x07;

constexpr double kFullSpeed = 63;
// Values within 0.01 of zero set no direction bit, so a slight drift counts as standing still.
constexpr double kDeadBand = 0.01;

struct Fields {
    std::uint8_t command1 = 0;
    std::uint8_t command2 = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// 32 gives 32 / 63 = 0.51; bytes above 63, such as 255, are capped at 1.
double speedOf(std::uint8_t data)
{
    return std::min(data / kFullSpeed, 1.0);
}

Message messageOf(const Fields& f)
{
    // Presets are tested first because their values overlap the movement bits: 0x07 also contains
    // the left and right bits and would be read as a pan to the left.
    switch (f.command2) {
    case kGotoPreset: return GotoPreset {f.data2};
    case kClearPreset: return ClearPreset {f.data2};
    case kSetPreset: return SetPreset {f.data2};
    default: break;
    }
    // Left wins over right and down over up, as on the panels that set both.
    const double pan = (f.command2 & kPanLeft) ? -speedOf(f.data1) : (f.command2 & kPanRight) ? speedOf(f.data1) : 0;
    const double tilt = (f.command2 & kTiltDown) ? -speedOf(f.data2) : (f.command2 & kTiltUp) ? speedOf(f.data2) : 0;
    // A frame yields one message, and pan and tilt take precedence: 0x28, tele with up, gives a
    // PanTilt alone.
    if (f.command2 & kPanTiltBits)
        return PanTilt {pan, tilt};
    if (f.command2 & kZoomTele)
        return Zoom {1};
    if (f.command2 & kZoomWide)
        return Zoom {-1};
    if (f.command2 & kFocusFar)
        return Focus {1};
    if (f.command1 & kFocusNear)
        return Focus {-1};
    if (f.command1 & kIrisOpen)
        return Iris {1};
    if (f.command1 & kIrisClose)
        return Iris {-1};
    return Stop {};
}

// NaN counts as no movement. Infinity passes through and is capped in speedByte.
double finite(double value)
{
    return std::isnan(value) ? 0 : value;
}

// The sign travels in the direction bits, so only the size is sent: -0.5 gives 31.5, which rounds
// to 32.
std::uint8_t speedByte(double value)
{
    return static_cast<std::uint8_t>(std::lround(std::min(std::fabs(finite(value)), 1.0) * kFullSpeed));
}

std::uint8_t presetByte(int number)
{
    // Clamped, since a plain cast would wrap 300 round to preset 44.
    return static_cast<std::uint8_t>(std::clamp(number, 0, 255));
}

// Command bits for a signed value: `ahead` beyond the dead band, `back` below it, else none.
template <typename Bits>
Bits direction(double value, Bits ahead, Bits back)
{
    value = finite(value);
    return value > kDeadBand ? ahead : value < -kDeadBand ? back : Bits {};
}

Fields fieldsOf(const Message& message)
{
    // Stop has no branch below and leaves all fields zero, which messageOf reads back as Stop.
    Fields f;
    std::visit(
        [&f](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, PanTilt>) {
                f.command2 = direction(m.pan, kPanRight, kPanLeft) | direction(m.tilt, kTiltUp, kTiltDown);
                f.data1 = speedByte(m.pan);
                f.data2 = speedByte(m.tilt);
            } else if constexpr (std::is_same_v<T, Zoom>) {
                f.command2 = direction(m.speed, kZoomTele, kZoomWide);
            } else if constexpr (std::is_same_v<T, Focus>) {
                // Far and near sit in different command bytes, so each call names one side and
                // gives zero for the other.
                f.command2 = direction(m.speed, kFocusFar, std::uint8_t {});
                f.command1 = direction(m.speed, std::uint8_t {}, kFocusNear);
            } else if constexpr (std::is_same_v<T, Iris>) {
                f.command1 = direction(m.speed, kIrisOpen, kIrisClose);
            } else if constexpr (std::is_same_v<T, GotoPreset>) {
                f.command2 = kGotoPreset;
                f.data2 = presetByte(m.number);
            } else if constexpr (std::is_same_v<T, SetPreset>) {
                f.command2 = kSetPreset;
                f.data2 = presetByte(m.number);
            } else if constexpr (std::is_same_v<T, ClearPreset>) {
                f.command2 = kClearPreset;
                f.data2 = presetByte(m.number);
            }
        },
        message);
    return f;
}

std::uint8_t sumOf(std::span<const std::uint8_t> bytes)
{
    // Added up as unsigned int, then cut to the low byte, so the checksum is the sum modulo 256.
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

std::uint8_t exclusiveOrOf(std::span<const std::uint8_t> bytes)
{
    return std::accumulate(bytes.begin(), bytes.end(), std::uint8_t {0},
                           [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a ^ b); });
}

std::size_t frameBytesFor(std::uint8_t sync)
{
    return sync == kSyncD ? kFrameBytesD : kFrameBytesP;
}

bool isSync(std::uint8_t byte)
{
    return byte == kSyncD || byte == kSyncP;
}

} // namespace

std::string_view rawValue(Variant variant)
{
    return variant == Variant::d ? "Pelco D" : "Pelco P";
}

std::optional<Variant> variantNamed(std::string_view raw)
{
    for (auto variant : {Variant::d, Variant::p})
        if (raw == rawValue(variant))
            return variant;
    return std::nullopt;
}

void to_json(nlohmann::json& json, Variant variant)
{
    json = rawValue(variant);
}

void from_json(const nlohmann::json& json, Variant& variant)
{
    // The type is tested first, so a number or null fails with the same exception as an unknown
    // name.
    auto named = json.is_string() ? variantNamed(json.get<std::string>()) : std::nullopt;
    if (!named)
        throw std::invalid_argument("not a Pelco variant");
    variant = *named;
}

std::optional<Decoded> decodeFrame(std::span<const std::uint8_t> f)
{
    // The length must fit the sync byte before the fixed positions below are read.
    if (f.empty() || !isSync(f[0]) || f.size() != frameBytesFor(f[0]))
        return std::nullopt;
    int address = 0;
    if (f[0] == kSyncD) {
        // D sums the five bytes between sync and checksum; P combines everything before its
        // checksum, sync and end byte included.
        if (f[6] != sumOf(f.subspan(1, 5)))
            return std::nullopt;
        address = f[1];
    } else {
        if (f[6] != kEndP || f[7] != exclusiveOrOf(f.first(7)))
            return std::nullopt;
        // P sends the address one lower, so 0 on the wire is address 1; frame does the reverse.
        address = f[1] + 1;
    }
    return Decoded {address, messageOf(Fields {f[2], f[3], f[4], f[5]})};
}

// Takes the complete frames out of the buffer and drops noise before and between them. An
// unfinished frame stays at the front, so the caller appends new bytes to the same buffer and
// calls again: a whole D frame followed by three bytes of another yields one message and leaves
// those three.
std::vector<Decoded> decode(std::vector<std::uint8_t>& buffer)
{
    std::vector<Decoded> found;
    std::size_t start = 0;
    for (;;) {
        auto sync = std::find_if(buffer.begin() + static_cast<std::ptrdiff_t>(start), buffer.end(), isSync);
        if (sync == buffer.end()) {
            buffer.clear();
            return found;
        }
        start = static_cast<std::size_t>(sync - buffer.begin());
        const std::size_t length = frameBytesFor(*sync);
        if (buffer.size() - start < length)
            break;
        if (auto decoded = decodeFrame(std::span(buffer).subspan(start, length))) {
            found.push_back(std::move(*decoded));
            start += length;
        } else {
            start += 1; // a sync byte inside noise: look again from the next byte
        }
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
    return found;
}

std::vector<std::uint8_t> frame(const Message& message, int address, Variant variant)
{
    const Fields f = fieldsOf(message);
    if (variant == Variant::d) {
        std::vector<std::uint8_t> bytes {kSyncD, static_cast<std::uint8_t>(std::clamp(address, 1, 255)),
                                         f.command1, f.command2, f.data1, f.data2};
        bytes.push_back(sumOf(std::span(bytes).subspan(1)));
        return bytes;
    }
    // Widened before the subtraction, because the lowest int minus 1 would overflow.
    const auto wire = std::clamp<std::int64_t>(std::int64_t {address} - 1, 0, 255);
    std::vector<std::uint8_t> bytes {kSyncP, static_cast<std::uint8_t>(wire), f.command1, f.command2,
                                     f.data1, f.data2, kEndP};
    bytes.push_back(exclusiveOrOf(bytes));
    return bytes;
}

} // namespace palomir::Pelco
