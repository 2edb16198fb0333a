#pragma once

#include "DeckLink/DeckLinkAPI.h"
#include "DeckLink/DeviceInfo.h"

#include <cstdint>
#include <optional>
#include <string>

namespace palomir {

// The capture devices present, the driver's presence and version, and device-change watching.
// Nothing here reports a sentence: without the driver the answers are 0, false or empty.

std::uint32_t deviceCount();
// None when there is no device at `index`.
std::optional<DeviceInfo> deviceAt(std::uint32_t index);
// The cached driver version text, empty when never obtained; valid until the next call.
const char* driverVersion();
bool driverPresent();
// One listener per process; a null callback stops watching. True when watching is as asked.
bool watchDevices(void (*callback)(void*), void* context);

// Takes over a text from the driver and returns it as UTF-8: empty for none or for a text of
// kMaxDriverText bytes or more. The flag has no effect.
inline constexpr std::size_t kMaxDriverText = 512;
std::string cfStringToUtf8(DeckLinkString text, bool flag = false);

} // namespace palomir
