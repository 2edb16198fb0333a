#pragma once

#include "Engines/Program/LiveKit.h"
#include "Scheduling/MainThreadScheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace palomir::test {

// A scripted live-streaming kit. Main-thread calls complete through the scheduler after their
// scripted delay (a connect may hang for ever); audio calls run on the caller's thread and can be
// held (a slow consumer). It counts every object it made that is neither closed nor destroyed.
class FakeLiveKit final : public LiveKit {
public:
    using Delay = std::chrono::nanoseconds;

    // What one connection and its stream do, in the order connections are made.
    struct Script {
        std::optional<std::string> videoSettingsError;
        std::optional<std::string> audioSettingsError;
        std::optional<std::string> connectError;
        std::optional<std::string> publishError;
        std::optional<Delay> connectDelay = Delay::zero(); // none: never completes
        std::vector<Delay> videoHandOffDelays;             // per hand-off, then zero
        // Every n-th hand-off (n > 0) completes with an error: the picture was not taken.
        std::size_t refuseEveryHandOff = 0;
        std::optional<Delay> closeDelay = Delay::zero(); // of the stream's close; none: never completes
    };

    // Gates an audio call until opened.
    class Gate {
    public:
        void hold();
        void open();
        void pass();

    private:
        std::mutex mutex_;
        std::condition_variable wake_;
        bool held_ = false;
    };

    struct Counter {
        std::atomic<int> open {0};
    };

    class FakeMixer;
    class FakeConnection;
    class FakeStream;

    explicit FakeLiveKit(MainThreadScheduler& scheduler);
    ~FakeLiveKit() override;

    void expect(Script script) { scripts_.push_back(std::move(script)); }

    std::shared_ptr<Mixer> makeMixer() override;
    std::shared_ptr<Connection> makeConnection(const ConnectionOptions& options) override;
    std::shared_ptr<Stream> makeStream(std::shared_ptr<Connection> connection) override;

    // The objects made, in order (kept alive here only for mixers).
    const std::vector<std::shared_ptr<FakeMixer>>& mixers() const { return mixers_; }
    std::vector<std::shared_ptr<FakeConnection>> connections() const;
    std::vector<std::shared_ptr<FakeStream>> streams() const;
    // Connections and streams made and neither closed nor destroyed.
    int openObjects() const { return counter_->open.load(); }
    // Calls made that never complete, and dropping their completions.
    std::size_t hungCalls() const { return hung_.size(); }
    void releaseHungCalls() { hung_.clear(); }

    void complete(Completion done, std::optional<Delay> delay, std::optional<std::string> error);

private:
    MainThreadScheduler& scheduler_;
    std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
    std::deque<Script> scripts_;
    std::vector<std::shared_ptr<FakeMixer>> mixers_;
    std::vector<std::weak_ptr<FakeConnection>> connections_;
    std::vector<std::weak_ptr<FakeStream>> streams_;
    std::vector<ScheduledWork> pending_;
    std::vector<Completion> hung_;
};

class FakeLiveKit::FakeMixer final : public LiveKit::Mixer {
public:
    explicit FakeMixer(FakeLiveKit& kit) : kit_(kit) {}

    void setAudioSettings(const MixerAudioSettings& settings, Completion done) override;
    void addOutput(std::shared_ptr<MixerOutput> output, Completion done) override;
    void start(Completion done) override;
    void stop(Completion done) override;
    void appendAudio(ConstPCMBufferRef buffer, AudioTime time, int track) override;

    std::optional<MixerAudioSettings> settings;
    bool started = false;
    bool stopped = false;
    Gate appendGate;

    std::vector<AudioTime> appendedTimes() const;
    // Appends handed to every output.
    std::uint64_t delivered() const { return delivered_.load(); }

private:
    FakeLiveKit& kit_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<MixerOutput>> outputs_;
    std::vector<AudioTime> appended_;
    std::atomic<std::uint64_t> delivered_ {0};
};

class FakeLiveKit::FakeConnection final : public LiveKit::Connection {
public:
    FakeConnection(FakeLiveKit& kit, Script script, std::shared_ptr<Counter> counter);
    ~FakeConnection() override;

    void connect(const std::string& url, Completion done) override;
    void isConnected(std::function<void(bool)> answer) override;
    void onLoss(std::function<void()> lost) override { loss = std::move(lost); }
    void close(Completion done) override;

    const Script script;
    std::string url;
    bool connected = false;
    // What the engine asked to hear when a write finds the connection gone.
    std::function<void()> loss;
    bool closed = false;
    int asked = 0;

private:
    FakeLiveKit& kit_;
    std::shared_ptr<Counter> counter_;
};

class FakeLiveKit::FakeStream final : public LiveKit::Stream {
public:
    FakeStream(FakeLiveKit& kit, std::shared_ptr<FakeConnection> connection, std::shared_ptr<Counter> counter);
    ~FakeStream() override;

    void setVideoSettings(const VideoSettings& settings, Completion done) override;
    void setAudioSettings(const AudioSettings& settings, Completion done) override;
    void publish(const std::string& name, Completion done) override;
    void appendVideo(const VideoSample& sample, Completion done) override;
    void appendAudio(ConstPCMBufferRef buffer, AudioTime time) override;
    void close(Completion done) override;
    void closePromptly(Completion done) override;
    void abandon() override;

    const std::shared_ptr<FakeConnection> connection;
    // When its close was asked for (on the kit's scheduler), whether for a quit, and whether it
    // was abandoned.
    std::optional<std::chrono::steady_clock::time_point> closeAskedAt;
    bool closedPromptly = false;
    bool abandoned = false;
    std::optional<VideoSettings> videoSettings;
    std::optional<AudioSettings> audioSettings;
    std::optional<std::string> publishedName;
    std::vector<VideoSample> samples;
    bool closed() const { return closed_.load(); }
    std::uint64_t audioAppended() const { return audioAppended_.load(); }
    Gate audioGate;

private:
    FakeLiveKit& kit_;
    std::shared_ptr<Counter> counter_;
    std::atomic<bool> closed_ {false};
    std::atomic<std::uint64_t> audioAppended_ {0};
};

} // namespace palomir::test
