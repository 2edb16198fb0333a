#pragma once

#include "TestSupport/ScriptedCamera.h"

#include <cstdint>
#include <string>
#include <vector>

namespace palomir::test {

// What a well-behaved scripted camera answers, with switches for the tests.
struct CameraBehaviour {
    bool audio = false;
    std::string session = "4A7F21;timeout=60";
    int setupStatus = 200;
    int audioSetupStatus = 200;
    int playStatus = 200;
    std::string videoControl = "trackID=1";
    bool framesBeforePlayReply = false;
    bool streamAfterPlay = true;
    bool endAfterPlay = false;           // the stream ends (the camera closes the connection) after its pictures
    std::vector<std::string> challenges; // sent as 401 to the first request without Authorization
};

// Each RTP packet behind its '$' frame header on the channel.
std::string interleavedPackets(const std::vector<std::vector<std::uint8_t>>& packets, std::uint8_t channel = 0);
// Each RTP packet of the fixture behind its '$' frame header on the channel.
std::string interleavedVideo(const std::string& fixture, std::uint8_t channel = 0);
std::string cameraDescription(const CameraBehaviour& behaviour);
ScriptedCamera::Script standardCamera(CameraBehaviour behaviour);

} // namespace palomir::test
