// The canvas sink with a presenter that records what it is shown, and with the real preview view.
#include "Core/CanvasSink.h"
#include "PixelBuffer/PixelBuffer.h"
#include "UI/Design/PreviewView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace palomir {
namespace {

// Records every call; like every presenter, an empty buffer leaves the picture it shows.
class RecordingPresenter : public QObject, public FramePresenter {
public:
    explicit RecordingPresenter(std::vector<PixelBuffer*>& calls) : calls_(calls) {}
    void present(const PixelBufferRef& picture) override
    {
        calls_.push_back(picture.get());
        if (picture)
            shown = picture;
    }
    PixelBufferRef shown;

private:
    std::vector<PixelBuffer*>& calls_;
};

PixelBufferRef canvasTestFrame()
{
    auto frame = PixelBuffer::make(64, 36, PixelBuffer::Format::BGRA);
    std::fill(frame->data(), frame->data() + frame->bytesPerRow() * frame->height(), std::uint8_t(0x80));
    return frame;
}

TEST(CanvasSink, KeepsTheLatestForAPresenterAttachedLater)
{
    CanvasSink sink;
    std::vector<PixelBuffer*> calls;
    const auto first = canvasTestFrame();
    const auto second = canvasTestFrame();
    sink.deliver(first);
    sink.deliver(second);
    EXPECT_EQ(sink.latest().get(), second.get()) << "kept, not copied";
    EXPECT_EQ(sink.view(), nullptr);

    RecordingPresenter presenter(calls);
    sink.attach(&presenter);
    EXPECT_EQ(sink.view(), &presenter);
    EXPECT_EQ(calls, std::vector<PixelBuffer*> {second.get()}) << "shown the latest at once";

    const auto third = canvasTestFrame();
    sink.deliver(third);
    EXPECT_EQ(calls, (std::vector<PixelBuffer*> {second.get(), third.get()}));
}

TEST(CanvasSink, AnAbsentRenderClearsTheLatestWhileThePresenterKeepsItsPicture)
{
    CanvasSink sink;
    std::vector<PixelBuffer*> calls;
    RecordingPresenter presenter(calls);
    sink.attach(&presenter);
    EXPECT_TRUE(calls.empty()) << "nothing to show yet";
    const auto frame = canvasTestFrame();
    sink.deliver(frame);
    sink.deliver(PixelBufferRef());
    EXPECT_FALSE(sink.latest());
    EXPECT_EQ(calls, (std::vector<PixelBuffer*> {frame.get(), nullptr}));
    EXPECT_EQ(presenter.shown.get(), frame.get());

    // A monitor built now stays empty until the next frame.
    std::vector<PixelBuffer*> laterCalls;
    RecordingPresenter later(laterCalls);
    sink.attach(&later);
    EXPECT_TRUE(laterCalls.empty());
}

TEST(CanvasSink, ADestroyedPresenterIsNeverCalled)
{
    CanvasSink sink;
    std::vector<PixelBuffer*> calls;
    auto presenter = std::make_unique<RecordingPresenter>(calls);
    sink.attach(presenter.get());
    presenter.reset();
    EXPECT_EQ(sink.view(), nullptr);
    const auto frame = canvasTestFrame();
    sink.deliver(frame);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sink.latest().get(), frame.get()) << "the sink goes on working for the frame loop";
}

TEST(CanvasSink, ShowsItsFramesOnARealPreviewViewWithoutCopying)
{
    CanvasSink sink;
    const auto frame = canvasTestFrame();
    sink.deliver(frame);
    {
        PreviewView view;
        view.resize(320, 180);
        sink.attach(&view);
        EXPECT_EQ(view.image().constBits(), frame->data()) << "the view paints the delivered buffer itself";

        sink.deliver(PixelBufferRef());
        EXPECT_EQ(view.image().constBits(), frame->data()) << "an absent render leaves the picture";

        PreviewView built;
        sink.attach(&built);
        EXPECT_TRUE(built.image().isNull());
    }
    sink.deliver(canvasTestFrame());
    EXPECT_EQ(sink.view(), nullptr);
}

} // namespace
} // namespace palomir
