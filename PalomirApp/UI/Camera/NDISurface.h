#pragma once

#include "Support/BoundedThread.h"
#include "UI/Design/PictureSlot.h"

#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace palomir {

class PreviewView;

// An NDI source on a preview: one receive thread, named "NDI " and the source, opens the receiver,
// waits up to kReceiveTimeout for each picture and hands it to the main thread through a
// one-picture slot. The thread touches no widget: its messages and pictures reach the surface only
// by calls queued on the main thread. A source that cannot be opened is not tried again while the
// surface is shown. Removing the surface clears the running flag and hands the thread to the
// blocking pool, which waits for it (at most one receive time-out) off the main thread; the thread
// releases the receiver itself.
class NDISurface : public QWidget {
    Q_OBJECT
public:
    using Report = std::function<void(std::optional<QString> message)>;

    static constexpr std::chrono::milliseconds kReceiveTimeout {1000};
    // How long the blocking pool waits for a removed surface's thread before leaving it to end alone.
    static constexpr std::chrono::milliseconds kThreadEndLimit {3000};
    static constexpr const char* kCannotOpen =
        "That NDI source could not be opened. Check the sender is still running and on this subnet.";

    // `address` is the source's address, none when the camera has no host.
    NDISurface(std::string source, std::optional<std::string> address, Report report, QWidget* parent = nullptr);
    ~NDISurface() override;

    PreviewView& preview() const { return *preview_; }
    // The thread's full name, "NDI " and the source (the OS keeps a compact form).
    const std::string& threadName() const { return threadName_; }

private:
    void takeWaiting();

    Report report_;
    PreviewView* preview_;
    std::string threadName_;
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<PictureSlot> slot_ = std::make_shared<PictureSlot>();
    std::shared_ptr<BoundedThread> thread_;
};

} // namespace palomir
