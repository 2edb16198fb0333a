#pragma once

#include "Media/CameraRTSPProbe.h"
#include "Media/RTSPAddress.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/RefusingPort.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace palomir::test {

// The application's RTSP play check with the real client, where a camera's address on the default
// port 554 goes to the GStreamer camera (for the hosts told to play, open or behind its Digest
// sign-in) or to a refusing port (every other host, and every host without a camera); it keeps every
// address it was asked.
class RedirectingPlayCheck {
public:
    enum class Server { open, digest };

    explicit RedirectingPlayCheck(const GStreamerCamera* camera = nullptr) : camera_(camera) {}

    void useCamera(const GStreamerCamera* camera)
    {
        std::lock_guard guard(lock_);
        camera_ = camera;
    }

    void play(const std::string& host, Server server = Server::open)
    {
        std::lock_guard guard(lock_);
        playing_[host] = server;
    }

    std::vector<std::string> asked() const
    {
        std::lock_guard guard(lock_);
        return asked_;
    }

    CameraRTSPProbe::Probe probe()
    {
        return [this](const std::string& url, const std::optional<RTSPCredentials>& credentials,
                      std::chrono::milliseconds timeout) {
            return CameraRTSPProbe::clientProbe()(redirected(url), credentials, timeout);
        };
    }

private:
    std::string redirected(const std::string& url)
    {
        std::lock_guard guard(lock_);
        asked_.push_back(url);
        const auto address = RTSPAddress::parse(url);
        const auto pathStart = url.find('/', url.find("//") + 2);
        const std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
        if (!address || address->portOrDefault() != RTSPAddress::kDefaultPort)
            return url;
        const auto playing = playing_.find(address->host);
        if (!camera_ || playing == playing_.end())
            return "rtsp://127.0.0.1:" + std::to_string(refusing_.port()) + path;
        return playing->second == Server::open ? camera_->openURL(path) : camera_->digestURL(path);
    }

    const GStreamerCamera* camera_;
    RefusingPort refusing_;
    mutable std::mutex lock_;
    std::map<std::string, Server> playing_;
    std::vector<std::string> asked_;
};

} // namespace palomir::test
