// The NDI programme output over the stand-in runtime, which the build puts on this executable's
// own search list; the test's receivers and finder are the other end. Time is a hand-moved clock.
#include "Engines/Program/NDIOutputEngine.h"

#include "Scheduling/ManualMainThreadScheduler.h"
#include "System/SettingsStore.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MediaCore/ProgramTestPictures.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/ThreadRunDelay.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <cstring>
#include <set>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::ProgramTestPictures;

constexpr std::uint32_t kWaitMilliseconds = 1000;

struct Release {
    void operator()(PalomirNDIReceiver* r) const { palomirndi_receiver_release(r); }
    void operator()(PalomirNDIFinder* f) const { palomirndi_finder_release(f); }
    void operator()(PalomirPixelBuffer* b) const { palomirpb_release(b); }
};
template <typename T>
using Owned = std::unique_ptr<T, Release>;

// A switch of the stand-in, reached through the copy the bridge loaded.
template <typename Value>
void standinSwitch(const char* name, Value value)
{
    const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib/libndi.so";
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto set = reinterpret_cast<void (*)(Value)>(dlsym(handle, name));
    dlclose(handle);
    ASSERT_NE(set, nullptr);
    set(value);
}

void refuseSenders(bool refuse)
{
    standinSwitch("standin_ndi_refuse_senders", refuse);
}

std::set<std::string> listedSources()
{
    Owned<PalomirNDIFinder> finder(palomirndi_finder_create());
    std::set<std::string> names;
    for (std::uint32_t i = 0, n = palomirndi_finder_refresh(finder.get()); i < n; ++i)
        names.insert(palomirndi_finder_name(finder.get(), i));
    return names;
}

class NDIOutputEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::coreApplication();
        ASSERT_TRUE(palomirndi_available()) << "stand-in runtime not on the search list";
    }

    std::filesystem::path settingsFile() const { return home_.root() / "settings.json"; }

    // One picture a frame period, with the clock moved to its time first; each is sent before the
    // next, as at a real frame rate.
    void sendFrames(NDIOutputEngine& engine, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (sent_ > 0)
                scheduler_.advance(40ms);
            engine.append(ProgramTestPictures::paint(320, 192, sent_++));
            ASSERT_TRUE(test::waitFor([&] { return engine.queuedPictures() == 0; }, 5000ms));
        }
    }

    test::TempHome home_;
    ManualMainThreadScheduler scheduler_;
    std::int64_t sent_ = 0;
};

TEST_F(NDIOutputEngineTest, ConstructionReadsTheNameAndWritesNothing)
{
    SettingsStore settings(settingsFile());
    NDIOutputEngine engine(scheduler_, settings);
    EXPECT_EQ(engine.sourceName(), "Palomir Programme");
    EXPECT_FALSE(settings.contains(NDIOutputEngine::kSourceNameKey));
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));

    settings.setString(NDIOutputEngine::kSourceNameKey, "Hall B");
    EXPECT_EQ(NDIOutputEngine(scheduler_, settings).sourceName(), "Hall B");
}

TEST_F(NDIOutputEngineTest, ProgrammePicturesAndSoundArriveAsSent)
{
    SettingsStore settings(settingsFile());
    settings.setString(NDIOutputEngine::kSourceNameKey, "Pictures");
    NDIOutputEngine engine(scheduler_, settings);
    Owned<PalomirNDIReceiver> receiver(palomirndi_receiver_create("Pictures", nullptr));
    engine.start();
    ASSERT_TRUE(engine.isRunning()) << engine.error().value_or("");

    const PixelBufferRef picture = ProgramTestPictures::paint(320, 192, 7);
    engine.append(picture);
    Owned<PalomirPixelBuffer> got(palomirndi_receiver_copy_frame(receiver.get(), kWaitMilliseconds));
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(palomirpb_width(got.get()), 320u);
    ASSERT_EQ(palomirpb_height(got.get()), 192u);
    auto* sent = reinterpret_cast<PalomirPixelBuffer*>(picture.get());
    for (std::uint32_t y = 0; y < 192; ++y)
        ASSERT_EQ(std::memcmp(palomirpb_base_address(got.get()) + y * palomirpb_bytes_per_row(got.get()),
                              palomirpb_base_address(sent) + y * palomirpb_bytes_per_row(sent), 320 * 4),
                  0)
            << y;

    PCMBufferRef sound = PCMBuffer::makeFloat(48000, 2, 1024);
    sound->setFrameLength(1024);
    for (int i = 0; i < 1024; ++i) {
        sound->floatChannel(0)[i] = float(i) / 1024;
        sound->floatChannel(1)[i] = -float(i) / 1024;
    }
    engine.appendAudio(sound, AudioTime {});
    QCoreApplication::processEvents();
    EXPECT_EQ(palomirndi_receiver_copy_frame(receiver.get(), kWaitMilliseconds), nullptr);
    ASSERT_TRUE(palomirndi_receiver_has_audio(receiver.get()));
    EXPECT_EQ(palomirndi_receiver_audio_sample_rate(receiver.get()), 48000);
    EXPECT_EQ(palomirndi_receiver_audio_channels(receiver.get()), 2);
    EXPECT_EQ(palomirndi_receiver_audio_frame_count(receiver.get()), 1024);
    // The receiver interleaves what came planar, left first: 2048 floats in all.
    std::vector<float> out(2048);
    ASSERT_TRUE(palomirndi_receiver_copy_audio(receiver.get(), out.data(), out.size()));
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(out[2 * i], float(i) / 1024) << i;
        ASSERT_EQ(out[2 * i + 1], -float(i) / 1024) << i;
    }

    // Nothing goes out while off.
    engine.stop();
    engine.append(picture);
    engine.appendAudio(sound, AudioTime {});
    QCoreApplication::processEvents();
    EXPECT_EQ(palomirndi_receiver_copy_frame(receiver.get(), 50), nullptr);
    EXPECT_FALSE(palomirndi_receiver_has_audio(receiver.get()));
}

// A runtime that takes its time over each picture, as one that compresses it does, holds neither
// the caller nor an unbounded queue: the caller hands pictures on and goes on, the rest are dropped.
// The caller's time is its wall time less its waits for a CPU, which a loaded machine adds and a
// caller held by a send cannot hide among.
TEST_F(NDIOutputEngineTest, ASlowRuntimeHoldsNeitherTheCallerNorMoreThanTheQueuedPictures)
{
    constexpr int kSendMilliseconds = 400;
    SettingsStore settings(settingsFile());
    settings.setString(NDIOutputEngine::kSourceNameKey, "Slow");
    NDIOutputEngine engine(scheduler_, settings);
    Owned<PalomirNDIReceiver> receiver(palomirndi_receiver_create("Slow", nullptr));
    engine.start();
    ASSERT_TRUE(engine.isRunning()) << engine.error().value_or("");
    standinSwitch("standin_ndi_set_send_milliseconds", std::int32_t {kSendMilliseconds});

    const auto began = std::chrono::steady_clock::now();
    const auto runDelayBefore = test::threadRunDelay();
    for (int i = 0; i < 6; ++i) {
        engine.append(ProgramTestPictures::paint(320, 192, i));
        EXPECT_LE(engine.queuedPictures(), NDIOutputEngine::kMaxQueuedPictures);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began - (test::threadRunDelay() - runDelayBefore),
              std::chrono::milliseconds(kSendMilliseconds / 2));
    Owned<PalomirPixelBuffer> got(palomirndi_receiver_copy_frame(receiver.get(), kWaitMilliseconds));
    EXPECT_NE(got, nullptr);
    standinSwitch("standin_ndi_set_send_milliseconds", std::int32_t {0});
    EXPECT_TRUE(test::waitFor([&] { return engine.queuedPictures() == 0; }, 5000ms));
}

TEST_F(NDIOutputEngineTest, NamesThatCannotStart)
{
    SettingsStore settings(settingsFile());
    NDIOutputEngine engine(scheduler_, settings);
    engine.setSourceName("  \t ");
    engine.start();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.error(), NDIOutputEngine::kNoNameSentence);

    refuseSenders(true);
    engine.setSourceName("Refused");
    engine.start();
    refuseSenders(false);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.error(), NDIOutputEngine::kCannotCreateSentence);

    // Leading spaces are the operator's: the sender carries them.
    engine.setSourceName("  Studio");
    engine.start();
    EXPECT_TRUE(engine.isRunning());
    EXPECT_FALSE(engine.error());
    EXPECT_TRUE(listedSources().count("  Studio"));
}

TEST_F(NDIOutputEngineTest, TheRateIsPublishedAtTheFirstFrameAfterAFullSecond)
{
    SettingsStore settings(settingsFile());
    NDIOutputEngine engine(scheduler_, settings);
    engine.start();
    ASSERT_TRUE(engine.isRunning());
    sendFrames(engine, 25); // 0 … 0.96 s
    EXPECT_EQ(engine.framesSent(), 0u);
    EXPECT_EQ(engine.sentRate(), 0);
    sendFrames(engine, 1); // at 1.0 s
    EXPECT_EQ(engine.framesSent(), 26u);
    EXPECT_NEAR(engine.sentRate(), 25, 1.5);
    sendFrames(engine, 10);
    EXPECT_EQ(engine.framesSent(), 26u);

    // Off: frames change nothing, and the published counts stay for the card.
    engine.stop();
    sendFrames(engine, 30);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.framesSent(), 26u);
    EXPECT_NEAR(engine.sentRate(), 25, 1.5);
}

TEST_F(NDIOutputEngineTest, ARenameRestartsOnlyARunningSender)
{
    SettingsStore settings(settingsFile());
    NDIOutputEngine engine(scheduler_, settings);
    engine.setSourceName("Before");
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(settings.string(NDIOutputEngine::kSourceNameKey), "Before");
    EXPECT_FALSE(listedSources().count("Before"));

    engine.start();
    sendFrames(engine, 30);
    ASSERT_EQ(engine.framesSent(), 26u);
    engine.setSourceName("Before"); // the same name: nothing
    EXPECT_EQ(engine.framesSent(), 26u);
    EXPECT_TRUE(listedSources().count("Before"));

    engine.setSourceName("After");
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(settings.string(NDIOutputEngine::kSourceNameKey), "After");
    EXPECT_EQ(engine.framesSent(), 0u);
    EXPECT_EQ(engine.sentRate(), 0);
    const auto names = listedSources();
    EXPECT_TRUE(names.count("After"));
    EXPECT_FALSE(names.count("Before"));
    // The window starts again with the new sender: its first frame now, then one a period.
    sent_ = 0;
    sendFrames(engine, 25);
    EXPECT_EQ(engine.framesSent(), 0u);
    sendFrames(engine, 1);
    EXPECT_EQ(engine.framesSent(), 26u);
}

TEST_F(NDIOutputEngineTest, ConnectionsArePolledEverySecondAndClearedByStopping)
{
    SettingsStore settings(settingsFile());
    settings.setString(NDIOutputEngine::kSourceNameKey, "Watched");
    NDIOutputEngine engine(scheduler_, settings);
    Owned<PalomirNDIReceiver> first(palomirndi_receiver_create("Watched", nullptr));
    engine.start();
    EXPECT_EQ(engine.connections(), 1); // counted at once

    Owned<PalomirNDIReceiver> second(palomirndi_receiver_create("Watched", nullptr));
    scheduler_.advance(999ms);
    EXPECT_EQ(engine.connections(), 1);
    scheduler_.advance(1ms);
    EXPECT_EQ(engine.connections(), 2);

    engine.stop();
    EXPECT_EQ(engine.connections(), 0);
    EXPECT_EQ(scheduler_.pendingCount(), 0u);
}

} // namespace
} // namespace palomir
