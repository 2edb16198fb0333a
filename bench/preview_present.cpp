// Sixteen previews shown 1080p pictures every 1/30 s from a main-thread timer, painted offscreen:
// the main thread's CPU time per tick, beside a baseline that turns each picture into a QPixmap
// (the copy the preview avoids) and paints that. Ours over the baseline should stay at or below 0.5.
#include "BenchApplication.h"

#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/ThreadCPUTime.h"
#include "UI/Design/PreviewView.h"

#include <QApplication>
#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kViews = 16;
constexpr int kTicks = 90;
constexpr int kPictures = 4;

// A few 1080p pictures to cycle through, as a camera's newest pictures would.
const std::vector<palomir::PixelBufferRef>& pictures()
{
    static std::vector<palomir::PixelBufferRef> made = [] {
        std::vector<palomir::PixelBufferRef> list;
        for (int i = 0; i < kPictures; ++i) {
            auto picture = palomir::PixelBuffer::make(1920, 1080, palomir::PixelBuffer::Format::BGRA);
            for (std::uint32_t y = 0; y < 1080; ++y) {
                auto* row = picture->row(y);
                for (std::uint32_t x = 0; x < 1920 * 4; ++x)
                    row[x] = (x % 4 == 3) ? 0xFF : std::uint8_t(x / 7 + y + 40 * i);
            }
            list.push_back(picture);
        }
        return list;
    }();
    return made;
}

// The baseline's view: paints a QPixmap made from each picture.
class PixmapView : public QWidget {
public:
    void show(const palomir::PixelBufferRef& picture)
    {
        QImage wrapped(picture->data(), int(picture->width()), int(picture->height()),
                       qsizetype(picture->bytesPerRow()), QImage::Format_ARGB32_Premultiplied);
        pixmap_ = QPixmap::fromImage(wrapped);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(rect(), Qt::black);
        QSizeF size = QSizeF(pixmap_.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
        painter.drawPixmap(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), pixmap_,
                           QRectF(pixmap_.rect()));
    }

private:
    QPixmap pixmap_;
};

// Runs kTicks ticks of a 1/30 s main-thread timer showing the next picture in every view; the main
// thread's CPU time per tick, painting included, in milliseconds.
template <typename View>
double millisecondsPerTick(std::function<void(View&, const palomir::PixelBufferRef&)> show)
{
    QWidget window;
    auto* grid = new QGridLayout(&window);
    std::vector<View*> views;
    for (int i = 0; i < kViews; ++i) {
        views.push_back(new View);
        grid->addWidget(views.back(), i / 4, i % 4);
    }
    window.resize(4 * 320, 4 * 180);
    window.show();
    QApplication::processEvents();

    int tick = 0;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000 / 30);
    const auto began = palomir::test::threadCPUTime();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (View* view : views)
            show(*view, pictures()[std::size_t(tick) % pictures().size()]);
        if (++tick == kTicks) {
            timer.stop();
            QTimer::singleShot(0, &loop, &QEventLoop::quit); // after the last paint
        }
    });
    timer.start();
    loop.exec();
    return std::chrono::duration<double, std::milli>(palomir::test::threadCPUTime() - began).count() / kTicks;
}

void PreviewPresent16x1080p(benchmark::State& state)
{
    palomir::bench::benchApplication();
    pictures();
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        ours += millisecondsPerTick<palomir::PreviewView>(
            [](palomir::PreviewView& view, const palomir::PixelBufferRef& picture) { view.present(picture); });
        baseline += millisecondsPerTick<PixmapView>(
            [](PixmapView& view, const palomir::PixelBufferRef& picture) { view.show(picture); });
    }
    const double runs = double(state.iterations());
    state.counters["ours_ms"] = ours / runs;
    state.counters["pixmap_ms"] = baseline / runs;
    state.counters["ratio"] = baseline > 0 ? ours / baseline : 0;
}

} // namespace

BENCHMARK(PreviewPresent16x1080p)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
