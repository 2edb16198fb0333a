// Its own program: it replaces the global allocation functions to look at the sink's lock at the
// moment a PCM buffer of a chosen size is allocated.
#include "Engines/Capture/FrameSink.h"

#include "CaptureTestSamples.h"
#include "Engines/Program/ProgramSourceAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

namespace {

std::atomic<std::size_t> gWatchedSize {0};
std::atomic<palomir::FrameSink*> gWatchedSink {nullptr};
std::atomic<int> gChecks {0};
std::atomic<int> gHeld {0};
thread_local bool tInCheck = false;

// A hub read from another thread finishes only while nobody holds the sink's lock. When the caller
// holds it, the reader waits until the caller lets go, long after this check has given up.
bool lockIsFree(palomir::FrameSink& sink)
{
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([&sink, done] {
        sink.framesDelivered();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

void* allocate(std::size_t size)
{
    if (size == gWatchedSize.load() && !tInCheck) {
        if (palomir::FrameSink* sink = gWatchedSink.load()) {
            tInCheck = true;
            ++gChecks;
            if (!lockIsFree(*sink))
                ++gHeld;
            tInCheck = false;
        }
    }
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace palomir {
namespace {

TEST(FrameSinkLock, NoSinkLockIsHeldWhileAPCMBufferIsMadeOrSubmitted)
{
    constexpr std::uint32_t kFrames = 777; // a size nothing else here allocates
    ProgramSourceAudio::shared().setSource(ProgramSourceAudio::SourceKey::channel(1));
    FrameSink sink;
    sink.setProgrammeChannel(1);
    const CaptureAudioSample sample =
        test::planarFloatSample({std::vector<float>(kFrames, 0.25f), std::vector<float>(kFrames, -0.25f)});

    // The sink's copy and the programme's own copy of this lane-shaped sound are both this size.
    gWatchedSink = &sink;
    gWatchedSize = 2 * sizeof(float) * kFrames;
    std::thread audio([&] { sink.captureAudio(sample); });
    audio.join();
    gWatchedSize = 0;
    gWatchedSink = nullptr;

    EXPECT_EQ(sink.pcmBuffersMade(), 1u);
    EXPECT_EQ(ProgramSourceAudio::shared().queuedBuffers().first, 1u);
    EXPECT_EQ(gChecks.load(), 2);
    EXPECT_EQ(gHeld.load(), 0);
    ProgramSourceAudio::shared().setSource(std::nullopt);
}

} // namespace
} // namespace palomir
