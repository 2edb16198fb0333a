#pragma once

#include "Media/RTPPacket.h"
#include "Media/SessionDescription.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Stateless parsing for RTSP ingest. Every function is total: what it cannot read gives an absent
// or empty result, never an exception, and none of them logs.
namespace palomir::RTSP {

// Clock rates beyond this do not fit the 32-bit time scale of a sample's presentation time.
constexpr std::int64_t kMaxClockRate = INT32_MAX;

// The session description a camera returns to DESCRIBE; controls are resolved against baseURL.
SessionDescription parseSDP(std::string_view text, std::string_view baseURL);

// The fixed header of one RTP packet; absent unless it is version 2 with a non-empty payload.
std::optional<RTPPacket> parseRTP(std::span<const std::uint8_t> bytes);
// The same into `packet`, whose payload keeps its memory from one packet to the next; false, with
// `packet` left unspecified, when there is none.
bool parseRTP(std::span<const std::uint8_t> bytes, RTPPacket& packet);

// A control address made absolute against the base address.
std::string resolve(std::string_view control, std::string_view base);

// The sprop-parameter-sets / sprop-vps / sprop-sps / sprop-pps NAL units of one fmtp value.
std::vector<std::vector<std::uint8_t>> parameterSets(std::string_view fmtp);

// The key=value parameters of one fmtp value, keys lower-cased.
std::map<std::string, std::string> fmtpFields(std::string_view fmtp);

// Bytes from an even, non-empty run of hexadecimal digit pairs.
std::optional<std::vector<std::uint8_t>> dataFromHex(std::string_view text);

} // namespace palomir::RTSP
