#pragma once

#include "TestSupport/App/TestAppEnvironment.h"

#include <QSize>

#include <chrono>
#include <functional>
#include <memory>

namespace palomir {
class AppState;
class MultiviewTile;
class MultiviewWindowView;
} // namespace palomir

namespace palomir::test {

// The Multiview on a real state: the capture-card simulator (emptied before and after) feeding
// inputs with embedded audio, the window over the state, shown offscreen. The window goes before
// the state.
class MultiviewStage {
public:
    static constexpr std::chrono::seconds kSettleLimit {30};
    static constexpr QSize kWindowSize {1280, 760};

    explicit MultiviewStage(TestAppEnvironment::Clock clock = TestAppEnvironment::Clock::qt);
    ~MultiviewStage();
    MultiviewStage(const MultiviewStage&) = delete;
    MultiviewStage& operator=(const MultiviewStage&) = delete;

    TestAppEnvironment& environment() { return env_; }
    AppState& state();

    // Plugs `count` inputs of one card ("Sim In 1" …) onto channels 0 … count − 1 and waits until
    // the recorder group is prepared and every input has shown a picture; whether it was.
    bool feedCaptureCardInputs(int count);

    // Built the first time at `size`, shown and exposed.
    MultiviewWindowView& window(QSize size = kWindowSize);
    void closeWindow();
    MultiviewTile& tile(int channel);

    // Runs the main thread's events until `done` holds; whether it did.
    bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = kSettleLimit);

private:
    TestAppEnvironment env_;
    std::unique_ptr<MultiviewWindowView> window_;
};

} // namespace palomir::test
