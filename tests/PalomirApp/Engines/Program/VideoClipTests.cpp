/*
 * Drives a video clip through loading, scrubbing, playing, pausing and ending, and checks the
 * picture, position and sound it gives at each point. Some tests read real files through a counted
 * reader, whose answers need the Qt event loop; others use scripted picture times answered by the
 * manual scheduler. The fixture owns both, and its helpers turn them so that requests, answers and
 * timers follow one another. Tests call tick() for the frame loop and mix the clip's ring for the
 * audio thread, so picture and sound move only as far as a test moves them.
 */
#include "Engines/Program/ClipReaderActor.h"
#include "Engines/Program/VideoClip.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Scheduling/ManualMainThreadScheduler.h"

#include "TestSupport/CountedFrame.h"
#include "TestSupport/PCMSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace palomir;
using namespace std::chrono_literals;

namespace {

std::string clipFile(const std::string& name)
{
    return std::string(PALOMIR_TEST_CLIPS) + "/" + name;
}

struct ReadCounts {
    int seeks = 0;
    int frames = 0;
    int sounds = 0;
    int answered = 0;
    // Requests made less answers received. Opening is not counted, so zero means no seek, picture
    // or sound read is still under way.
    int inFlight() const { return seeks + frames + sounds - answered; }
};

// The real reader, counted.
class CountingReading final : public ClipReading {
public:
    explicit CountingReading(std::shared_ptr<ReadCounts> counts) : counts_(std::move(counts)) {}
    void open(std::string path, std::function<void(ClipReader::Opened)> done) override
    {
        actor_.open(std::move(path), std::move(done));
    }
    void seek(double seconds, std::function<void(std::optional<std::string>)> done) override
    {
        // Counted before the request is handed over, so inFlight() covers it from the start and
        // cannot drop below zero on a quick answer.
        ++counts_->seeks;
        actor_.seek(seconds, answered(std::move(done)));
    }
    void nextFrame(std::function<void(std::optional<Frame>)> done) override
    {
        ++counts_->frames;
        actor_.nextFrame(answered(std::move(done)));
    }
    void nextAudio(std::function<void(PCMBufferRef)> done) override
    {
        ++counts_->sounds;
        actor_.nextAudio(answered(std::move(done)));
    }

private:
    template <typename Result>
    std::function<void(Result)> answered(std::function<void(Result)> done)
    {
        // The callback holds its own share of the counts, not a pointer to this object, so an
        // answer that comes after the reading is gone still has somewhere to count.
        return [counts = counts_, done = std::move(done)](Result result) {
            ++counts->answered;
            done(std::move(result));
        };
    }

    std::shared_ptr<ReadCounts> counts_;
    ClipReaderActor actor_;
};

// A stand-in movie of the given length whose pictures (without pixels) come at the given times and
// which has no sound; it answers through the manual scheduler, so a test's advance delivers.
class ScriptedReading final : public ClipReading {
public:
    ScriptedReading(ManualMainThreadScheduler& scheduler, double duration, std::vector<double> times)
        : scheduler_(scheduler), duration_(duration), times_(std::move(times))
    {
    }
    void open(std::string, std::function<void(ClipReader::Opened)> done) override
    {
        answer([this, done] { done({duration_, std::nullopt}); });
    }
    void seek(double seconds, std::function<void(std::optional<std::string>)> done) override
    {
        // Finds the last picture at or before the wanted time: with pictures at 0, 1.01 and 1.03,
        // a seek to 0.96 stops at 0. A time before the first picture also gives the first. The
        // place moves at once; only the answer waits for the scheduler.
        next_ = 0;
        while (next_ + 1 < times_.size() && times_[next_ + 1] <= seconds)
            ++next_;
        answer([done] { done(std::nullopt); });
    }
    void nextFrame(std::function<void(std::optional<Frame>)> done) override
    {
        std::optional<Frame> frame;
        // The picture is taken when asked for, not when answered, so requests made back to back
        // get successive pictures. After the last one the answer is an empty optional.
        if (next_ < times_.size())
            frame = Frame {nullptr, times_[next_++]};
        answer([done, frame] { done(frame); });
    }
    void nextAudio(std::function<void(PCMBufferRef)> done) override
    {
        // A null buffer tells the clip that there is no more sound, so with this reading its audio
        // is exhausted from the first read.
        answer([done] { done(nullptr); });
    }

private:
    void answer(std::function<void()> work) { answers_.push_back(scheduler_.after(0ns, std::move(work))); }

    ManualMainThreadScheduler& scheduler_;
    double duration_;
    std::vector<double> times_;
    std::size_t next_ = 0;
    std::vector<ScheduledWork> answers_;
};

class VideoClipTest : public ::testing::Test {
protected:
    // Runs the main thread's queued answers and the clip's timers until `done` holds (10 s of real
    // time at most); manual time moves 1 ms a turn.
    template <typename Predicate>
    bool settle(Predicate done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 10'000)
                return false;
            // Both queues need a turn: the event loop brings the real reader's answers, and the
            // advance fires what the clip has scheduled. Without either one, a chain of request
            // and answer would stall until the time limit.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            scheduler.advance(1ms);
        }
        return true;
    }

    // Lets the clip run for `span` of manual time with its answers delivered.
    void runFor(std::chrono::milliseconds span)
    {
        // Goes in steps of 1 ms instead of one leap, so that answers can arrive between the clip's
        // timers as they would in real running.
        for (auto passed = 0ms; passed < span; passed += 1ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            scheduler.advance(1ms);
        }
    }

    std::unique_ptr<VideoClip> loaded(const std::string& name, std::shared_ptr<ReadCounts> counts = nullptr)
    {
        if (!counts)
            counts = std::make_shared<ReadCounts>();
        auto clip = std::make_unique<VideoClip>(clipFile(name), scheduler, std::make_unique<CountingReading>(counts));
        // A failure ends the wait as well, so a file that cannot be opened does not use up the
        // full ten seconds; callers check which of the two they got.
        EXPECT_TRUE(settle([&] { return clip->isReady() || clip->failure(); }));
        return clip;
    }

    std::unique_ptr<VideoClip> scripted(double duration, std::vector<double> times)
    {
        auto clip = std::make_unique<VideoClip>("stand-in", scheduler,
                                                std::make_unique<ScriptedReading>(scheduler, duration, times));
        // The scripted answers are due after 0 ns, so an advance of no time at all is enough to
        // deliver them.
        scheduler.advance(0ms);
        EXPECT_TRUE(clip->isReady());
        return clip;
    }

    // A stand-in clip cued to `start` and playing, its pump's reads delivered.
    std::unique_ptr<VideoClip> playingFrom(double start, double duration, std::vector<double> times)
    {
        auto clip = scripted(duration, std::move(times));
        // The scrub has to come before play(), and its answers have to land first: on a playing
        // clip a scrub moves only the start point and leaves the position alone.
        clip->scrub(start);
        scheduler.advance(0ms);
        clip->play();
        scheduler.advance(50ms);
        return clip;
    }

    // Mixes `frames` of the clip's ring into silence at 48 kHz, as the programme audio thread does.
    static PCMBufferRef mixOut(VideoClip& clip, std::uint32_t frames)
    {
        auto out = PCMBuffer::makeFloat(48000, 2, frames);
        out->setFrameLength(frames);
        clip.audio()->mix(*out, 1.0f);
        return out;
    }

    // Gives the ring `seconds` of sound and mixes it all out, so its clock reads that much.
    static void hear(VideoClip& clip, double seconds)
    {
        // Rounded, because a product that falls just under a whole number would lose a sample if
        // cut off. Mixing out exactly what was written leaves played() higher by that number: 0.04
        // s is 1920 frames.
        const auto frames = static_cast<std::uint32_t>(std::lround(seconds * 48000));
        clip.audio()->write(test::constantBuffer(48000, {0.1f, 0.1f}, frames));
        mixOut(clip, frames);
    }

    static int shownNumber(const VideoClip& clip)
    {
        // Needs a current picture with real pixels, so it suits clips from loaded(); the scripted
        // pictures carry a null buffer.
        const PixelBufferRef& picture = clip.current()->buffer;
        return test::countedFrameNumber(picture->data(), picture->bytesPerRow());
    }

    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // must be members declared before it, which also makes them outlast it.
    int argc = 1;
    char name[16] = "video_clip";
    char* argv[1] = {name};
    QCoreApplication application {argc, argv};
    ManualMainThreadScheduler scheduler;
};

TEST_F(VideoClipTest, AFileThatCannotBePlayedSaysWhy)
{
    const std::pair<std::string, std::string> cases[] = {
        {"sound.m4a", "This file could not be opened: it has no video track"},
        {"absent.mp4", "This file could not be opened: the file is no longer there; choose it again"},
    };
    for (const auto& [file, failure] : cases) {
        SCOPED_TRACE(file);
        auto clip = loaded(file);
        EXPECT_EQ(clip->failure(), failure);
        EXPECT_FALSE(clip->isReady());
        // A clip that failed to open ignores play() and stays held.
        clip->play();
        EXPECT_EQ(clip->transport(), VideoClip::Transport::held);
    }
}

TEST_F(VideoClipTest, ALoadedClipIsHeldOnItsFirstFrameAndReadsNothingMore)
{
    auto counts = std::make_shared<ReadCounts>();
    auto clip = loaded("counted.mov", counts);
    ASSERT_TRUE(clip->isReady());
    EXPECT_DOUBLE_EQ(clip->duration(), 2.0);
    EXPECT_EQ(clip->position(), 0);
    EXPECT_EQ(clip->exactPosition(), 0);
    ASSERT_TRUE(clip->current());
    EXPECT_EQ(shownNumber(*clip), 0);
    EXPECT_EQ(clip->transport(), VideoClip::Transport::held);
    // Half a second in which a running pump would show itself; the counts below must still be
    // those of the load alone.
    runFor(500ms);
    EXPECT_EQ(counts->seeks, 1);
    EXPECT_EQ(counts->frames, 1) << "the cue's one picture";
    EXPECT_EQ(counts->sounds, 0) << "loading starts no pump";
    EXPECT_EQ(clip->audio()->queuedBuffers(), 0u);
}

TEST_F(VideoClipTest, AFrameIsDueWithinHalfAFrameOfThePosition)
{
    auto clip = playingFrom(0.96, 20, {0, 1.01, 1.03});
    ASSERT_EQ(clip->pending().size(), 2u);
    // Moves the position from 0.96 to 1.00. At 25 fps half a frame is 0.02 s, so the picture at
    // 1.01 is due already, while the one at 1.03 is 0.03 s off and keeps waiting.
    clip->tick(0.04);
    EXPECT_NEAR(clip->exactPosition(), 1.00, 1e-12);
    EXPECT_EQ(clip->current()->time, 1.01);
    ASSERT_EQ(clip->pending().size(), 1u);
    EXPECT_EQ(clip->pending().front().time, 1.03);
}

TEST_F(VideoClipTest, ThePictureFollowsTheAudioClockBeyondItsDrift)
{
    struct Case {
        const char* what;
        double heard; // seconds mixed out of the ring since the cue
        bool closeRing;
        double advance;
        double expected;
    };
    // The cue is at 10 s, so one second heard puts the audio clock at 11.0. A tick of 1.2 s takes
    // the picture to 11.2, too far ahead, and it is set back to 11.0; 1.15 s is let stand. With
    // nothing mixed, or with the ring closed, the audio clock has no say and the tick alone
    // counts.
    const Case cases[] = {
        {"picture 0.2 s ahead is pulled back", 1.0, false, 1.2, 11.0},
        {"0.15 s is within the drift", 1.0, false, 1.15, 11.15},
        {"no sound mixed yet", 0, false, 1.2, 11.2},
        {"ring closed", 1.0, true, 1.2, 11.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto clip = playingFrom(10, 20, {0, 10, 20});
        if (c.heard > 0)
            hear(*clip, c.heard);
        EXPECT_EQ(clip->audio()->played(), static_cast<std::int64_t>(c.heard * 48000));
        if (c.closeRing)
            clip->audio()->setOpen(false);
        clip->tick(c.advance);
        EXPECT_NEAR(clip->exactPosition(), c.expected, 1e-9);
    }
}

TEST_F(VideoClipTest, WithoutSoundTheClipAdvancesByFrameDurations)
{
    auto clip = playingFrom(0, 20, {0});
    for (int i = 0; i < 30; ++i)
        clip->tick(0.04);
    EXPECT_NEAR(clip->exactPosition(), 1.2, 1e-9);
    // The reading's first audio answer was null and nothing was ever mixed, so no audio clock held
    // the position back during the 30 ticks.
    EXPECT_TRUE(clip->audioExhausted());
}

TEST_F(VideoClipTest, AFrozenAudioClockHoldsThePictureSoonAfterTheSoundStops)
{
    auto clip = playingFrom(0, 20, {0});
    for (int i = 0; i < 25; ++i) { // one second of sound heard in step with the picture
        hear(*clip, 0.04);
        clip->tick(0.04);
    }
    // With the audio clock stuck at 1.0 the picture runs ahead until it exceeds the drift and is
    // then pulled back, again and again. The last position alone could fall anywhere in that
    // cycle, so the furthest one is kept too; steps of 0.04 s bring it within one frame of the
    // limit.
    double furthest = 0;
    for (int i = 0; i < 50; ++i) { // the slot went silent: nothing is mixed any more
        clip->tick(0.04);
        furthest = std::max(furthest, clip->exactPosition());
    }
    EXPECT_GE(furthest, 1.0 + VideoClip::kAudioDrift - 0.04);
    EXPECT_LE(furthest, 1.0 + VideoClip::kAudioDrift);
    EXPECT_LE(clip->exactPosition(), 1.0 + VideoClip::kAudioDrift);
}

TEST_F(VideoClipTest, TheClipEndsAMillisecondBeforeItsDurationAndPlaysAgainFromItsStartPoint)
{
    struct Case {
        double advance;
        VideoClip::Transport after;
    };
    // The clip ends at 2.0 − 0.001 = 1.999 s. From 1.9, a tick of 0.0995 reaches 1.9995 and ends
    // it; a tick of 0.098 reaches 1.998 and it plays on.
    for (const Case c : {Case {0.0995, VideoClip::Transport::ended}, Case {0.098, VideoClip::Transport::playing}}) {
        SCOPED_TRACE(c.advance);
        auto clip = playingFrom(1.9, 2.0, {0, 1.9, 1.96});
        clip->tick(c.advance);
        EXPECT_EQ(clip->transport(), c.after);
        if (c.after != VideoClip::Transport::ended)
            continue;
        EXPECT_FALSE(clip->audio()->isOpen());
        EXPECT_EQ(clip->current()->time, 1.96) << "the last picture stays on show";
        clip->play();
        EXPECT_EQ(clip->transport(), VideoClip::Transport::playing);
        // The position returns to the start point within play() itself, but the picture there has
        // to be read again, so it is checked only after the answers are delivered.
        EXPECT_EQ(clip->exactPosition(), 1.9);
        scheduler.advance(0ms);
        EXPECT_EQ(clip->current()->time, 1.9);
    }
}

TEST_F(VideoClipTest, AScrubStaysWithinTheClip)
{
    struct Case {
        const char* file;
        double to;
        double startPoint;
    };
    // A point before the start becomes 0, and one past the end stops short of it, 999 becoming
    // 19.95. In the short clip even 0.02 comes back to 0, never to a negative point.
    const Case cases[] = {
        {"long.mp4", -3, 0},
        {"long.mp4", 999, 19.95},
        {"short.mp4", 0.02, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.to));
        auto clip = loaded(c.file);
        clip->scrub(c.to);
        EXPECT_NEAR(clip->startPoint(), c.startPoint, 1e-9);
    }
}

TEST_F(VideoClipTest, ScrubbingAHeldClipShowsThePictureThereAndReadsItsSoundAhead)
{
    auto clip = loaded("counted.mov");
    clip->scrub(1.0);
    // Picture and sound are read separately, so the wait asks for both; the position alone could
    // be right while the ring is still filling.
    ASSERT_TRUE(settle([&] { return clip->exactPosition() == 1.0 && clip->audio()->queuedBuffers() > 10; }));
    EXPECT_EQ(shownNumber(*clip), 25);
    EXPECT_EQ(clip->transport(), VideoClip::Transport::held);
    EXPECT_TRUE(clip->pending().empty()) << "a held clip reads no pictures ahead";
    clip->audio()->setOpen(true); // only to hear what was queued: the ramp tells its time
    const PCMBufferRef heard = mixOut(*clip, 1);
    // The recorded ramp rises by 0.25 for each second of the clip, so a first sample of 0.25 means
    // that the queued sound begins at 1.0 s.
    EXPECT_NEAR(heard->floatChannel(0)[0] / 0.25, 1.0, 0.001);
}

// With key frames 2 s apart, a held clip scrubbed or cued between them shows the picture at the
// point, not the key frame before it.
TEST_F(VideoClipTest, ScrubbingOrCueingBetweenKeyFramesShowsThePictureAtThePoint)
{
    struct Case {
        double to;
        int picture;
    };
    auto clip = loaded("sparse.mov");
    // The picture is the point times 25, rounded down: 1.5 s gives 37.5 and so 37, and 1.99 s
    // gives 49.75 and so 49. Going from 2.0 to 1.99 steps back across a key frame, so the picture
    // must be reached from the one before.
    for (const Case c : {Case {1.5, 37}, Case {0.7, 17}, Case {2.3, 57}, Case {2.0, 50}, Case {1.99, 49}}) {
        SCOPED_TRACE(c.to);
        clip->scrub(c.to);
        ASSERT_TRUE(settle([&] { return clip->exactPosition() == c.to && shownNumber(*clip) == c.picture; }))
            << "shows " << shownNumber(*clip);
    }
    clip->play();
    ASSERT_TRUE(settle([&] {
        // Ticks only while a picture is waiting, so the position does not run away from the
        // reader.
        if (!clip->pending().empty())
            clip->tick(0.04);
        return shownNumber(*clip) > 51;
    }));
    clip->pause();
    // The start point is still 1.99 from the last scrub, so the cue has to go back to picture 49
    // after play has passed 51.
    clip->cueToStart();
    ASSERT_TRUE(settle([&] { return shownNumber(*clip) == 49; })) << "shows " << shownNumber(*clip);
}

TEST_F(VideoClipTest, ScrubbingAPlayingClipMovesOnlyItsStartPoint)
{
    auto counts = std::make_shared<ReadCounts>();
    auto clip = loaded("long.mp4", counts);
    clip->play();
    runFor(50ms);
    clip->tick(0.04);
    clip->scrub(5);
    runFor(50ms);
    EXPECT_EQ(clip->startPoint(), 5);
    EXPECT_NEAR(clip->exactPosition(), 0.04, 1e-9);
    EXPECT_EQ(clip->transport(), VideoClip::Transport::playing);
    // The one seek is the load's own; the scrub must not have asked for another.
    EXPECT_EQ(counts->seeks, 1);
}

TEST_F(VideoClipTest, ThePublishedPositionMovesOnWholeSeconds)
{
    auto clip = loaded("long.mp4");
    clip->scrub(3);
    ASSERT_TRUE(settle([&] { return clip->exactPosition() == 3; }));
    EXPECT_EQ(clip->position(), 3);
    clip->play();
    // 0.9375 and 0.0625 are exact in binary, so the sum is exactly 4 and the positions can be
    // compared without a tolerance.
    clip->tick(0.9375);
    EXPECT_EQ(clip->exactPosition(), 3.9375);
    EXPECT_EQ(clip->position(), 3);
    clip->tick(0.0625);
    EXPECT_EQ(clip->position(), 4);
    clip->pause();
    clip->scrub(0);
    EXPECT_EQ(clip->position(), 4) << "the scrub's cue has not run yet";
    // Cues at once. No time is advanced after the scrub, so the change to 0 comes from this call
    // and not from the scrub's own delayed cue.
    clip->cueToStart();
    EXPECT_EQ(clip->position(), 0);
    EXPECT_EQ(clip->exactPosition(), 0);
}

TEST_F(VideoClipTest, PauseThenPlayResumesWhereItStoppedWithoutASeek)
{
    auto counts = std::make_shared<ReadCounts>();
    auto clip = loaded("counted.mov", counts);
    clip->play();
    ASSERT_TRUE(settle([&] { return clip->pending().size() == VideoClip::kQueueDepth; }));
    for (int i = 0; i < 5; ++i)
        clip->tick(0.04);
    clip->pause();
    ASSERT_TRUE(settle([&] { return counts->inFlight() == 0; })); // a read under way still lands
    const double at = clip->exactPosition();
    const int shown = shownNumber(*clip);
    const std::size_t frames = clip->pending().size();
    const std::size_t sound = clip->audio()->queuedBuffers();
    runFor(300ms);
    EXPECT_EQ(clip->pending().size(), frames) << "nothing is read while paused";
    EXPECT_EQ(clip->audio()->queuedBuffers(), sound);
    clip->play();
    EXPECT_EQ(clip->exactPosition(), at);
    EXPECT_EQ(shownNumber(*clip), shown);
    // The next picture is exactly one frame after the one on show, so the pause neither dropped
    // nor repeated any.
    EXPECT_NEAR(clip->pending().front().time, clip->current()->time + 0.04, 1e-9);
    EXPECT_EQ(counts->seeks, 1);
}

// The whole path, for real: the clip's reader decodes, the frame loop ticks at 25 fps, and the
// programme audio thread's part is played by mixing the ring into 48 kHz buffers each period.
TEST_F(VideoClipTest, PlayedThroughItShowsEveryFrameInOrderWithItsSound)
{
    auto clip = loaded("counted.mov");
    ASSERT_TRUE(clip->isReady());
    std::vector<int> shown {shownNumber(*clip)};
    clip->play();
    for (int period = 0; clip->transport() == VideoClip::Transport::playing; ++period) {
        // Fifty periods of 0.04 s cover the two-second clip; the limit stops the test if the clip
        // never ends.
        ASSERT_LT(period, 60);
        // The reader keeps ahead of the loop, as it does on any machine that plays the clip live.
        ASSERT_TRUE(settle([&] {
            return (clip->audioExhausted() || clip->audio()->queuedBuffers() >= 4)
                && (!clip->pending().empty() || shown.back() == 49);
        }));
        // The sound is mixed before the tick, so the audio clock has already moved by the same
        // 0.04 s (1920 samples) when the clip compares the two.
        const PCMBufferRef heard = mixOut(*clip, 1920);
        clip->tick(0.04);
        // Only changes are noted, so a skipped picture or a step backwards breaks the list, while
        // one shown for two periods does not.
        if (shown.back() != shownNumber(*clip))
            shown.push_back(shownNumber(*clip));
        // The ramp's last mixed sample tells the clip time being heard.
        const double soundAt = heard->floatChannel(0)[1919] / 0.25;
        // In period 0 the last sample mixed lies at 1919 / 48000 = 0.03998 s, while the tick has
        // brought up the picture at 0.04.
        EXPECT_NEAR(soundAt, clip->current()->time, 0.04) << "period " << period;
    }
    std::vector<int> everyFrame(50);
    for (int i = 0; i < 50; ++i)
        everyFrame[i] = i;
    EXPECT_EQ(shown, everyFrame);
    EXPECT_EQ(clip->transport(), VideoClip::Transport::ended);
}

} // namespace
