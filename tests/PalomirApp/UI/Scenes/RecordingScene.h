#pragma once

#include <QSize>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace palomir {
class RecordingView;
namespace test {
class PacedNDISender;
class UIFixture;
} // namespace test
} // namespace palomir

namespace palomir::screens {

// The Recording page over the UI fixture's state, in a window painted like the main window's page
// area. The setup runs, and is waited for, while the scene is built.
class RecordingScene : public QWidget {
    Q_OBJECT
public:
    enum class Setup {
        // Two simulated card inputs and a USB test pattern with a warning, idle.
        idle,
        // The same recording, with an input that stopped writing and the disk under 5 GB.
        take,
        // No capture-card driver and nothing to capture.
        noDriver,
        // The multiview's grid: two card inputs (one recording, one dropping frames), a USB
        // pattern with sound and an NDI source, the NDI tile selected.
        multiviewGrid,
        // One card input full screen.
        multiviewFullscreen,
        // The capture card failed to start: card C.
        multiviewFailed,
    };

    RecordingScene(Setup setup, const QSize& size);
    ~RecordingScene() override;

    // The scene's build step for the catalogue.
    static std::function<std::vector<std::unique_ptr<QWidget>>(const QSize&)> builder(Setup setup);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<test::UIFixture> fixture_;
    std::unique_ptr<test::PacedNDISender> ndi_;
    std::shared_ptr<std::atomic<std::int64_t>> freeBytes_;
    RecordingView* page_ = nullptr;
};

} // namespace palomir::screens
