/*
 * Sets up a camera's JPEG stream before recording. The model is identified first, a size and rate
 * are derived from it, and the request is then written in the Panasonic or Sony form; VISCA and
 * ONVIF cameras are sent nothing and give false. Each request has its own time-out, and failures
 * come back as false or as no model. An unknown model does not end the work, it only selects the
 * default size.
 */
#include "Camera/CameraImaging.h"

#include "Camera/CameraIdentityReply.h"
#include "Camera/SonyCGITransport.h"
#include "Net/DigestSessions.h"
#include "Net/HTTPClient.h"
#include "Support/ASCIIText.h"
#include "Support/Trace.h"
#include "Support/TraceText.h"

#include <algorithm>
#include <future>
#include <utility>
#include <vector>

namespace palomir {

namespace {

using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr std::int64_t kPlainHTTPPort = 80;
constexpr std::int64_t kViscaPort = 52381;
constexpr int kFrameRate = 25;
// AW cameras limit their JPEG stream rate to this.
constexpr int kHighestJPEGInterval = 25;
constexpr std::size_t kTracedBodyCharacters = 200;
constexpr HTTPClient::Milliseconds kIdentifyTimeout = 2s;
constexpr HTTPClient::Milliseconds kPostTimeout = 4s;
constexpr HTTPClient::Milliseconds kSonyWriteTimeout = 3s;
constexpr PTZTransport::Seconds kSonyIdentifyTimeout = 1s;
// palomirControl already asks every camera for "Accept-Encoding: identity".
constexpr const char* kUserAgent = "User-Agent: Palomir";

// A port in the camera's record wins. Without one, a VISCA camera gets 52381 and the others 80.
std::int64_t effectivePort(const Camera& camera)
{
    if (camera.port)
        return *camera.port;
    return camera.protocolKind == CameraProtocol::viscaIP ? kViscaPort : kPlainHTTPPort;
}

// The first `count` characters of UTF-8 text (a character never cut in half).
std::string prefixCharacters(const std::string& text, std::size_t count)
{
    // Counts characters but moves in bytes: after each lead byte, the continuation bytes, whose
    // top two bits are 10, are taken along. With a count of 2, "aéb" is cut after three bytes,
    // giving "aé".
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size() && characters < count; ++characters) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

std::optional<std::string> panasonicModel(const Camera& camera)
{
    // Written with the port even when it is 80, as the cameras' own tools address them.
    auto origin = HTTPClient::cameraOrigin(camera.host, camera.port.value_or(kPlainHTTPPort));
    if (!origin)
        return std::nullopt;
    HTTPClient::Request request {*origin + "/cgi-bin/aw_cam?cmd=QID&res=1"};
    request.headers = {kUserAgent};
    request.requestTimeout = kIdentifyTimeout;
    auto response = HTTPClient::palomirControl().perform(std::move(request));
    if (!response.replied || response.status != 200)
        return std::nullopt;
    auto model = CameraIdentityReply::panasonicModel(response.body);
    // An empty model is treated as no answer, so a caller that gets a value has a real name.
    if (!model || model->empty())
        return std::nullopt;
    return std::string(*model);
}

// One AW form post in flight.
struct Post {
    // Kept only so that the trace lines about the reply can name the post.
    std::string path;
    std::future<HTTPClient::Response> reply;
};

// Sends the form and returns without waiting for the reply. None means that no address could be
// built, which finishPost turns into a failure.
std::optional<Post> startPost(const std::string& path, const Fields& fields, const Camera& camera)
{
    auto url = SonyCGITransport::url(camera.host, effectivePort(camera), "/cgi-bin/" + path);
    if (!url)
        return std::nullopt;
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        // Names and values are both encoded, so an "&" or "=" inside a value cannot split the
        // form. Two fields become, for example, "stream=jpeg&jpeg_quality=1".
        body += HTTPClient::encodeQueryValue(name) + "=" + HTTPClient::encodeQueryValue(value);
    }
    Trace::line("IMG-POST ", *url + " " + body);
    HTTPClient::Request request {*url, "POST", {"Content-Type: application/x-www-form-urlencoded", kUserAgent}, body};
    request.requestTimeout = kPostTimeout;
    return Post {path, HTTPClient::palomirControl().start(std::move(request))};
}

// Takes the post over, because its future can be read only once, and blocks until the reply or the
// time-out. Any 2xx status is a success; a redirect such as 302 is not.
bool finishPost(std::optional<Post> post)
{
    if (!post)
        return false;
    auto response = post->reply.get();
    if (!response.replied) {
        Trace::line("IMG-POST-FAILED ", post->path);
        return false;
    }
    Trace::line("IMG-POST-RESP ", post->path + " status=" + std::to_string(response.status));
    return response.status >= 200 && response.status <= 299;
}

} // namespace

// Only rates listed in kFrameRates are returned; any other number gives none instead of being cast
// to an enumerator that does not exist.
std::optional<CameraImaging::FrameRate> CameraImaging::frameRate(int rawValue)
{
    for (auto rate : kFrameRates)
        if (static_cast<int>(rate) == rawValue)
            return rate;
    return std::nullopt;
}

bool CameraImaging::optimiseForRecording(const Camera& camera, const std::optional<Credential>& credential)
{
    // The block covers identification as well as writing, so an exception from either ends as
    // false.
    try {
        auto model = identifyModel(camera, credential);
        auto want = streamRequest(camera, model);
        Trace::line("IMG-MODEL ", "host=" + camera.host + " model=" + model.value_or("unknown") + " want="
                                      + std::to_string(want.width) + "x" + std::to_string(want.height) + "@"
                                      + std::to_string(want.framesPerSecond));
        switch (camera.protocolKind) {
        case CameraProtocol::panasonicAW:
            return writePanasonic(camera, want);
        case CameraProtocol::sonyCGI:
            return writeSony(camera, want, credential);
        case CameraProtocol::viscaIP:
        case CameraProtocol::onvif:
            return false;
        }
    } catch (...) {
        // Setting a camera up is a courtesy before recording; no failure may stop the recording.
    }
    return false;
}

std::optional<std::string> CameraImaging::identifyModel(const Camera& camera, const std::optional<Credential>& credential)
{
    switch (camera.protocolKind) {
    case CameraProtocol::panasonicAW:
        return panasonicModel(camera);
    case CameraProtocol::sonyCGI:
        return SonyCGITransport::identify(camera.host, camera.port, credential, HTTPClient::palomirControl(),
                                          kSonyIdentifyTimeout);
    case CameraProtocol::viscaIP:
    case CameraProtocol::onvif:
        return std::nullopt;
    }
    return std::nullopt;
}

CameraImaging::StreamRequest CameraImaging::streamRequest(const Camera& camera, const std::optional<std::string>& model)
{
    // The model is uppercased and then searched, so "aw-ue100" and longer names containing "HE40"
    // match too. A missing model becomes an empty string, which matches neither.
    auto name = ASCIIText::uppercased(model.value_or(""));
    bool smaller = camera.protocolKind == CameraProtocol::panasonicAW
        && (name.find("UE100") != std::string::npos || name.find("HE40") != std::string::npos);
    // A Panasonic "AW-UE100" gets 1280x720 at 25 frames a second; a Sony camera, or a Panasonic
    // one that did not answer, gets 1920x1080 at 25.
    if (smaller)
        return {1280, 720, targetFrameRate(camera, model), true};
    return {1920, 1080, targetFrameRate(camera, model), true};
}

// The one place that decides the rate, currently the same for each camera and model.
int CameraImaging::targetFrameRate(const Camera&, const std::optional<std::string>&) { return kFrameRate; }

bool CameraImaging::writePanasonic(const Camera& camera, const StreamRequest& want)
{
    // Both posts are in flight together, so a camera costs one exchange's time, and both are
    // waited for even when one has already failed.
    auto jpeg = startPost("set_jpeg",
                          {{"jpeg_transmit1", "1"}, {"resol_stream1", std::to_string(want.width)},
                           {"quality_1280_1", "5"}, {"quality_1280_2", "8"}},
                          camera);
    // The wanted rate is capped for the stream: 25 is sent as it is, while 30 would be sent as 25.
    auto live = startPost("set_livestart",
                          {{"stream", "jpeg"},
                           {"jpeg_interval", std::to_string(std::min(want.framesPerSecond, kHighestJPEGInterval))},
                           {"jpeg_quality", "1"}},
                          camera);
    // Each result is taken in a statement of its own: written as a single "||" expression, a first
    // success would skip reading the second reply.
    bool jpegDone = finishPost(std::move(jpeg));
    bool liveDone = finishPost(std::move(live));
    // One accepted post is enough to count as set up.
    return jpegDone || liveDone;
}

bool CameraImaging::writeSony(const Camera& camera, const StreamRequest& want, const std::optional<Credential>& credential)
{
    // The address and the Referer header below are built from the same port, so the two agree even
    // when the camera's record has none.
    auto port = effectivePort(camera);
    auto url = SonyCGITransport::url(camera.host, port, "/command/video.cgi",
                                     {{"Codec3", "jpeg"},
                                      {"ImageSize3", std::to_string(want.width) + "x" + std::to_string(want.height)},
                                      {"FrameRate3", std::to_string(want.framesPerSecond)},
                                      {"Quality3", "8"}});
    // No address could be built, so nothing is sent.
    if (!url)
        return false;
    HTTPClient::Request request {*url};
    request.headers = {"Referer: " + SonyCGITransport::referer(camera.host, port)};
    request.requestTimeout = kSonyWriteTimeout;
    Trace::line("IMG-REQ ", *url);
    // The sign-in may be none; it is passed on as it is.
    auto response = DigestSessions::perform(std::move(request), credential, HTTPClient::palomirControl());
    if (!response.replied) {
        Trace::line("IMG-REQ-FAILED ", *url);
        return false;
    }
    // Checked first so that the body is turned into trace text only when tracing is on.
    if (Trace::enabled())
        Trace::line("IMG-RESP ", "status=" + std::to_string(response.status)
                                     + " body=" + prefixCharacters(TraceText::body(response.body), kTracedBodyCharacters));
    return response.status >= 200 && response.status <= 299;
}

} // namespace palomir
