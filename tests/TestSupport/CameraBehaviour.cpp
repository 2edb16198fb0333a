/*
 * Builds the answers of a scripted RTSP camera. standardCamera() returns a script that picks a
 * reply by the request's method, with cameraDescription() supplying the SDP for DESCRIBE and
 * interleavedVideo() the pictures sent around the PLAY reply. Status codes, audio, challenges and
 * the order of pictures and reply come from the CameraBehaviour.
 */
#include "TestSupport/CameraBehaviour.h"

#include "TestSupport/CameraRequest.h"
#include "TestSupport/RTPFixture.h"

namespace palomir::test {

std::string interleavedPackets(const std::vector<std::vector<std::uint8_t>>& packets, std::uint8_t channel)
{
    std::string bytes;
    for (const auto& packet : packets) {
        bytes += '$';
        bytes += static_cast<char>(channel);
        // The length is two bytes, high byte first: 300 bytes give 1 and 44. A packet must
        // therefore stay below 65536 bytes.
        bytes += static_cast<char>(packet.size() >> 8);
        bytes += static_cast<char>(packet.size() & 0xFF);
        bytes.append(packet.begin(), packet.end());
    }
    return bytes;
}

std::string interleavedVideo(const std::string& fixture, std::uint8_t channel)
{
    return interleavedPackets(RTPFixture::rawPackets(fixture), channel);
}

std::string cameraDescription(const CameraBehaviour& behaviour)
{
    auto sdp = RTPFixture::sdp("h264_352x198");
    // Trailing line ends go first, so the control line follows the fixture's last line with no
    // blank line between, whichever ending the fixture has.
    while (!sdp.empty() && (sdp.back() == '\n' || sdp.back() == '\r'))
        sdp.pop_back();
    sdp += "\r\na=control:" + behaviour.videoControl + "\r\n";
    if (behaviour.audio)
        sdp += "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=2\r\n";
    return sdp;
}

ScriptedCamera::Script standardCamera(CameraBehaviour behaviour)
{
    // The behaviour is captured by value, so the script can outlive the caller's copy.
    return [behaviour](const CameraRequest& request, CameraConnection& connection) {
        // Applies to every method; the presence of the header is enough, its value is not
        // compared.
        if (!behaviour.challenges.empty() && request.header("authorization").empty()) {
            std::string lines;
            for (const auto& challenge : behaviour.challenges)
                lines += "WWW-Authenticate: " + challenge + "\r\n";
            return connection.send(cameraReply(request, 401, lines));
        }
        const auto session = "Session: " + behaviour.session + "\r\n";
        if (request.method == "DESCRIBE")
            return connection.send(cameraReply(request, 200, "Content-Base: " + request.url + "/\r\n", cameraDescription(behaviour)));
        // Must stand before the general SETUP case, which would match the audio track too. The
        // suffix is the audio control name given in cameraDescription().
        if (request.method == "SETUP" && request.url.ends_with("trackID=2"))
            return connection.send(cameraReply(request, behaviour.audioSetupStatus,
                                               session + "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"));
        if (request.method == "SETUP")
            return connection.send(cameraReply(request, behaviour.setupStatus,
                                               session + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
        if (request.method == "PLAY") {
            // The pictures go out once, either before the reply or after it, even when both
            // switches are set.
            if (behaviour.framesBeforePlayReply)
                connection.send(interleavedVideo("h264_352x198"));
            connection.send(cameraReply(request, behaviour.playStatus, session));
            if (behaviour.streamAfterPlay && !behaviour.framesBeforePlayReply)
                connection.send(interleavedVideo("h264_352x198"));
            if (behaviour.endAfterPlay)
                connection.close();
            return;
        }
        connection.send(cameraReply(request, 200, request.method == "OPTIONS" ? "Public: DESCRIBE, SETUP, PLAY\r\n" : session));
    };
}

} // namespace palomir::test
