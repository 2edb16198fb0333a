// The chroma key card's refresh with the key on and a 1080p lower third beside it (the compositor
// keys the still again and the card fits it to its preview), beside one programme render of the
// same lower third keyed over black, as a ratio.
#include "BenchApplication.h"

#include "Core/AppState.h"
#include "Core/SwitcherFacet.h"
#include "Core/SwitcherOperations.h"
#include "Fixture/SlotSetups.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"
#include "UI/Switcher/ChromaKeyCard.h"

#include <benchmark/benchmark.h>

#include <QLabel>
#include <QPixmap>

#include <chrono>
#include <functional>

namespace {

using Role = palomir::MediaSlot::Role;

struct KeyedLowerThird {
    palomir::test::TestAppEnvironment environment {palomir::test::TestAppEnvironment::Clock::qt};
    std::int64_t slot = 0;

    bool prepare()
    {
        const auto media = palomir::test::SlotSetups::makeMedia(environment.home());
        if (!media)
            return false;
        palomir::AppState& state = environment.state();
        slot = palomir::test::SlotSetups::prepareSlot(state, 0, media->greenSlide, Role::overlay);
        state.compositor().chromaKey = palomir::ChromaKey::greenScreen();
        state.compositor().overlaySeconds = 0;
        state.switcherOperations().toggleOverlay(slot);
        state.compositor().tick(1.0 / 25);
        return true;
    }
};

double millisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void ChromaCardRefresh(benchmark::State& state)
{
    palomir::bench::benchApplication();
    KeyedLowerThird lowerThird;
    if (!lowerThird.prepare()) {
        state.SkipWithError("ffmpeg made no lower third");
        return;
    }
    palomir::AppState& app = lowerThird.environment.state();
    auto& compositor = app.compositor();
    palomir::ChromaKeyCard card(app);
    card.resize(900, 260);
    const auto render = [&] {
        benchmark::DoNotOptimize(compositor.render(app.switcher().mediaSlots.get(), app.slideStore()));
    };
    // The card's picture is keyed on the render thread: a refresh ends when the card shows it.
    const auto refresh = [&] {
        const auto before = card.keyed().pixmap().cacheKey();
        card.refresh();
        palomir::test::pumpUntil([&] { return card.keyed().pixmap().cacheKey() != before; });
    };
    // The first of each builds the keying table and the fitted slide, which later ones reuse.
    refresh();
    render();
    double refreshes = 0, renders = 0;
    for (auto _ : state) {
        refreshes += millisecondsOf(refresh);
        renders += millisecondsOf(render);
    }
    const double runs = double(state.iterations());
    state.counters["card_ms"] = refreshes / runs;
    state.counters["render_ms"] = renders / runs;
    state.counters["ratio"] = renders > 0 ? refreshes / renders : 0;
}

} // namespace

BENCHMARK(ChromaCardRefresh)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
