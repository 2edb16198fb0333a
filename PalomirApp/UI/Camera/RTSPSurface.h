#pragma once

#include "Camera/Camera.h"
#include "Engines/Capture/RTSPReconnection.h"
#include "Net/RTSPCredentials.h"
#include "UI/Camera/StreamPicture.h"

#include <QPointer>
#include <QTimer>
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

// A camera's RTSP stream on a preview: one client at a time, made with the camera's stored sign-in
// (looked up off the main thread), its samples decoded by the preview. Its progress and failures go
// to `report` as the sentence to show over the picture (none once it plays). A client that fails or
// whose stream ends is followed by a new one every RTSPReconnection::kPause while the surface shows
// that address; a camera that had played then says RTSPReconnection::kReconnecting as a warning
// over its last picture. What an earlier client reports reaches only its own: never its successor.
// Removing the surface, or a new address, hands the client to the blocking pool to be stopped, so
// the main thread never waits for a camera, and ends the retries.
class RTSPSurface : public QWidget {
    Q_OBJECT
public:
    using Report = std::function<void(std::optional<QString> message, StreamPicture::Tone tone)>;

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
    // The camera had played and a new client is due or under way.
    bool isReconnecting() const { return connection_.isReconnecting(); }

private:
    // One client's hand-offs to the main thread: only those of the current client's flow count.
    struct Flow {
        std::atomic<std::size_t> inFlight {0};
        bool waitingForKeyframe = false; // the client's executor only
    };

    void start();
    void stop();
    // Looks up the sign-in, then makes a client for the address shown now.
    void makeClient();
    void startClient(std::optional<RTSPCredentials> credentials);
    // Hands the client to the blocking pool to be stopped; its late reports are ignored.
    void retireClient();
    // The current client's state, as its kind and sentence: failed, idle, connecting or playing.
    void stateChanged(int kind, const std::string& sentence);

    QPointer<AppState> state_;
    Camera camera_;
    Report report_;
    PreviewView* preview_;
    std::optional<std::string> url_;
    std::shared_ptr<RTSPClient> client_;
    std::shared_ptr<Flow> flow_;
    RTSPReconnection connection_;
    QTimer retry_;
};

} // namespace palomir
