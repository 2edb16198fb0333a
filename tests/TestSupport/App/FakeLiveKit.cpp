/*
 * Imitates a live-streaming kit with objects that record their calls and answer from scripts. A
 * connection takes its script when it is made, and its stream follows the same one. Main-thread
 * calls end in complete, which schedules the answer or keeps it unanswered; audio calls pass a
 * gate on the caller's thread. One shared counter rises for each connection and stream made and
 * falls once when it is closed, abandoned or destroyed.
 */
#include "TestSupport/App/FakeLiveKit.h"

#include <utility>

namespace palomir::test {

void FakeLiveKit::Gate::hold()
{
    std::lock_guard guard(mutex_);
    held_ = true;
}

void FakeLiveKit::Gate::open()
{
    {
        std::lock_guard guard(mutex_);
        held_ = false;
    }
    // Woken after the lock is released, so the waiting threads can take it at once.
    wake_.notify_all();
}

void FakeLiveKit::Gate::pass()
{
    std::unique_lock guard(mutex_);
    // Returns at once while the gate is open; the condition also sends a spurious wake-up back to
    // waiting.
    wake_.wait(guard, [this] { return !held_; });
}

FakeLiveKit::FakeLiveKit(MainThreadScheduler& scheduler) : scheduler_(scheduler) {}

FakeLiveKit::~FakeLiveKit() = default;

std::shared_ptr<LiveKit::Mixer> FakeLiveKit::makeMixer()
{
    mixers_.push_back(std::make_shared<FakeMixer>(*this));
    return mixers_.back();
}

std::shared_ptr<LiveKit::Connection> FakeLiveKit::makeConnection(const ConnectionOptions&)
{
    Script script;
    // Scripts are used in the order of the expect calls. With none left the connection gets a
    // default script, under which every call succeeds without delay.
    if (!scripts_.empty()) {
        script = std::move(scripts_.front());
        scripts_.pop_front();
    }
    auto connection = std::make_shared<FakeConnection>(*this, std::move(script), counter_);
    // Only a weak reference is kept, so the test's record does not prolong the object's life and
    // openObjects shows what its users still hold.
    connections_.push_back(connection);
    return connection;
}

std::shared_ptr<LiveKit::Stream> FakeLiveKit::makeStream(std::shared_ptr<Connection> connection)
{
    // The cast relies on the connection having come from makeConnection. The stream shares
    // ownership of it, so the script it reads outlives its calls.
    auto stream =
        std::make_shared<FakeStream>(*this, std::static_pointer_cast<FakeConnection>(std::move(connection)), counter_);
    streams_.push_back(stream);
    return stream;
}

std::vector<std::shared_ptr<FakeLiveKit::FakeConnection>> FakeLiveKit::connections() const
{
    // Destroyed connections stay in the list as null, so an index still means the order of making;
    // check an entry before using it.
    std::vector<std::shared_ptr<FakeConnection>> alive;
    for (const auto& connection : connections_)
        alive.push_back(connection.lock());
    return alive;
}

std::vector<std::shared_ptr<FakeLiveKit::FakeStream>> FakeLiveKit::streams() const
{
    std::vector<std::shared_ptr<FakeStream>> alive;
    for (const auto& stream : streams_)
        alive.push_back(stream.lock());
    return alive;
}

void FakeLiveKit::complete(Completion done, std::optional<Delay> delay, std::optional<std::string> error)
{
    // Without a delay the completion is stored, not dropped, so whatever it captured stays alive
    // until releaseHungCalls.
    if (!delay) {
        hung_.push_back(std::move(done));
        return;
    }
    // Even a zero delay goes through the scheduler, and the returned handle is kept with the kit.
    pending_.push_back(scheduler_.after(*delay, [done = std::move(done), error = std::move(error)] { done(error); }));
}

void FakeLiveKit::FakeMixer::setAudioSettings(const MixerAudioSettings& audio, Completion done)
{
    settings = audio;
    kit_.complete(std::move(done), Delay::zero(), std::nullopt);
}

void FakeLiveKit::FakeMixer::addOutput(std::shared_ptr<MixerOutput> output, Completion done)
{
    {
        std::lock_guard guard(mutex_);
        outputs_.push_back(std::move(output));
    }
    kit_.complete(std::move(done), Delay::zero(), std::nullopt);
}

void FakeLiveKit::FakeMixer::start(Completion done)
{
    started = true;
    kit_.complete(std::move(done), Delay::zero(), std::nullopt);
}

void FakeLiveKit::FakeMixer::stop(Completion done)
{
    stopped = true;
    kit_.complete(std::move(done), Delay::zero(), std::nullopt);
}

void FakeLiveKit::FakeMixer::appendAudio(ConstPCMBufferRef buffer, AudioTime time, int track)
{
    // Passed before the mutex is taken, so a held append does not block addOutput or
    // appendedTimes.
    appendGate.pass();
    std::vector<std::shared_ptr<MixerOutput>> outputs;
    {
        std::lock_guard guard(mutex_);
        // Only track 0 is recorded and sent on; other tracks count neither as appended nor as
        // delivered.
        if (track != 0)
            return;
        appended_.push_back(time);
        // Copied so that the outputs are called without the mutex and may call the mixer
        // themselves.
        outputs = outputs_;
    }
    for (const auto& output : outputs)
        output->mixedAudio(buffer, time);
    // Raised after the last output has returned, so a test that sees the count knows mixedAudio is
    // done.
    ++delivered_;
}

std::vector<AudioTime> FakeLiveKit::FakeMixer::appendedTimes() const
{
    std::lock_guard guard(mutex_);
    return appended_;
}

FakeLiveKit::FakeConnection::FakeConnection(FakeLiveKit& kit, Script script, std::shared_ptr<Counter> counter)
    : script(std::move(script)), kit_(kit), counter_(std::move(counter))
{
    // The counter is shared rather than reached through the kit, so the destructor can lower it
    // even after the kit is gone.
    ++counter_->open;
}

FakeLiveKit::FakeConnection::~FakeConnection()
{
    if (!closed)
        --counter_->open;
}

void FakeLiveKit::FakeConnection::connect(const std::string& address, Completion done)
{
    url = address;
    // Set when the connect is asked for, not when its completion runs.
    connected = !script.connectError;
    kit_.complete(std::move(done), script.connectDelay, script.connectError);
}

void FakeLiveKit::FakeConnection::isConnected(std::function<void(bool)> answer)
{
    ++asked;
    // The answer is fixed at the time of asking: a close before it is delivered does not change
    // it.
    kit_.complete([answer = std::move(answer), now = connected](auto) { answer(now); }, Delay::zero(), std::nullopt);
}

void FakeLiveKit::FakeConnection::close(Completion done)
{
    // A second close lowers nothing but still gets its completion.
    if (!closed)
        --counter_->open;
    closed = true;
    connected = false;
    kit_.complete(std::move(done), Delay::zero(), std::nullopt);
}

FakeLiveKit::FakeStream::FakeStream(FakeLiveKit& kit, std::shared_ptr<FakeConnection> connection,
                                    std::shared_ptr<Counter> counter)
    : connection(std::move(connection)), kit_(kit), counter_(std::move(counter))
{
    ++counter_->open;
}

FakeLiveKit::FakeStream::~FakeStream()
{
    if (!closed_)
        --counter_->open;
}

void FakeLiveKit::FakeStream::setVideoSettings(const VideoSettings& settings, Completion done)
{
    // Settings are recorded even when the script refuses them, unlike the name in publish.
    videoSettings = settings;
    kit_.complete(std::move(done), Delay::zero(), connection->script.videoSettingsError);
}

void FakeLiveKit::FakeStream::setAudioSettings(const AudioSettings& settings, Completion done)
{
    audioSettings = settings;
    kit_.complete(std::move(done), Delay::zero(), connection->script.audioSettingsError);
}

void FakeLiveKit::FakeStream::publish(const std::string& name, Completion done)
{
    // A refused publish leaves the published name empty.
    if (!connection->script.publishError)
        publishedName = name;
    kit_.complete(std::move(done), Delay::zero(), connection->script.publishError);
}

void FakeLiveKit::FakeStream::appendVideo(const VideoSample& sample, Completion done)
{
    const auto& delays = connection->script.videoHandOffDelays;
    // The number of samples so far picks the delay: with delays of 10 and 20 ms the first sample
    // takes 10, the second 20 and the third none.
    const auto delay = samples.size() < delays.size() ? delays[samples.size()] : Delay::zero();
    samples.push_back(sample);
    const std::size_t every = connection->script.refuseEveryHandOff;
    std::optional<std::string> refused;
    // The count includes this sample, so a setting of 3 refuses the third, sixth and ninth. A
    // refused sample stays in the list.
    if (every > 0 && samples.size() % every == 0)
        refused = "picture dropped";
    kit_.complete(std::move(done), delay, refused);
}

void FakeLiveKit::FakeStream::appendAudio(ConstPCMBufferRef, AudioTime)
{
    audioGate.pass();
    // Audio held at the gate is not counted until it is let through.
    ++audioAppended_;
}

void FakeLiveKit::FakeStream::close(Completion done)
{
    closeAskedAt = kit_.scheduler_.now();
    // The exchange returns the earlier value, so of close, abandon and the destructor only the
    // first lowers the counter.
    if (!closed_.exchange(true))
        --counter_->open;
    kit_.complete(std::move(done), connection->script.closeDelay, std::nullopt);
}

void FakeLiveKit::FakeStream::closePromptly(Completion done)
{
    // The rest is an ordinary close, so the scripted close delay holds here too.
    closedPromptly = true;
    close(std::move(done));
}

void FakeLiveKit::FakeStream::abandon()
{
    abandoned = true;
    if (!closed_.exchange(true))
        --counter_->open;
    // The connection is given up along with the stream. If both were open the count falls by 2,
    // and the connection's own destructor then leaves it alone.
    if (!std::exchange(connection->closed, true))
        --counter_->open;
}

} // namespace palomir::test
