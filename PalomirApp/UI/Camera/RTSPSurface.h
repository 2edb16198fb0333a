#pragma once

#include "Camera/Camera.h"
#include "Net/RTSPCredentials.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace palomir {

class AppState;
class PreviewView;
class RTSPClient;

// A camera's RTSP stream on a preview: one client per address, made with the camera's stored
// sign-in (looked up off the main thread), its samples decoded by the preview. Its progress and
// failures go to `report` as the sentence to show over the picture (none once it plays). A failed
// client is not retried; only a new address makes a new one. Removing the surface hands the client
// to the blocking pool to be stopped, so the main thread never waits for a camera.
class RTSPSurface : public QWidget {
    Q_OBJECT
public:
    using Report = std::function<void(std::optional<QString> message)>;

    // Samples handed to the main thread and not yet enqueued; past it the surface drops samples
    // until the next key frame, where the decoder can resume.
    static constexpr std::size_t kMaxSamplesInFlight = 64;

    RTSPSurface(AppState& state, const Camera& camera, Report report, QWidget* parent = nullptr);
    ~RTSPSurface() override;

    // A new record of the same camera: a changed address stops the client and starts another.
    void rebind(const Camera& camera);

    PreviewView& preview() const { return *preview_; }
    // The address the running client was made for; none while stopped.
    const std::optional<std::string>& url() const { return url_; }
    bool hasClient() const { return client_ != nullptr; }

private:
    struct Flow {
        std::atomic<std::size_t> inFlight {0};
        bool waitingForKeyframe = false; // the client's executor only
    };

    void start();
    void stop();
    void startClient(std::optional<RTSPCredentials> credentials);
    // The client's state, as its kind and sentence: failed, idle, connecting or playing.
    void stateChanged(int kind, const QString& sentence);

    QPointer<AppState> state_;
    Camera camera_;
    Report report_;
    PreviewView* preview_;
    std::optional<std::string> url_;
    std::shared_ptr<RTSPClient> client_;
    std::shared_ptr<Flow> flow_;
};

} // namespace palomir
