#pragma once

#include "Camera/Camera.h"

#include <cstdint>
#include <optional>
#include <string>

namespace palomir::test {

// A camera whose picture is the RTSP stream at `url` (none: no stream address set).
Camera rtspCamera(const std::string& name, std::optional<std::string> url);
// A camera whose picture is the NDI source `source` (none: no source chosen), found by name alone.
Camera ndiCamera(const std::string& name, std::optional<std::string> source);

// The stand-in NDI runtime's switches, once the bridge has loaded it (`palomirndi_available()`):
// receivers open right now (-1 before it is loaded), and whether new receivers are refused, as for
// a source that cannot be reached.
std::int32_t ndiStandinLiveReceivers();
void refuseNDIReceivers(bool refuse);

} // namespace palomir::test
