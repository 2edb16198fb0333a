#pragma once

#include "Media/RTPPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace palomir::test {

// RTP streams the ffmpeg CLI sent to a loopback port (fixtures/make_fixtures.sh): the packets as
// caught, each behind a 2-byte big-endian length, and the session description ffmpeg wrote.
struct RTPFixture {
    static std::vector<std::vector<std::uint8_t>> rawPackets(const std::string& name);
    static std::vector<RTSP::RTPPacket> packets(const std::string& name);
    static std::string sdp(const std::string& name);
};

} // namespace palomir::test
