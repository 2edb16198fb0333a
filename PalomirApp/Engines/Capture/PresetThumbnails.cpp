/*
 * Keeps small pictures of camera presets as JPEG files, with the decoded pictures in a map in
 * memory. Reading tries the map, then the file; storing and forgetting change both. The map has no
 * lock, so the calls that read, store or forget must share one thread. Fetching a still from a
 * camera touches neither map nor files, so it can run as background work, and its bytes reach the
 * cache only when handed to a store call.
 */
#include "Engines/Capture/PresetThumbnails.h"

#include "Camera/SonyCGITransport.h"
#include "Engines/Capture/ThumbnailImage.h"
#include "Net/HTTPClient.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/FileUtil.h"
#include "System/PlatformPaths.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <system_error>

namespace palomir {

namespace {

std::map<std::string, PixelBufferRef>& presetThumbnailsCache()
{
    static std::map<std::string, PixelBufferRef> cache;
    return cache;
}

ThumbnailImage& presetThumbnailsImage()
{
    static ThumbnailImage image;
    return image;
}

// The key becomes a file name under directory(), so it is checked before map or disk is touched; a
// leading dot is refused too.
bool presetThumbnailsKeyIsSafe(const std::string& key)
{
    return FileUtil::isPlainFileName(key) && key.front() != '.';
}

void presetThumbnailsWrite(std::span<const std::uint8_t> jpeg, const std::string& key)
{
    const auto folder = PresetThumbnails::directory();
    FileUtil::ensureDirectory(folder);
    FileUtil::atomicWrite(folder / key, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

// Looks at the size and the first three bytes only; whether the picture decodes shows later, in
// store(). The cast matters where char is signed: 0xFF would read as -1 and never equal 255.
bool presetThumbnailsIsJPEG(const std::string& body)
{
    static constexpr unsigned char kStart[] = {0xFF, 0xD8, 0xFF};
    return body.size() > 3 && body.size() <= PresetThumbnails::kMaxCameraBytes
        && std::equal(std::begin(kStart), std::end(kStart), body.begin(),
                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

} // namespace

std::filesystem::path PresetThumbnails::directory()
{
    return PlatformPaths::applicationSupport() / "PresetThumbnails";
}

PixelBufferRef PresetThumbnails::image(const std::string& key)
{
    if (!presetThumbnailsKeyIsSafe(key))
        return nullptr;
    auto& cache = presetThumbnailsCache();
    if (auto found = cache.find(key); found != cache.end())
        return found->second;
    auto bytes = FileUtil::readFile(directory() / key, kMaxCameraBytes);
    if (!bytes)
        return nullptr;
    auto picture =
        presetThumbnailsImage().decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    // A failure is not remembered, so a missing or undecodable file is tried again on the next
    // call.
    if (picture)
        cache[key] = picture;
    return picture;
}

void PresetThumbnails::store(const PixelBuffer* frame, const std::string& key)
{
    if (!frame || !presetThumbnailsKeyIsSafe(key))
        return;
    auto& image = presetThumbnailsImage();
    auto jpeg = image.thumbnail(*frame);
    if (!jpeg)
        return;
    presetThumbnailsWrite(*jpeg, key);
    // The cache holds the picture as the file gives it back, so it looks the same after a restart.
    if (auto picture = image.decode(*jpeg))
        presetThumbnailsCache()[key] = picture;
    else
        presetThumbnailsCache().erase(key);
}

void PresetThumbnails::store(std::span<const std::uint8_t> jpeg, const std::string& key)
{
    if (!presetThumbnailsKeyIsSafe(key))
        return;
    // Decoding comes before writing, so bytes that give no picture leave the earlier file and
    // cache entry in place.
    auto picture = presetThumbnailsImage().decode(jpeg);
    if (!picture)
        return;
    presetThumbnailsWrite(jpeg, key);
    presetThumbnailsCache()[key] = picture;
}

void PresetThumbnails::forget(const UUID& camera)
{
    for (int preset = 0; preset < kPresetsPerCamera; ++preset)
        forget(presetKey(camera, preset));
}

void PresetThumbnails::forget(const std::string& key)
{
    if (!presetThumbnailsKeyIsSafe(key))
        return;
    // The error code keeps remove() from throwing on a file system error; the cache entry goes
    // either way.
    std::error_code ignored;
    std::filesystem::remove(directory() / key, ignored);
    presetThumbnailsCache().erase(key);
}

std::string PresetThumbnails::presetKey(const UUID& camera, int preset)
{
    return camera.string() + "-" + std::to_string(preset) + ".jpg";
}

// The lambda holds its own copy of the camera, so the caller's may go before the work runs.
void PresetThumbnails::capture(const Camera& camera, QObject* context, CaptureDone done)
{
    BackgroundWork::run(
        context, [camera] { return fetchStill(camera); }, std::move(done));
}

std::optional<PresetThumbnails::Bytes> PresetThumbnails::fetchStill(const Camera& camera)
{
    if (auto still = SonyCGITransport::captureStill(camera))
        return still;
    std::optional<int> port;
    // An absent port or 80 leaves `port` unset. The range is checked before the cast: 8080 passes,
    // while 0 or 70000 ends here without a request.
    if (camera.port && *camera.port != 80) {
        if (*camera.port < 1 || *camera.port > 65535)
            return std::nullopt;
        port = int(*camera.port);
    }
    auto url =
        HTTPClient::buildURL("http", camera.host, port, "/cgi-bin/camera", {{"resolution", "640"}, {"quality", "1"}});
    if (!url)
        return std::nullopt;
    HTTPClient::Request request;
    request.url = *url;
    request.requestTimeout = HTTPClient::Milliseconds(3000);
    auto response = HTTPClient::palomirPicture().perform(std::move(request));
    // A status of 200 is not enough: a web page sent in place of a picture fails the JPEG check.
    if (!response.replied || response.status != 200 || !presetThumbnailsIsJPEG(response.body))
        return std::nullopt;
    return Bytes(response.body.begin(), response.body.end());
}

} // namespace palomir
