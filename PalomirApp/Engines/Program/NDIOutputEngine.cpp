/*
 * Runs one NDI sender and feeds it from the main thread through a serial send thread. Starting
 * replaces any earlier sender, then publishes the outcome and begins polling for receivers.
 * Pictures are queued directly, up to a limit, while sound is copied first and takes a detour over
 * the main thread. Both end in the same post call, which gives them one order.
 */
#include "Engines/Program/NDIOutputEngine.h"

#include "Scheduling/BackgroundWork.h"
#include "System/SettingsStore.h"

#include <algorithm>
#include <vector>

namespace palomir {

namespace {

// Trimmed of spaces and tabs only: a name of line breaks is the operator's business.
bool ndiOutputNameIsBlank(const std::string& name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; });
}

} // namespace

NDIOutputEngine::NDIOutputEngine(MainThreadScheduler& scheduler, SettingsStore& settings, QObject* parent)
    : QObject(parent),
      scheduler_(scheduler),
      settings_(settings),
      sourceName_(settings.string(kSourceNameKey).value_or(kDefaultSourceName))
{
    sent_.reset(scheduler.now());
}

NDIOutputEngine::~NDIOutputEngine()
{
    stopSender();
}

void NDIOutputEngine::start()
{
    stopSender();
    if (!palomirndi_available())
        return fail(kNotInstalledSentence);
    if (ndiOutputNameIsBlank(sourceName_))
        return fail(kNoNameSentence);
    sender_.reset(palomirndi_sender_create(sourceName_.c_str()), palomirndi_sender_release);
    if (!sender_)
        return fail(kCannotCreateSentence);
    error_.reset();
    sent_.reset(scheduler_.now());
    isRunning_ = true;
    // Needs sender_ set, since the first poll runs at once and cancels itself without one. That
    // poll may emit changed(), so the running state is already in place for listeners.
    startConnectionPoll();
    emit changed();
}

void NDIOutputEngine::fail(const char* sentence)
{
    error_ = sentence;
    isRunning_ = false;
    emit changed();
}

void NDIOutputEngine::stopSender()
{
    connectionPoll_.cancel();
    sender_.reset();
}

void NDIOutputEngine::stop()
{
    stopSender();
    isRunning_ = false;
    connections_ = 0;
    emit changed();
}

void NDIOutputEngine::startConnectionPoll()
{
    pollConnections();
    connectionPoll_ = scheduler_.every(kConnectionPollInterval, [this] { pollConnections(); });
}

void NDIOutputEngine::pollConnections()
{
    if (!sender_) {
        connectionPoll_.cancel();
        return;
    }
    const int count = palomirndi_sender_connections(sender_.get());
    if (count != connections_) {
        connections_ = count;
        emit changed();
    }
}

bool NDIOutputEngine::post(std::function<void(PalomirNDISender*)> send)
{
    return sendThread_.post([sender = sender_, send = std::move(send)] { send(sender.get()); });
}

void NDIOutputEngine::append(const PixelBufferRef& picture)
{
    if (!isRunning_ || !sender_ || !picture)
        return;
    // The slot is claimed before the check and given back on refusal: with two pictures pending
    // fetch_add returns 2, so the third is dropped. A picture holds its slot until its send call
    // has returned.
    if (queuedPictures_->fetch_add(1) >= kMaxQueuedPictures) {
        queuedPictures_->fetch_sub(1);
        return;
    }
    // The lambda holds its own references to the picture and the counter, so both outlast this
    // call.
    const bool queued = post([picture, queuedPictures = queuedPictures_](PalomirNDISender* sender) {
        palomirndi_sender_send_video(sender, reinterpret_cast<PalomirPixelBuffer*>(picture.get()));
        queuedPictures->fetch_sub(1);
    });
    if (!queued) {
        queuedPictures_->fetch_sub(1);
        return;
    }
    if (sent_.count(scheduler_.now()))
        emit changed();
}

void NDIOutputEngine::appendAudio(const ConstPCMBufferRef& buffer, const AudioTime&)
{
    if (!buffer || !buffer->hasFloatChannels() || buffer->channelCount() == 0 || buffer->frameLength() == 0)
        return;
    const int channels = buffer->channelCount();
    const std::uint32_t frames = buffer->frameLength();
    // Channels lie one after another: with two channels of 480 frames, the second starts at index
    // 480.
    auto samples = std::make_shared<std::vector<float>>(std::size_t(channels) * frames);
    for (int c = 0; c < channels; ++c)
        std::copy_n(buffer->floatChannel(c), frames, samples->data() + std::size_t(c) * frames);
    const auto rate = static_cast<std::int32_t>(buffer->sampleRate());
    // The running state and the sender belong to the main thread, so they are checked there, when
    // the sound arrives, not when it was copied.
    BackgroundWork::postToMainThread(this, [this, samples, rate, channels, frames] {
        if (!isRunning_ || !sender_)
            return;
        post([samples, rate, channels, frames](PalomirNDISender* sender) {
            palomirndi_sender_send_audio(sender, samples->data(), rate, channels, static_cast<std::int32_t>(frames));
        });
    });
}

void NDIOutputEngine::setSourceName(const std::string& name)
{
    if (name == sourceName_)
        return;
    sourceName_ = name;
    settings_.setString(kSourceNameKey, name);
    emit changed();
    // The name is already stored, so a running engine given a blank one keeps that name and ends
    // up not running, with an error.
    if (isRunning_)
        start();
}

} // namespace palomir
