// The Routing page over a router of 288 inputs, every one with a still: the main thread's time for
// one routing report (one output moved to another input) against the page's first build with the
// same router. Also counts the tiles made and the stills wrapped by the reports: the page keeps its
// tiles by input and wraps a still only when the thumbnail store hands it another picture, so both
// stay 0.
#include "Core/AppState.h"
#include "Core/RouterConnection.h"
#include "Core/RouterThumbnailScan.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/ThreadCPUTime.h"
#include "UI/Routing/RoutingView.h"
#include "UI/Routing/SourceGrid.h"
#include "UI/Routing/SourceTile.h"

#include <QApplication>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kInputs = 288;
constexpr int kReports = 40;
constexpr const char* kHost = "10.0.0.40";
constexpr QSize kWindowSize {1600, 1000};
constexpr std::uint32_t kStillWidth = 320;
constexpr std::uint32_t kStillHeight = 180;

// Built once on first use, since BENCHMARK_MAIN leaves no main of our own to create it in.
// QApplication keeps references to argc and argv, so they are static like the application itself.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "routing_report";
    static char* argv[] = {name, nullptr};
    // Qt reads the platform when the application is constructed, so this has to come first. A
    // value already in the environment wins, which lets the bench run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// Output i takes input i, except output 0, which takes the given input. Two calls with different
// arguments therefore differ in one route only, which is what makes each one a single-output
// report.
palomir::VideohubState router(int onOutputZero)
{
    palomir::VideohubState state;
    state.connected = true;
    state.model = "Universal Videohub 288";
    for (int i = 0; i < kInputs; ++i) {
        state.inputs.push_back("CAM " + std::to_string(i + 1));
        state.outputs.push_back(i < 4 ? "REC " + std::to_string(i + 1) : "MON " + std::to_string(i + 1));
        state.routing[i] = i;
    }
    state.routing[0] = onOutputZero;
    return state;
}

void storeStills()
{
    for (int i = 0; i < kInputs; ++i) {
        auto frame = palomir::PixelBuffer::make(kStillWidth, kStillHeight, palomir::PixelBuffer::Format::BGRA);
        // Inputs 256 to 287 repeat the bytes of 0 to 31, as input 256 gives 256 % 256 = 0. The
        // keys still differ by input.
        for (std::uint32_t y = 0; y < kStillHeight; ++y)
            std::fill_n(frame->row(y), kStillWidth * 4, std::uint8_t(i % 256));
        palomir::PresetThumbnails::store(frame.get(), palomir::RouterThumbnailScan::thumbnailKey(kHost, i));
    }
}

struct Figures {
    double buildMs = 0;
    double reportMs = 0;
    int tilesMade = 0;
    int stillsWrapped = 0;
};

// The sum of the tiles' running counts, so a caller takes it before and after a stretch of work
// and subtracts.
int stillsOf(const palomir::RoutingView& page)
{
    int wrapped = 0;
    for (const palomir::SourceTile* tile : page.grid()->tiles())
        wrapped += tile->stillsTaken();
    return wrapped;
}

Figures measure()
{
    palomir::test::TestAppEnvironment environment {palomir::test::TestAppEnvironment::Clock::qt};
    storeStills();
    palomir::AppState& state = environment.state();
    state.capture().channelSources.set({{0, palomir::VideoSource::deckLink(0)}});
    // Has to be the same host the stills were keyed with.
    state.routing().routerAddress.set(kHost);
    state.routing().routerState.set(router(0));
    QApplication::processEvents();

    // Declared after the environment, so the window and the page it owns are destroyed while the
    // state still exists.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    window.resize(kWindowSize);
    window.show();
    // The empty window's own showing is dealt with here, outside the build figure.
    QApplication::processEvents();

    Figures figures;
    auto began = palomir::test::threadCPUTime();
    auto* page = new palomir::RoutingView(state);
    layout->addWidget(page);
    // Laying out and repainting directly, without waiting for the event loop, keeps both inside
    // the timed stretch.
    layout->activate();
    window.repaint();
    figures.buildMs = std::chrono::duration<double, std::milli>(palomir::test::threadCPUTime() - began).count();

    // A copy of the pointers, to compare with the grid's tiles after the reports.
    const std::vector<palomir::SourceTile*> tiles = page->grid()->tiles();
    const int stills = stillsOf(*page);
    began = palomir::test::threadCPUTime();
    for (int i = 0; i < kReports; ++i) {
        // Output 0 starts on input 0 and moves to 1, 2 and so on up to 40, so every report is a
        // real change. The modulo would wrap back to 1 after 287 reports, never to 0. Building the
        // router state counts in the report figure too.
        state.routing().routerState.set(router(1 + i % (kInputs - 1)));
        QApplication::processEvents();
        window.repaint();
    }
    figures.reportMs =
        std::chrono::duration<double, std::milli>(palomir::test::threadCPUTime() - began).count() / kReports;
    for (std::size_t i = 0; i < tiles.size(); ++i)
        figures.tilesMade += page->grid()->tiles()[i] != tiles[i];
    figures.stillsWrapped = stillsOf(*page) - stills;
    return figures;
}

void RoutingReport288Inputs(benchmark::State& state)
{
    application();
    Figures total;
    for (auto _ : state) {
        const Figures run = measure();
        total.buildMs += run.buildMs;
        total.reportMs += run.reportMs;
        total.tilesMade += run.tilesMade;
        total.stillsWrapped += run.stillsWrapped;
    }
    // The times are means per run, while the tile and still counts stay sums, so a single one in
    // any run shows.
    const double runs = double(state.iterations());
    state.counters["first_build_ms"] = total.buildMs / runs;
    state.counters["report_ms"] = total.reportMs / runs;
    state.counters["ratio"] = total.buildMs > 0 ? total.reportMs / total.buildMs : 0;
    state.counters["tiles_made"] = total.tilesMade;
    state.counters["stills_wrapped"] = total.stillsWrapped;
}

} // namespace

BENCHMARK(RoutingReport288Inputs)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
